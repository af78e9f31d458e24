#pragma once
#include "Engine/capture/CaptureBackend.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <exception>
#include <functional>

class QWindow;

// The selection overlay: a frameless window over every screen showing the screen's frozen,
// dimmed picture, on which the user drags a rectangle (area) or clicks once (window).
// Main thread.
namespace ScreenshotSelection {

struct Result {
    CaptureDisplay display;
    // In the display's own pixels from its top-left corner. A click gives the point with
    // width and height 0.
    QRect rect;
};

// Called exactly once: with a result, or with an error (CancelledError for Escape, a right
// click or a drag under 2 x 2; ToolError "No display is available for selection." when no
// screen matches a display).
using Done = std::function<void(const Result& result, std::exception_ptr error)>;

// Shows the overlay and returns at once; `done` runs after the overlay has closed.
void pick(bool drag, const QList<CaptureDisplay>& displays, Done done);

// The rectangle between two points: the smaller coordinates as origin, the differences as
// size, clipped to `bounds`, widened to whole pixels.
QRect dragRect(QPointF from, QPointF to, const QRect& bounds);

// Tests and screenshots: the overlay windows that are up now (empty when none).
QList<QWindow*> openWindows();

} // namespace ScreenshotSelection
