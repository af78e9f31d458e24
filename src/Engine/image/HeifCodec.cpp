/*
 * Reads and writes HEIF pictures by moving pixels, ICC profile and EXIF between QImage and
 * libheif. The reading functions go through openPrimary, except the file type check, which looks
 * only at the first bytes. Decoding and encoding both use interleaved 8-bit RGB, or RGBA when
 * there is alpha, copied row by row because the two libraries pad rows differently. write sets up
 * the encoder and the image, encodes in memory, attaches the EXIF to the result and only then
 * opens the output file. Failures come back as null or empty values when reading and as a text
 * when writing.
 */
#include "Engine/image/HeifCodec.h"

#include <QFile>
#include <libheif/heif.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <QColorSpace>
#include <memory>

namespace {

// These four deleters let unique_ptr release libheif's C objects on every early return. unique_ptr
// doesn't call them for a null pointer.
struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;
using Encoder = std::unique_ptr<heif_encoder, EncoderDeleter>;

// Opens the file and its primary image, or returns nulls.
std::pair<Context, Handle> openPrimary(const QString& path)
{
    Context ctx(heif_context_alloc());
    if (!ctx)
        return {};
    // libheif takes a plain C string, so the path is converted to the bytes the file system uses.
    const QByteArray local = QFile::encodeName(path);
    if (heif_context_read_from_file(ctx.get(), local.constData(), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw).code != heif_error_Ok || !raw)
        return {};
    // The caller keeps the pair while it works with the image. Its members are destroyed in
    // reverse, so the handle goes before the context.
    return { std::move(ctx), Handle(raw) };
}

// Called by libheif with the finished bytes; userdata is the QFile that write passed in. A short
// write counts as a failure. The message must outlive this call, which a string literal does.
heif_error writeToFile(heif_context*, const void* data, size_t size, void* userdata)
{
    auto* file = static_cast<QFile*>(userdata);
    if (file->write(static_cast<const char*>(data), qint64(size)) != qint64(size))
        return { heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed" };
    return { heif_error_Ok, heif_suberror_Unspecified, "" };
}

QByteArray exifOf(heif_image_handle* handle)
{
    // There is room for one ID, so when a picture has several Exif items only the first is used.
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok)
        return {};
    // These are the item's raw bytes, in which HEIF puts a 4-byte offset ahead of the TIFF header.
    return data;
}

} // namespace

namespace HeifCodec {

QByteArray exifBlock(const QString& path)
{
    auto [ctx, handle] = openPrimary(path);
    return handle ? exifOf(handle.get()) : QByteArray();
}

bool looksLikeHeif(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A HEIF file opens with a box size, the box type and the main brand, 4 bytes each, so fewer
    // than 12 bytes can't be identified.
    const QByteArray head = file.read(64);
    if (head.size() < 12)
        return false;
    const heif_filetype_result kind = heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size()));
    return kind == heif_filetype_yes_supported;
}

// Takes the size from the handle, so no pixels are decoded.
QSize imageSize(const QString& path)
{
    auto [ctx, handle] = openPrimary(path);
    if (!handle)
        return {};
    return QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
}

QImage read(const QString& path, QByteArray* exifBlock, int maxPixel)
{
    auto [ctx, handle] = openPrimary(path);
    if (!handle)
        return {};
    // Filled before decoding, so the caller has the EXIF even when the pixels can't be decoded. It
    // stays untouched when the file can't be opened.
    if (exifBlock)
        *exifBlock = exifOf(handle.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    heif_image* raw = nullptr;
    const heif_chroma chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    // Without options libheif applies the stored rotation and mirroring, so width and height must
    // be read from the decoded image.
    if (heif_decode_image(handle.get(), &raw, heif_colorspace_RGB, chroma, nullptr).code != heif_error_Ok || !raw)
        return {};
    Image img(raw);
    const int w = heif_image_get_width(img.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(img.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    if (!data || w <= 0 || h <= 0)
        return {};
    QImage out(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (out.isNull())
        return {};
    const int rowBytes = w * (alpha ? 4 : 3);
    // At 101 RGB pixels a row holds 303 bytes but QImage lines take 304, and libheif has a stride
    // of its own. One copy of the whole block would shear the picture.
    for (int y = 0; y < h; ++y)
        std::memcpy(out.scanLine(y), data + size_t(y) * size_t(stride), size_t(rowBytes));
    size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle.get());
    // Without an ICC profile the size is 0 and the picture keeps no colour space.
    if (iccSize > 0) {
        QByteArray icc(qsizetype(iccSize), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok)
            out.setColorSpace(QColorSpace::fromIccProfile(icc));
    }
    // Only ever shrinks: 4000 × 3000 with maxPixel 1000 becomes 1000 × 750. Zero means full size.
    if (maxPixel > 0 && std::max(w, h) > maxPixel)
        out = out.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return out;
}

bool canEncode()
{
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

QString write(const QImage& source, const QString& path, double quality, int orientation, const QByteArray& exifTiff)
{
    Context ctx(heif_context_alloc());
    if (!ctx)
        return QStringLiteral("no context");
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok || !rawEncoder)
        return QStringLiteral("no HEVC encoder");
    Encoder encoder(rawEncoder);
    // quality runs from 0 to 1. Rounding matters because 0.29 * 100 is slightly below 29 and would
    // be cut to 28; values outside the range are clamped.
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(int(std::lround(quality * 100)), 0, 100));
    // x265's own default ("slow") takes seconds per photo for little gain in size.
    heif_encoder_set_parameter_string(encoder.get(), "preset", "medium");

    // Pixel format, chroma, row length and the alpha option all follow from this one flag and must
    // agree.
    const bool alpha = source.hasAlphaChannel();
    const QImage pixels = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int w = pixels.width();
    const int h = pixels.height();
    heif_image* rawImage = nullptr;
    if (heif_image_create(w, h, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage).code != heif_error_Ok)
        return QStringLiteral("no image");
    Image img(rawImage);
    if (heif_image_add_plane(img.get(), heif_channel_interleaved, w, h, 8).code != heif_error_Ok)
        return QStringLiteral("no plane");
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(img.get(), heif_channel_interleaved, &stride);
    const int rowBytes = w * (alpha ? 4 : 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(plane + size_t(y) * size_t(stride), pixels.constScanLine(y), size_t(rowBytes));
    // The pixel values keep the source's colour space, so its profile has to travel with them to
    // be shown in the same colours.
    if (source.colorSpace().isValid()) {
        const QByteArray icc = source.colorSpace().iccProfile();
        if (!icc.isEmpty())
            heif_image_set_raw_color_profile(img.get(), "prof", icc.constData(), size_t(icc.size()));
    }

    heif_encoding_options* options = heif_encoding_options_alloc();
    options->save_alpha_channel = alpha;
    // Older libheif versions have no orientation field in this struct, so it is set only from
    // version 5 on. libheif numbers the orientations as EXIF does, which allows the plain cast.
    // The pixels themselves are not turned.
    if (options->version >= 5 && orientation >= 1 && orientation <= 8)
        options->image_orientation = heif_orientation(orientation);
    heif_image_handle* rawHandle = nullptr;
    const heif_error encoded = heif_context_encode_image(ctx.get(), img.get(), encoder.get(), options, &rawHandle);
    // Freed before the result is checked, so the failure path releases the options too.
    heif_encoding_options_free(options);
    if (encoded.code != heif_error_Ok || !rawHandle)
        return QString::fromUtf8(encoded.message);
    Handle handle(rawHandle);
    // The EXIF item is tied to the encoded image, so it can be added only once there is a handle,
    // and before the context is written.
    if (!exifTiff.isEmpty())
        heif_context_add_exif_metadata(ctx.get(), handle.get(), exifTiff.constData(), int(exifTiff.size()));

    // Opening truncates the file, so an encoder failure above leaves an existing one as it was.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    heif_writer writer {};
    writer.writer_api_version = 1;
    writer.write = writeToFile;
    const heif_error written = heif_context_write(ctx.get(), &writer, &file);
    if (written.code != heif_error_Ok)
        return QString::fromUtf8(written.message);
    // QFile buffers what it writes, so a full disk may show only here; close() returns no result.
    if (!file.flush())
        return file.errorString();
    file.close();
    return {};
}

} // namespace HeifCodec
