#pragma once
#include <QImage>
#include <QString>

namespace FrameGrabber {
// One frame at a time, scaled to a width (even height). Blocking; null image on failure.
QImage frame(const QString& path, double at, int width);
} // namespace FrameGrabber
