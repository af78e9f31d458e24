#include "Engine/image/RawCodec.h"

#include "Engine/core/ToolError.h"
#include "Engine/image/ImageIntegrity.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstring>
#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>
#include <memory>

namespace {

// The file's bytes for LibRaw, noting whether decoding ever asked for bytes past the end.
class WatchedStream final : public LibRaw_buffer_datastream {
public:
    WatchedStream(uchar* data, qint64 size)
        : LibRaw_buffer_datastream(data, size_t(size)),
          m_size(size)
    { }
    bool watching = false;
    bool ranOut = false;

    int read(void* ptr, size_t size, size_t count) override
    {
        if (watching && size * count > 0 && tell() + INT64(size * count) > m_size)
            ranOut = true;
        return LibRaw_buffer_datastream::read(ptr, size, count);
    }
    int get_char() override
    {
        if (watching && tell() >= m_size)
            ranOut = true;
        return LibRaw_buffer_datastream::get_char();
    }

private:
    qint64 m_size;
};

// The usual extensions of camera RAW files; a TIFF-structured file counts as one only with
// one of these or when it is a DNG, so ordinary TIFFs stay with the TIFF reader.
bool hasRawExtension(const QString& path)
{
    static const QSet<QString> extensions {"dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2",
                                           "raf", "orf", "rw2", "rwl", "pef", "srw", "erf", "kdc", "dcr",
                                           "mos", "mrw", "3fr", "fff", "iiq", "x3f", "raw", "mef", "gpr"};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

// One opened RAW file: the mapping, the watched stream over it and LibRaw's state.
struct Opened {
    QFile file;
    std::unique_ptr<WatchedStream> stream;
    std::unique_ptr<LibRaw> raw;
};

std::unique_ptr<Opened> open(const QString& path)
{
    auto opened = std::make_unique<Opened>();
    opened->file.setFileName(path);
    if (!opened->file.open(QIODevice::ReadOnly) || opened->file.size() < 16)
        return nullptr;
    // A private mapping: what LibRaw reads stays in the page cache, and nothing it might
    // write reaches the file.
    uchar* bytes = opened->file.map(0, opened->file.size(), QFileDevice::MapPrivateOption);
    if (!bytes)
        return nullptr;
    // Common picture formats are never RAW, whatever LibRaw might make of them.
    if ((bytes[0] == 0xFF && bytes[1] == 0xD8) || std::memcmp(bytes, "\x89PNG", 4) == 0 || std::memcmp(bytes, "GIF8", 4) == 0
        || std::memcmp(bytes, "BM", 2) == 0
        || (std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0))
        return nullptr;
    opened->stream = std::make_unique<WatchedStream>(bytes, opened->file.size());
    opened->raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    if (opened->raw->open_datastream(opened->stream.get()) != LIBRAW_SUCCESS)
        return nullptr;
    const libraw_data_t& data = opened->raw->imgdata;
    const bool tiff = std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0;
    if (tiff && data.idata.dng_version == 0 && !hasRawExtension(path))
        return nullptr;
    if (data.sizes.width == 0 || data.sizes.height == 0)
        return nullptr;
    return opened;
}

QSize developedSize(const libraw_data_t& data)
{
    int width = data.sizes.width, height = data.sizes.height;
    // Non-square sensor pixels are stretched, as the developed picture is.
    if (data.sizes.pixel_aspect < 0.999 && data.sizes.pixel_aspect > 0)
        height = int(height / data.sizes.pixel_aspect + 0.5);
    else if (data.sizes.pixel_aspect > 1.001)
        width = int(width * data.sizes.pixel_aspect + 0.5);
    const int flip = data.sizes.flip;
    return (flip & 4) ? QSize(height, width) : QSize(width, height);
}

Exiv2::ExifData decodeExif(const QByteArray& blob)
{
    Exiv2::ExifData data;
    try {
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(blob.constData()), uint32_t(blob.size()));
    } catch (const Exiv2::AnyError&) {
        data.clear();
    }
    return data;
}

} // namespace

namespace RawCodec {

std::optional<QSize> probe(const QString& path)
{
    const std::unique_ptr<Opened> opened = open(path);
    if (!opened)
        return std::nullopt;
    return developedSize(opened->raw->imgdata);
}

QImage read(const QString& path, int maxPixel)
{
    const std::unique_ptr<Opened> opened = open(path);
    if (!opened)
        return {};
    LibRaw& raw = *opened->raw;
    libraw_output_params_t& params = raw.imgdata.params;
    params.use_camera_wb = 1;
    params.use_camera_matrix = 1;
    params.output_color = 1; // sRGB
    params.output_bps = 8;
    params.gamm[0] = 1 / 2.4; // the sRGB curve
    params.gamm[1] = 12.92;
    params.no_auto_bright = 1; // exposure as shot
    const QSize full = developedSize(raw.imgdata);
    // Half size develops four times fewer pixels and is still larger than asked for.
    if (maxPixel > 0 && std::max(full.width(), full.height()) / 2 >= maxPixel)
        params.half_size = 1;

    opened->stream->watching = true;
    const int unpacked = raw.unpack();
    opened->stream->watching = false;
    if (opened->stream->ranOut)
        throw ToolError::message(ImageIntegrity::cutShortMessage(path));
    if (unpacked != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    libraw_processed_image_t* developed = raw.dcraw_make_mem_image(&error);
    if (!developed)
        return {};
    const std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owned(
        developed, [](libraw_processed_image_t* p) { LibRaw::dcraw_clear_mem(p); });
    raw.recycle(); // the raw data and the working copy go before the picture is copied out
    if (developed->type != LIBRAW_IMAGE_BITMAP || developed->bits != 8 || developed->colors != 3)
        return {};
    QImage out(developed->width, developed->height, QImage::Format_RGB888);
    if (out.isNull())
        return {};
    const size_t rowBytes = size_t(developed->width) * 3;
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.scanLine(y), developed->data + size_t(y) * rowBytes, rowBytes);
    if (maxPixel > 0 && std::max(out.width(), out.height()) > maxPixel)
        out = out.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return out;
}

ImageMetadata metadata(const QString& path)
{
    ImageMetadata meta = ImageMetadata::read(path);
    if (meta.exif.isEmpty())
        return meta;
    // Of the main directory only what describes the photo, not how the raw file is laid out
    // or how its colours are to be developed.
    static const QSet<QString> kept {"Make",        "Model",         "Software",         "DateTime",
                                     "Artist",      "Copyright",     "ImageDescription", "XResolution",
                                     "YResolution", "ResolutionUnit"};
    Exiv2::ExifData data = decodeExif(meta.exif);
    for (auto it = data.begin(); it != data.end();) {
        const QString group = QString::fromStdString(it->groupName());
        const bool layout = group.startsWith("Image") || group.startsWith("SubImage") || group.startsWith("Thumbnail")
            || group.startsWith("SubThumb");
        if (layout && !(group == "Image" && kept.contains(QString::fromStdString(it->tagName()))))
            it = data.erase(it);
        else
            ++it;
    }
    meta.exif.clear();
    if (!data.empty()) {
        Exiv2::Blob blob;
        try {
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
            meta.exif = QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
        } catch (const Exiv2::AnyError&) { }
    }
    return meta.exif.isEmpty() ? meta : meta.withOrientation(1);
}

} // namespace RawCodec
