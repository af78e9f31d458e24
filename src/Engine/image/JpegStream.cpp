#include "Engine/image/JpegStream.h"

#include "Engine/image/HeifCodec.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <memory>
#include <libheif/heif.h>
#include <png.h>
#include <vector>

namespace {

// libjpeg reports fatal errors by a call that must not return: jump back out.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

void quiet(j_common_ptr, int)
{ }

// What every source hands the encoder: its size, its ICC profile and its rows, one call
// per row, into an RGB buffer. Returns false when the source fails.
struct RowSource {
    int width = 0;
    int height = 0;
    std::vector<JOCTET> icc;
    virtual bool nextRow(JSAMPROW rgb) = 0;
    virtual ~RowSource() = default;
};

struct Writer {
    FILE* file = nullptr;
    ~Writer()
    {
        if (file)
            std::fclose(file);
    }
};

// The encoder; plain data only between setjmp and its jumps.
bool encode(RowSource& source, FILE* file, int quality, const ImageMetadata& metadata, const WorkControl& control)
{
    jpeg_compress_struct info {};
    JpegError error {};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpBack;
    error.manager.emit_message = quiet;
    std::vector<JSAMPLE> row(size_t(source.width) * 3);
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(source.width);
    info.image_height = JDIMENSION(source.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // No Huffman optimisation: it keeps every coefficient of the picture in memory.
    jpeg_start_compress(&info, TRUE);
    if (!metadata.exif.isEmpty()) {
        const QByteArray app1 = QByteArray("Exif\0\0", 6) + metadata.exif;
        if (app1.size() <= 65533)
            jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                              unsigned(app1.size()));
    }
    if (!metadata.xmp.isEmpty()) {
        const QByteArray app1 = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + metadata.xmp;
        if (app1.size() <= 65533)
            jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                              unsigned(app1.size()));
    }
    if (!source.icc.empty())
        jpeg_write_icc_profile(&info, source.icc.data(), unsigned(source.icc.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        if (control.stopRequested() || !source.nextRow(line)) {
            jpeg_destroy_compress(&info);
            return false;
        }
        jpeg_write_scanlines(&info, &line, 1);
        control.report(double(info.next_scanline) / double(info.image_height));
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// A JPEG file, decoded a row at a time (grey and YCbCr; CMYK takes the general road).
struct JpegSource final : RowSource {
    jpeg_decompress_struct info {};
    JpegError error {};
    bool started = false;

    ~JpegSource() override { jpeg_destroy_decompress(&info); }

    bool open(FILE* file)
    {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = jumpBack;
        error.manager.emit_message = quiet;
        if (setjmp(error.back))
            return false;
        jpeg_create_decompress(&info);
        started = true;
        jpeg_stdio_src(&info, file);
        jpeg_save_markers(&info, JPEG_APP0 + 2, 0xffff);
        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
            return false;
        if (info.num_components != 1 && info.num_components != 3)
            return false;
        JOCTET* profile = nullptr;
        unsigned int length = 0;
        if (jpeg_read_icc_profile(&info, &profile, &length) && profile) {
            icc.assign(profile, profile + length);
            std::free(profile);
        }
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        width = int(info.output_width);
        height = int(info.output_height);
        return width > 0 && height > 0;
    }

    bool nextRow(JSAMPROW rgb) override
    {
        if (setjmp(error.back))
            return false;
        // A truncated file gives grey rows and a warning; a broken one jumps.
        return jpeg_read_scanlines(&info, &rgb, 1) == 1;
    }
};

// A non-interlaced PNG, a row at a time, in 8-bit RGB; transparency is laid on white, as
// JPEG holds none.
struct PngSource final : RowSource {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> rgba;
    bool alpha = false;

    ~PngSource() override { png_destroy_read_struct(&png, &info, nullptr); }

    bool open(FILE* file)
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, [](png_structp, png_const_charp) {});
        if (!png)
            return false;
        info = png_create_info_struct(png);
        if (!info || setjmp(png_jmpbuf(png)))
            return false;
        png_init_io(png, file);
        png_read_info(png, info);
        if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
            return false;
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile)
            icc.assign(profile, profile + length);
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_read_update_info(png, info);
        const int channels = png_get_channels(png, info);
        if (channels != 3 && channels != 4)
            return false;
        alpha = channels == 4;
        width = int(png_get_image_width(png, info));
        height = int(png_get_image_height(png, info));
        if (alpha)
            rgba.resize(size_t(width) * 4);
        return width > 0 && height > 0;
    }

    bool nextRow(JSAMPROW rgb) override
    {
        if (setjmp(png_jmpbuf(png)))
            return false;
        if (!alpha) {
            png_read_row(png, rgb, nullptr);
            return true;
        }
        png_read_row(png, rgba.data(), nullptr);
        for (int x = 0; x < width; ++x) {
            const png_byte* p = &rgba[size_t(x) * 4];
            const int a = p[3];
            for (int c = 0; c < 3; ++c)
                rgb[x * 3 + c] = JSAMPLE((p[c] * a + 255 * (255 - a) + 127) / 255);
        }
        return true;
    }
};

// A HEIF picture decoded once to interleaved RGB; its rows are read where they lie.
struct HeifSource final : RowSource {
    QFile file;
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    const uint8_t* plane = nullptr;
    int stride = 0;
    int row = 0;

    ~HeifSource() override
    {
        if (image)
            heif_image_release(image);
        if (handle)
            heif_image_handle_release(handle);
        if (context)
            heif_context_free(context);
    }

    bool open(const QString& path)
    {
        // Mapped, not read: the container's bytes stay in the page cache.
        file.setFileName(path);
        const uchar* bytes = file.open(QIODevice::ReadOnly) ? file.map(0, file.size()) : nullptr;
        context = heif_context_alloc();
        if (!bytes || !context
            || heif_context_read_from_memory_without_copy(context, bytes, size_t(file.size()), nullptr).code
                != heif_error_Ok)
            return false;
        if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok || !handle)
            return false;
        if (heif_image_handle_has_alpha_channel(handle))
            return false; // flattening onto white is the general road's
        if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
            != heif_error_Ok)
            return false;
        plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        width = heif_image_get_width(image, heif_channel_interleaved);
        height = heif_image_get_height(image, heif_channel_interleaved);
        const size_t length = heif_image_handle_get_raw_color_profile_size(handle);
        if (length > 0) {
            icc.resize(length);
            if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
                icc.clear();
        }
        return plane && width > 0 && height > 0;
    }

    // The EXIF item; the pixels are upright already, so its orientation says so.
    ImageMetadata metadata() const
    {
        heif_item_id id = 0;
        if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1)
            return {};
        QByteArray block(qsizetype(heif_image_handle_get_metadata_size(handle, id)), Qt::Uninitialized);
        if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
            return {};
        const ImageMetadata meta = ImageMetadata::fromExifBlock(block);
        return meta.orientation() != 1 ? meta.withOrientation(1) : meta;
    }

    bool nextRow(JSAMPROW rgb) override
    {
        std::copy_n(plane + size_t(row++) * size_t(stride), size_t(width) * 3, rgb);
        return true;
    }
};

enum class Kind { jpeg, png, heif, other };

Kind sniff(FILE* file)
{
    unsigned char head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return Kind::jpeg;
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (got == 8 && std::equal(head, head + 8, png))
        return Kind::png;
    return Kind::other;
}

} // namespace

namespace JpegStream {

Result convert(const QString& source, const QString& target, double quality, const WorkControl& control)
{
    const QByteArray local = QFile::encodeName(source);
    Writer input;
    input.file = std::fopen(local.constData(), "rb");
    if (!input.file)
        return Result::notHandled;
    Kind kind = sniff(input.file);
    if (kind == Kind::other && HeifCodec::looksLikeHeif(source))
        kind = Kind::heif;

    std::unique_ptr<RowSource> rows;
    ImageMetadata metadata;
    switch (kind) {
    case Kind::jpeg: {
        auto jpeg = std::make_unique<JpegSource>();
        if (!jpeg->open(input.file))
            return Result::notHandled;
        rows = std::move(jpeg);
        break;
    }
    case Kind::png: {
        auto png = std::make_unique<PngSource>();
        if (!png->open(input.file))
            return Result::notHandled;
        rows = std::move(png);
        break;
    }
    case Kind::heif: {
        auto heif = std::make_unique<HeifSource>();
        if (!heif->open(source))
            return Result::notHandled;
        metadata = heif->metadata();
        rows = std::move(heif);
        break;
    }
    case Kind::other:
        return Result::notHandled;
    }
    if (kind != Kind::heif)
        metadata = ImageMetadata::read(source); // the stored pixels keep their orientation tag
    if (!metadata.iptc.isEmpty())
        return Result::notHandled; // IPTC goes in a Photoshop block only exiv2 writes
    metadata = metadata.portable();

    Writer output;
    output.file = std::fopen(QFile::encodeName(target).constData(), "wb");
    if (!output.file)
        return Result::failed;
    const int q = std::clamp(int(std::lround(std::isfinite(quality) ? quality * 100 : 85)), 0, 100);
    if (!encode(*rows, output.file, q, metadata, control))
        return Result::failed;
    const bool flushed = std::fflush(output.file) == 0;
    const bool closed = std::fclose(output.file) == 0;
    output.file = nullptr;
    return flushed && closed ? Result::ok : Result::failed;
}

} // namespace JpegStream
