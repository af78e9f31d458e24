#pragma once
#include "Engine/core/WorkControl.h"
#include "Engine/image/ImageFormat.h"
#include "Engine/image/ImageMetadata.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// The photo codecs (libheif, LibRaw, Exiv2 and the row-by-row JPEG/PNG/TIFF road) are a module,
// libtarvel-photo.so, loaded the first time a photo is opened or written. HeifCodec, RawCodec,
// ImageMetadata and JpegStream keep their interfaces: in the engine they call through this table.
struct PhotoModule {
    static constexpr int interfaceVersion = 1;

    bool (*looksLikeHeif)(const QString& path);
    QSize (*heifImageSize)(const QString& path);
    QImage (*heifRead)(const QString& path, QByteArray* exifBlock, int maxPixel);
    QByteArray (*heifExifBlock)(const QString& path);
    bool (*heifCanEncode)();
    QString (*heifWrite)(const QImage& image, const QString& path, double quality, int orientation,
                         const QByteArray& exifTiff);

    std::optional<QSize> (*rawProbe)(const QString& path);
    QImage (*rawRead)(const QString& path, int maxPixel);
    ImageMetadata (*rawMetadata)(const QString& path);

    ImageMetadata (*metadataRead)(const QString& path);
    ImageMetadata (*metadataFromExifBlock)(const QByteArray& block);
    int (*metadataOrientation)(const ImageMetadata& metadata);
    ImageMetadata (*metadataWithOrientation)(const ImageMetadata& metadata, int orientation);
    ImageMetadata (*metadataPortable)(const ImageMetadata& metadata);
    bool (*metadataWriteTo)(const ImageMetadata& metadata, const QString& path);

    int (*streamConvert)(const QString& source, const QString& target, ImageFormat format, double quality,
                         const WorkControl& control);

    // Loads the module on first use; throws ToolError saying the photo codecs can't be loaded.
    static const PhotoModule& get();
};
