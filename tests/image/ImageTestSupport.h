#pragma once
#include "TestSupport.h"
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

// Helpers for the image tests: pictures made at test time, their metadata and formats.
namespace ImageTest {

// A picture of `size` filled with `fill`, with a small red square in its top-left corner
// (so turns and flips show), saved with Qt in the format of the extension.
QString makePicture(const QString& path, QSize size, QColor fill = QColor(40, 90, 200));
// Adds EXIF to a JPEG/PNG/TIFF: the orientation, a GPS position and a camera model.
void addExif(const QString& path, int orientation);
// An EXIF value as text ("" when absent), read with exiv2 (HEIC: from its EXIF item).
QString exifValue(const QString& path, const QString& key);
// "jpeg", "png", "gif", "bmp", "tiff", "heic" from the file's first bytes; "" otherwise.
QString sniffFormat(const QString& path);
// Decoded upright, any of the six formats.
QImage load(const QString& path);
// Whether the colour is within `tolerance` on each channel.
bool near(QColor a, QColor b, int tolerance);

// A camera RAW file as a camera would write it, made from an sRGB picture: a DNG whose
// 16-bit sensor values are the picture's linear light seen through a white balance of
// `neutral` (the camera's reading of grey, as shot), either a Bayer mosaic (RGGB) or
// linear RGB, with an orientation tag and EXIF (Make, Model, DateTimeOriginal, ISO).
// `claimed` (when valid) is the size its header states instead of the picture's own;
// `missing` bytes of sensor data are left out, the header counting only what is there.
struct DngOptions {
    bool mosaic = true;
    int orientation = 1;
    double neutral[3] = {0.5, 1.0, 0.8};
    QSize claimed;
    int missing = 0;
};
QString writeDng(const QString& path, const QImage& picture, const DngOptions& options = {});

} // namespace ImageTest
