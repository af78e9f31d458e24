#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

// HEIC/HEIF reading and writing through libheif.
namespace HeifCodec {

// Whether the file starts like a HEIF/HEIC/AVIF container libheif can open.
bool looksLikeHeif(const QString& path);
// The primary image's size as stored in the container (its transform applied); invalid on failure.
QSize imageSize(const QString& path);
// Decodes the primary image upright (the container's rotation and mirroring applied).
// Null on failure. `exifBlock` receives the raw EXIF item, when there is one.
QImage read(const QString& path, QByteArray* exifBlock = nullptr, int maxPixel = 0);
// The primary image's raw EXIF item (empty when none).
QByteArray exifBlock(const QString& path);
// Whether libheif has a HEVC encoder here.
bool canEncode();
// Encodes one image; `orientation` (EXIF 1…8) is stored as the container's transform,
// `exifTiff` (may be empty) as its EXIF item. Returns an error text or an empty string.
QString write(const QImage& image, const QString& path, double quality, int orientation, const QByteArray& exifTiff);

} // namespace HeifCodec
