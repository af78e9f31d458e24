/*
 * Asks the desktop portal for a screenshot and turns its answer into either a picture or an
 * exception for the callback. The portal hands over a file's URI, not pixels, so the picture is
 * read from disk when the answer arrives.
 */
#include "Engine/capture/PortalScreenshot.h"

#include "Engine/capture/PortalRequest.h"
#include "Engine/core/ToolError.h"

#include <QImageReader>
#include <QUrl>

namespace PortalScreenshot {

void take(bool interactive, QObject* context, Done done)
{
    PortalRequest::call(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"), {QString()},
                        {{QStringLiteral("modal"), true}, {QStringLiteral("interactive"), interactive}}, context,
                        [done](uint code, const QVariantMap& results, const QString& error) {
                            // A refusal gets its own exception type, so callers can tell it from a
                            // failure.
                            if (code == 1) {
                                done({}, std::make_exception_ptr(CancelledError()));
                                return;
                            }
                            if (code != 0) {
                                const QString text = error.isEmpty()
                                    ? QStringLiteral("The desktop couldn't take the screenshot.")
                                    : QStringLiteral("The desktop couldn't take the screenshot (%1).").arg(error);
                                done({}, std::make_exception_ptr(ToolError::message(text)));
                                return;
                            }
                            const QUrl uri(results.value(QStringLiteral("uri")).toString());
                            // toLocalFile() also undoes the URI's escapes, so %20 becomes a space.
                            // A URI that isn't a local file gives a null image below and ends in
                            // the same error as an unreadable one.
                            QImageReader reader(uri.toLocalFile());
                            // Must be set before read(), which then applies the orientation stored
                            // in the file.
                            reader.setAutoTransform(true);
                            const QImage image = uri.isLocalFile() ? reader.read() : QImage();
                            if (image.isNull()) {
                                done({},
                                     std::make_exception_ptr(
                                         ToolError::message(QStringLiteral("The desktop's screenshot couldn't be read."))));
                                return;
                            }
                            // Callers get one pixel format whatever the file held.
                            done(image.convertToFormat(QImage::Format_RGB32), nullptr);
                        });
}

} // namespace PortalScreenshot
