// The photo module's entry: the codecs' own functions, handed to the engine as one table.
#include "Engine/image/HeifCodec.h"
#include "Engine/image/JpegStream.h"
#include "Engine/image/PhotoModule.h"
#include "Engine/image/RawCodec.h"

// The C linkage keeps the symbol name unmangled, so it can be looked up by plain name, and the
// default visibility exports it even from a library built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const void* tarvelPhotoModule(int interfaceVersion)
{
    // Being static, the table outlives the call that returns its address. The initialisers must
    // keep the declaration order of the struct. Member functions need an object, so captureless
    // lambdas, which convert to plain function pointers, wrap them.
    static const PhotoModule table {
        .looksLikeHeif = &HeifCodec::looksLikeHeif,
        .heifImageSize = &HeifCodec::imageSize,
        .heifRead = &HeifCodec::read,
        .heifExifBlock = &HeifCodec::exifBlock,
        .heifCanEncode = &HeifCodec::canEncode,
        .heifWrite = &HeifCodec::write,
        .rawProbe = &RawCodec::probe,
        .rawRead = &RawCodec::read,
        .rawMetadata = &RawCodec::metadata,
        .metadataRead = &ImageMetadata::read,
        .metadataFromExifBlock = &ImageMetadata::fromExifBlock,
        .metadataOrientation = [](const ImageMetadata& m) { return m.orientation(); },
        .metadataWithOrientation = [](const ImageMetadata& m, int orientation) { return m.withOrientation(orientation); },
        .metadataPortable = [](const ImageMetadata& m) { return m.portable(); },
        .metadataWriteTo = [](const ImageMetadata& m, const QString& path) { return m.writeTo(path); },
        .streamConvert
        = [](const QString& source, const QString& target, ImageFormat format, double quality,
             const WorkControl& control) { return int(JpegStream::convert(source, target, format, quality, control)); },
    };
    // A caller built against another table layout gets null instead of pointers it would misread.
    return interfaceVersion == PhotoModule::interfaceVersion ? &table : nullptr;
}
