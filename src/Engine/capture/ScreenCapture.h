#pragma once
#include <QImage>
#include <QString>
#include <functional>

struct CaptureDisplay;
class QScreen;

// Small operations both capture tools share. Main thread.
namespace ScreenCapture {

// "<prefix> 2025-03-03 at 14.05.09" in local time, whatever the user's language.
QString timestampName(const QString& prefix);
// Whether the screen can be captured, as far as is known without asking: on X11 a 1 x 1
// grab of the screen works; on Wayland the desktop portal runs and the user hasn't turned
// Tarvel down.
bool checkPermission();
// "Check Again": asks anew (on Wayland the desktop may show its prompt) and calls `done`
// later on the main thread with the answer.
void requestPermission(std::function<void(bool)> done);
// Puts the picture in the file on the clipboard (the picture itself, not the file).
// False when the file can't be read as an image; the clipboard is then left alone.
bool copyImage(const QString& path);
// Puts a picture on the clipboard; false when it is empty.
bool copyImage(const QImage& image);
// Whether the picture is black: no R, G or B value of 4 or more once scaled to 32 x 32.
bool isBlank(const QImage& image);
// Whether Qt's screen shows this display: the same name, else the same place and the same
// size in device pixels (Qt's own geometry is in its device-independent pixels).
bool shows(const QScreen* screen, const CaptureDisplay& display);
// The screen that shows this display, if any.
QScreen* screenOf(const CaptureDisplay& display);

} // namespace ScreenCapture
