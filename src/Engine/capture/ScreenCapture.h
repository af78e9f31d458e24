#pragma once
#include <QImage>
#include <QString>

// Small operations both capture tools share. Main thread.
namespace ScreenCapture {

// "<prefix> 2025-03-03 at 14.05.09" in local time, whatever the user's language.
QString timestampName(const QString& prefix);
// Whether the screen can be captured at all: a 1 x 1 grab of the screen works.
bool checkPermission();
// Puts the picture in the file on the clipboard (the picture itself, not the file).
// False when the file can't be read as an image; the clipboard is then left alone.
bool copyImage(const QString& path);
// Puts a picture on the clipboard; false when it is empty.
bool copyImage(const QImage& image);
// Whether the picture is black: no R, G or B value of 4 or more once scaled to 32 x 32.
bool isBlank(const QImage& image);

} // namespace ScreenCapture
