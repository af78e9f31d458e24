#pragma once
#include <QImage>
#include <exception>
#include <functional>

class QObject;

// One picture from the desktop portal's screenshot service (org.freedesktop.portal.Screenshot).
// Interactive: the desktop lets the user pick an area or a window its own way. Otherwise
// the whole screen, which some desktops let through only after asking once.
//
// `done` runs once on the main thread, with the picture or with CancelledError (the user
// backed out) or a ToolError; never when `context` has gone first. The desktop's own file
// is left where it wrote it: some desktops put it in the user's Pictures folder.
namespace PortalScreenshot {

using Done = std::function<void(const QImage& image, std::exception_ptr error)>;
void take(bool interactive, QObject* context, Done done);

} // namespace PortalScreenshot
