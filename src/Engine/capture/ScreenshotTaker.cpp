#include "Engine/capture/ScreenshotTaker.h"

#include "Engine/capture/AppWindows.h"
#include "Engine/capture/CaptureHistory.h"
#include "Engine/capture/ScreenCapture.h"
#include "Engine/capture/ShutterSound.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/ToolError.h"
#include "Engine/image/ImageTools.h"

#include <QFileInfo>
#include <QTimer>
#include <memory>

namespace {
using ScreenshotCapture::Target;

// Time for hidden windows to leave the screen and the ones beneath to draw again.
constexpr int hideSettleMs = 300;
} // namespace

ScreenshotTaker& ScreenshotTaker::shared()
{
    static auto* taker = new ScreenshotTaker; // lives as long as the process
    return *taker;
}

bool ScreenshotTaker::take(const ScreenshotCapture::Settings& s)
{
    if (m_busy || (!s.toFile && !s.toClipboard))
        return false;
    m_busy = true;
    m_message.clear();
    m_lastSaved.clear();
    Q_EMIT changed();

    // The overlay freezes the screen as it is: our windows leave it first. (A full-screen
    // capture hides them itself, for the moment of the grab.)
    auto hidden = std::make_shared<AppWindows::Hidden>();
    if (s.hideApp && s.mode != Target::screen)
        *hidden = AppWindows::hide();
    const int wait = s.effectiveDelay() * 1000 + (hidden->isEmpty() ? 0 : hideSettleMs);
    // The taker lives as long as the app, so its timer and callbacks can hold it.
    QTimer::singleShot(wait, this, [this, s, hidden] {
        ScreenshotCapture::image(s.mode, s.effectivePointer(), s.shadow, s.hideApp,
                                 [this, s, hidden](const QImage& image, std::exception_ptr error) {
                                     hidden->restore();
                                     finish(s, image, error);
                                 });
    });
    return true;
}

void ScreenshotTaker::finish(const ScreenshotCapture::Settings& s, const QImage& image, std::exception_ptr error)
{
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError&) {
            m_message = QStringLiteral("Capture cancelled.");
        } catch (...) {
            m_permitted = ScreenCapture::checkPermission();
            m_message = m_permitted ? QStringLiteral("Capture failed: ") + describeError(error)
                                    : QStringLiteral("Screen recording permission is required.");
        }
    } else {
        m_permitted = true;
        if (ScreenCapture::isBlank(image)) {
            // Nothing is saved: a black picture is what a screen that can't be read gives.
            m_needsRelaunch = true;
            m_message = QStringLiteral("The screen came back black. Capture again; if it stays black, the display "
                                       "server isn't letting Tarvel read the screen.");
        } else {
            m_needsRelaunch = false;
            save(s, image);
        }
    }
    m_busy = false;
    Q_EMIT changed();
    Q_EMIT finished();
}

void ScreenshotTaker::save(const ScreenshotCapture::Settings& s, const QImage& image)
{
    QString saved;
    if (s.toFile) {
        const QString ext = s.savesJpeg() ? QStringLiteral("jpg") : QStringLiteral("png");
        const QString target
            = AppSettings::outputURL(ScreenCapture::timestampName(QStringLiteral("Screenshot")) + '.' + ext, QString(), ext);
        Q_EMIT saving(target);
        const ImageTools::Written written
            = ImageTools::write(image, target, s.savesJpeg() ? ImageFormat::jpeg : ImageFormat::png, 0.75);
        if (!written.ok()) {
            // Nothing copied, no sound: the picture went nowhere the user asked for.
            m_message = QStringLiteral("Capture failed: ") + written.error;
            return;
        }
        // The name the file really has: another program may have taken the one chosen.
        saved = written.path;
        m_lastSaved = saved;
        CaptureHistory::shared().add(saved);
    }
    const bool copied = s.toClipboard && ScreenCapture::copyImage(image);
    if (s.sound)
        ShutterSound::play();
    if (!saved.isEmpty())
        m_message = QStringLiteral("Saved ") + QFileInfo(saved).fileName()
            + (copied ? QStringLiteral(" and copied it") : QString()) + '.';
    else
        m_message = copied ? QStringLiteral("Copied to the clipboard.") : QStringLiteral("Couldn't copy the image.");
}
