/*
 * Forwards the engine's HEIF, RAW, metadata and streamed conversion calls to a table supplied by a
 * separately loaded module. PhotoModule::get loads it on first use and keeps the table for later
 * calls; a failed load throws out of the function that asked, except for canEncode. JpegStream.cpp
 * defines the same convert functions, so the two can't be linked into one binary.
 */
#include "Engine/image/PhotoModule.h"

#include "Engine/core/NativeModule.h"
#include "Engine/core/ToolError.h"
#include "Engine/image/HeifCodec.h"
#include "Engine/image/JpegStream.h"
#include "Engine/image/RawCodec.h"

// The static is initialised once, even when threads call together. static_cast checks nothing, so
// the loaded pointer has to be a table laid out as this engine was compiled to expect.
const PhotoModule& PhotoModule::get()
{
    // A load that throws is tried again on the next call.
    static const PhotoModule& table = *static_cast<const PhotoModule*>(
        NativeModule::load("tarvel-photo", "tarvelPhotoModule", interfaceVersion, QStringLiteral("photo support")));
    return table;
}

// The engine's side of the codecs: each call goes to the module.

namespace HeifCodec {
bool looksLikeHeif(const QString& path)
{
    return PhotoModule::get().looksLikeHeif(path);
}
QSize imageSize(const QString& path)
{
    return PhotoModule::get().heifImageSize(path);
}
QImage read(const QString& path, QByteArray* exifBlock, int maxPixel)
{
    return PhotoModule::get().heifRead(path, exifBlock, maxPixel);
}
QByteArray exifBlock(const QString& path)
{
    return PhotoModule::get().heifExifBlock(path);
}
bool canEncode()
{
    // Asked while menus are built: a missing module offers no HEIC, and says why when a photo is opened.
    try {
        return PhotoModule::get().heifCanEncode();
    } catch (const ToolError&) {
        // Nothing is remembered about the failure, so a later call can still answer true.
        return false;
    }
}
QString write(const QImage& image, const QString& path, double quality, int orientation, const QByteArray& exifTiff)
{
    return PhotoModule::get().heifWrite(image, path, quality, orientation, exifTiff);
}
} // namespace HeifCodec

namespace RawCodec {
std::optional<QSize> probe(const QString& path)
{
    return PhotoModule::get().rawProbe(path);
}
QImage read(const QString& path, int maxPixel)
{
    return PhotoModule::get().rawRead(path, maxPixel);
}
ImageMetadata metadata(const QString& path)
{
    return PhotoModule::get().rawMetadata(path);
}
} // namespace RawCodec

ImageMetadata ImageMetadata::read(const QString& path)
{
    return PhotoModule::get().metadataRead(path);
}
ImageMetadata ImageMetadata::fromExifBlock(const QByteArray& block)
{
    return PhotoModule::get().metadataFromExifBlock(block);
}
// Even this query goes through the module, so it can trigger the load and throw.
int ImageMetadata::orientation() const
{
    return PhotoModule::get().metadataOrientation(*this);
}
ImageMetadata ImageMetadata::withOrientation(int orientation) const
{
    return PhotoModule::get().metadataWithOrientation(*this, orientation);
}
ImageMetadata ImageMetadata::portable() const
{
    return PhotoModule::get().metadataPortable(*this);
}
bool ImageMetadata::writeTo(const QString& path) const
{
    return PhotoModule::get().metadataWriteTo(*this, path);
}

namespace JpegStream {
Result convert(const QString& source, const QString& target, double quality, const WorkControl& control)
{
    // Result's values follow the order of its enumerators (ok 0, notHandled 1, failed 2), so
    // reordering them changes what a numeric answer turns into.
    return Result(PhotoModule::get().streamConvert(source, target, ImageFormat::jpeg, quality, control));
}
Result convert(const QString& source, const QString& target, ImageFormat format, double quality, const WorkControl& control)
{
    return Result(PhotoModule::get().streamConvert(source, target, format, quality, control));
}
} // namespace JpegStream
