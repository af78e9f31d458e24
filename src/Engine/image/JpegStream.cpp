/*
 * Converts a picture to JPEG, PNG or TIFF by joining one decoder to one encoder through a buffer
 * holding a single row of 8-bit RGB. convert recognises the source, opens the matching RowSource
 * and takes the metadata before it opens the target. The chosen encoder then pulls rows from top
 * to bottom until the height is reached, the source fails or the control is stopped. A source must
 * have been opened successfully before its rows are read, and they can be read only once. What
 * this path turns down comes back as notHandled while the target is still untouched, so the caller
 * can start over another way.
 */
#include "Engine/image/JpegStream.h"

#include "Engine/image/HeifCodec.h"

#include <QFile>

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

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
    // Has to stay the first member: libjpeg knows only the address of manager, and jumpBack casts
    // that address back to the whole JpegError to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// Replaces libjpeg's default error_exit, which ends the process. Control resumes at the setjmp
// that last filled the buffer, so the function holding that setjmp must still be running.
void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

// Drops warnings and trace messages, which libjpeg would otherwise print to stderr; work carries
// on after them.
void quiet(j_common_ptr, int)
{ }

// What every source hands the encoder: its size, its ICC profile and its rows, one call
// per row, into an RGB buffer. Returns false when the source fails.
struct RowSource {
    // Both are set by open. The encoders size their row buffer as width * 3 and ask for height
    // rows, so open fails unless both are positive.
    int width = 0;
    int height = 0;
    bool alpha = false; // rows come laid on white
    bool deep = false; // more than 8 bits a sample before reduction
    // A copy of the profile's bytes; empty means there was none that could be read, and the
    // encoders then write no profile.
    std::vector<JOCTET> icc;
    virtual bool nextRow(JSAMPROW rgb) = 0;
    virtual ~RowSource() = default;
};

// Owns an open FILE, for input as well as output, and closes it on whichever return path is taken.
// Code that closes it by hand has to set it to null, or it would be closed twice.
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
    // jpeg_std_error fills in the whole manager, so the overrides come after it. The handler has
    // to be in place before jpeg_create_compress, which can already report a fatal error.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpBack;
    error.manager.emit_message = quiet;
    std::vector<JSAMPLE> row(size_t(source.width) * 3);
    // setjmp gives 0 when armed here and 1 when jumpBack returns to it, so this branch runs only
    // after a fatal error, a failed write included. The row buffer is created before it and is
    // therefore released normally by this return.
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
    // TRUE limits the quantisation tables to 8-bit entries, so low qualities still give a baseline
    // JPEG.
    jpeg_set_quality(&info, quality, TRUE);
    // No Huffman optimisation: it keeps every coefficient of the picture in memory.
    jpeg_start_compress(&info, TRUE);
    // Extra markers have to follow jpeg_start_compress and precede the first scanline. A marker's
    // 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for the payload. With
    // the 6-byte prefix that is at most 65527 bytes of EXIF; a larger block is left out and the
    // picture is still written.
    if (!metadata.exif.isEmpty()) {
        const QByteArray app1 = QByteArray("Exif\0\0", 6) + metadata.exif;
        if (app1.size() <= 65533)
            jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                              unsigned(app1.size()));
    }
    // The 29 counts the 28 characters of the namespace and the zero byte ending it, by which
    // readers tell this APP1 from the EXIF one. XMP beyond 65533 - 29 = 65504 bytes is left out.
    if (!metadata.xmp.isEmpty()) {
        const QByteArray app1 = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + metadata.xmp;
        if (app1.size() <= 65533)
            jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                              unsigned(app1.size()));
    }
    // The profile is split over several APP2 markers where needed, so the one-marker limit above
    // doesn't apply to it.
    if (!source.icc.empty())
        jpeg_write_icc_profile(&info, source.icc.data(), unsigned(source.icc.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        // The stop is checked before another row is decoded. A stop and a source failure both give
        // false, and rows already written stay in the file.
        if (control.stopRequested() || !source.nextRow(line)) {
            jpeg_destroy_compress(&info);
            return false;
        }
        // This call advances next_scanline, which both ends the loop and gives the progress: after
        // the first of 400 rows the report is 1 / 400 = 0.0025, after the last it is 1.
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

    // The struct starts zeroed, and libjpeg skips one whose memory manager is null, so this also
    // works on a source that was never opened.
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
        // Has to come before jpeg_read_header, which would otherwise skip the APP2 markers holding
        // the ICC profile; 0xffff keeps each at full length.
        jpeg_save_markers(&info, JPEG_APP0 + 2, 0xffff);
        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
            return false;
        // One component is grey and three are colour; libjpeg turns both into the RGB asked for
        // below. With four, convert answers notHandled.
        if (info.num_components != 1 && info.num_components != 3)
            return false;
        JOCTET* profile = nullptr;
        unsigned int length = 0;
        // libjpeg joins the markers into a malloc'ed block that belongs to the caller, hence the
        // copy and the free. Without a usable profile icc stays empty and the picture is still
        // converted.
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
        // The jump buffer filled in open died when open returned, so each call arms it again
        // before libjpeg can raise an error.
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

    ~PngSource() override { png_destroy_read_struct(&png, &info, nullptr); }

    bool open(FILE* file)
    {
        // The null error handler keeps libpng's own, which jumps to png_jmpbuf; the lambda
        // silences warnings.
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
        // libpng keeps ownership of the profile it points to, so the bytes are copied out.
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile)
            icc.assign(profile, profile + length);
        // Read before the transformations below take effect, because afterwards the depth is
        // reported as 8 even for a 16-bit file.
        deep = png_get_bit_depth(png, info) > 8;
        // Together these bring the rows to 8-bit RGB or RGBA. Expanding turns a palette into RGB,
        // widens 1-, 2- and 4-bit grey to 8 bits and makes a tRNS chunk an alpha channel. The
        // channel count is right only after png_read_update_info: grey with alpha then reports 4,
        // a palette without transparency 3.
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
            // Blends over white with rounding: a sample of 10 at alpha 100 gives 10 * 100 + 255 *
            // 155 = 40525, and (40525 + 127) / 255 is 159, where the exact value is 158.9. Alpha 0
            // gives 255 whatever the colour; alpha 255 leaves the sample unchanged.
            for (int c = 0; c < 3; ++c)
                rgb[x * 3 + c] = JSAMPLE((p[c] * a + 255 * (255 - a) + 127) / 255);
        }
        return true;
    }
};

// A HEIF picture decoded once to interleaved RGB; its rows are read where they lie.
struct HeifSource final : RowSource {
    // libheif reads straight from this file's mapping, so the mapping has to outlive the context.
    // It does: the destructor's body frees the context before the members are destroyed.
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
        // An empty or unreadable file gives no mapping, so bytes is null and open fails. Early
        // returns release nothing themselves; the destructor frees whatever was set by then.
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
        deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
        if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
            != heif_error_Ok)
            return false;
        plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        width = heif_image_get_width(image, heif_channel_interleaved);
        height = heif_image_get_height(image, heif_channel_interleaved);
        const size_t length = heif_image_handle_get_raw_color_profile_size(handle);
        if (length > 0) {
            // A profile that can't be read is dropped rather than failing the picture.
            icc.resize(length);
            if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
                icc.clear();
        }
        return plane && width > 0 && height > 0;
    }

    // The EXIF item; the pixels are upright already, so its orientation says so.
    ImageMetadata metadata() const
    {
        // Needs a successful open, as it reads through handle. There is room for one id, so only
        // the first EXIF block is used; with none, or an unreadable one, the metadata is empty.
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
        // Rows lie stride bytes apart, which can exceed width * 3 because of padding. With width
        // 100 and stride 320, row 2 starts at byte 640 and 300 bytes are copied. Nothing here
        // compares row with height; the encoders' loops keep it in range.
        std::copy_n(plane + size_t(row++) * size_t(stride), size_t(width) * 3, rgb);
        return true;
    }
};

// PNG at zlib level 3 (a quarter of the time of the default level for files under a
// tenth larger), with EXIF, XMP and the colour profile.
bool encodePng(RowSource& source, FILE* file, const ImageMetadata& metadata, const WorkControl& control)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, [](png_structp, png_const_charp) {});
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(size_t(source.width) * 3);
    // A libpng error in a later step, such as a failed write, lands here with a nonzero value.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_benign_errors(png, 1); // a profile libpng finds odd is left out, not fatal
    png_init_io(png, file);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, png_uint_32(source.width), png_uint_32(source.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!source.icc.empty())
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, source.icc.data(), png_uint_32(source.icc.size()));
    // The chunk takes the bare EXIF, without the 6-byte prefix of the JPEG marker. Profile, EXIF
    // and XMP have to be set before png_write_info, which writes the chunks that precede the
    // pixels.
    if (!metadata.exif.isEmpty())
        png_set_eXIf_1(png, info, png_uint_32(metadata.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(metadata.exif.constData())));
    png_text xmp {};
    if (!metadata.xmp.isEmpty()) {
        xmp.compression = PNG_ITXT_COMPRESSION_NONE;
        // Readers find XMP by this fixed keyword; under another key it would be ordinary text.
        xmp.key = const_cast<char*>("XML:com.adobe.xmp");
        xmp.text = const_cast<char*>(metadata.xmp.constData()); // libpng copies it
        xmp.itxt_length = size_t(metadata.xmp.size());
        png_set_text(png, info, &xmp, 1);
    }
    png_write_info(png, info);
    for (int y = 0; y < source.height; ++y) {
        if (control.stopRequested() || !source.nextRow(row.data())) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_write_row(png, row.data());
        control.rows(y + 1, source.height);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// One EXIF value set on libtiff's directory in the shape its field table asks for.
void setTiffField(TIFF* tiff, const Exiv2::Exifdatum& datum)
{
    const uint32_t tag = datum.tag();
    // The lookup uses the field table of the current directory, so the EXIF or GPS directory must
    // have been created first. Tags missing from that table are left out.
    const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
    const long count = datum.count();
    if (!field || count <= 0)
        return;
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_ASCII) {
        TIFFSetField(tiff, tag, datum.toString().c_str());
        return;
    }
    // The width of one value in memory, not in the file: a rational takes 8 bytes on disk but is
    // handed over as a float (4) or a double (8). The three values of a GPS latitude thus fill 12
    // or 24 bytes.
    const int size = TIFFFieldSetGetSize(field);
    const bool real = type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
    std::vector<unsigned char> values(size_t(count) * size_t(size));
    for (long i = 0; i < count; ++i) {
        unsigned char* at = values.data() + size_t(i) * size_t(size);
        if (real && size == 4) {
            const float v = datum.toFloat(i);
            std::memcpy(at, &v, 4);
        } else if (real && size == 8) {
            const double v = datum.toFloat(i);
            std::memcpy(at, &v, 8);
        } else {
            const int64_t v = datum.toLong(i);
            switch (size) {
            case 1:
                *at = uint8_t(v);
                break;
            case 2: {
                const uint16_t x = uint16_t(v);
                std::memcpy(at, &x, 2);
                break;
            }
            case 4: {
                const uint32_t x = uint32_t(v);
                std::memcpy(at, &x, 4);
                break;
            }
            case 8:
                std::memcpy(at, &v, 8);
                break;
            default:
                return;
            }
        }
    }
    // TIFFSetField is variadic, so the arguments must have exactly the types the field table
    // implies: a 16- or 32-bit count and an array, one plain value, or a bare pointer for a
    // fixed-length array. A count that fits no branch drops the tag, for example 2 values for a
    // field of 3.
    if (TIFFFieldPassCount(field)) {
        if (TIFFFieldSetGetCountSize(field) == 2)
            TIFFSetField(tiff, tag, uint16_t(count), values.data());
        else
            TIFFSetField(tiff, tag, uint32_t(count), values.data());
    } else if (TIFFFieldWriteCount(field) == 1 && count == 1) {
        // Variadic calls promote float to double and small integers to int, hence these casts
        // whatever the field's width.
        if (real)
            TIFFSetField(tiff, tag, double(datum.toFloat(0)));
        else if (size == 8)
            TIFFSetField(tiff, tag, uint64_t(datum.toLong(0)));
        else if (size == 4)
            TIFFSetField(tiff, tag, uint32_t(datum.toLong(0)));
        else
            TIFFSetField(tiff, tag, int(datum.toLong(0)));
    } else if (TIFFFieldWriteCount(field) == count) {
        TIFFSetField(tiff, tag, values.data());
    }
}

// Writes one group of EXIF values ("Photo" or "GPSInfo") as a directory of its own;
// returns its offset, 0 when there was nothing to write.
uint64_t writeExifDirectory(TIFF* tiff, const Exiv2::ExifData& data, const char* group, bool gps)
{
    // The group is looked for first, so that no empty directory is created.
    bool any = false;
    for (const Exiv2::Exifdatum& datum : data)
        any = any || datum.groupName() == group;
    // Creating a directory returns 0 on success, while TIFFWriteCustomDirectory below returns
    // nonzero. A failure of either gives 0, and the picture is written without this group.
    if (!any || (gps ? TIFFCreateGPSDirectory(tiff) : TIFFCreateEXIFDirectory(tiff)) != 0)
        return 0;
    for (const Exiv2::Exifdatum& datum : data)
        if (datum.groupName() == group)
            setTiffField(tiff, datum);
    uint64_t offset = 0;
    return TIFFWriteCustomDirectory(tiff, &offset) ? offset : 0;
}

// TIFF with LZW and horizontal prediction, strips of 16 rows; the stored pixels with their
// orientation tag; EXIF (main-directory tags, the EXIF and GPS directories), XMP and the
// colour profile.
bool encodeTiff(RowSource& source, const QString& target, const ImageMetadata& metadata, int orientation,
                const WorkControl& control)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(target).constData(), "w");
    if (!tiff)
        return false;
    Exiv2::ExifData exif;
    if (!metadata.exif.isEmpty()) {
        // EXIF that can't be parsed costs only those tags; the picture is still written.
        try {
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(metadata.exif.constData()),
                                      uint32_t(metadata.exif.size()));
        } catch (const Exiv2::AnyError&) {
            exif.clear();
        }
    }
    // The sub-directories first, so the picture's own directory can point to them.
    const uint64_t exifAt = writeExifDirectory(tiff, exif, "Photo", false);
    const uint64_t gpsAt = writeExifDirectory(tiff, exif, "GPSInfo", true);
    // After a sub-directory libtiff still holds that directory's field table, so a fresh one is
    // begun for the image tags. Without sub-directories the one from TIFFOpen is still unused.
    if (exifAt || gpsAt)
        TIFFCreateDirectory(tiff);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(source.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(source.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Has to follow the compression: the predictor tag belongs to the LZW codec and is unknown
    // until that is chosen.
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // A picture of 100 rows gives 7 strips, the last holding 4 rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(orientation));
    // Only these text tags are carried over from the main directory. The source's size or
    // compression tags would overwrite the values set above, which describe the new pixels.
    static const uint32_t mainTags[] = {TIFFTAG_MAKE,   TIFFTAG_MODEL,     TIFFTAG_SOFTWARE,        TIFFTAG_DATETIME,
                                        TIFFTAG_ARTIST, TIFFTAG_COPYRIGHT, TIFFTAG_IMAGEDESCRIPTION};
    for (const Exiv2::Exifdatum& datum : exif)
        if (datum.groupName() == "Image"
            && std::find(std::begin(mainTags), std::end(mainTags), datum.tag()) != std::end(mainTags))
            TIFFSetField(tiff, datum.tag(), datum.toString().c_str());
    if (exifAt)
        TIFFSetField(tiff, TIFFTAG_EXIFIFD, exifAt);
    if (gpsAt)
        TIFFSetField(tiff, TIFFTAG_GPSIFD, gpsAt);
    if (!metadata.xmp.isEmpty())
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, uint32_t(metadata.xmp.size()), metadata.xmp.constData());
    if (!source.icc.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(source.icc.size()), source.icc.data());
    std::vector<JSAMPLE> row(size_t(source.width) * 3);
    for (int y = 0; y < source.height; ++y) {
        // Rows have to arrive in order, since a compressed strip can't be filled at random.
        if (control.stopRequested() || !source.nextRow(row.data())
            || TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0) {
            TIFFClose(tiff);
            return false;
        }
        control.rows(y + 1, source.height);
    }
    // Called explicitly because TIFFClose returns nothing, so a directory that couldn't be written
    // would otherwise go unnoticed.
    const bool written = TIFFWriteDirectory(tiff) != 0;
    TIFFClose(tiff);
    return written;
}

enum class Kind { jpeg, png, heif, other };

Kind sniff(FILE* file)
{
    unsigned char head[8] = {};
    // A short file can still pass the JPEG test, which needs 3 bytes, but not the PNG one, which
    // needs 8. The rewind matters because the decoders read this same FILE from its start. HEIF is
    // left to convert.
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
    return convert(source, target, ImageFormat::jpeg, quality, control);
}

Result convert(const QString& source, const QString& target, ImageFormat format, double quality,
               const WorkControl& control)
{
    if (format != ImageFormat::jpeg && format != ImageFormat::png && format != ImageFormat::tiff)
        return Result::notHandled;
    const QByteArray local = QFile::encodeName(source);
    Writer input;
    input.file = std::fopen(local.constData(), "rb");
    if (!input.file)
        return Result::notHandled;
    Kind kind = sniff(input.file);
    if (kind == Kind::other && HeifCodec::looksLikeHeif(source))
        kind = Kind::heif;

    // Declared after input, so the decoder is destroyed before the FILE it reads from is closed.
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
        // Taken before the move, after which only the RowSource interface is reachable.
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
    const int orientation = metadata.orientation();
    if (format != ImageFormat::jpeg) {
        // JPEG accepts such sources, with alpha laid on white and samples reduced to 8 bits.
        if (rows->alpha || rows->deep)
            return Result::notHandled; // 8-bit RGB would lose them
        if (format == ImageFormat::tiff)
            return encodeTiff(*rows, target, metadata, orientation, control) ? Result::ok : Result::failed;
        // A JPEG with orientation 6 stops here on its way to PNG, but has already been streamed
        // with tag 6 when the target is TIFF.
        if (orientation != 1)
            return Result::notHandled; // the general road turns the pixels
    }

    Writer output;
    output.file = std::fopen(QFile::encodeName(target).constData(), "wb");
    if (!output.file)
        return Result::failed;
    // Rounding matters: 0.29 * 100 is slightly under 29 in floating point and would be cut to 28.
    // A quality of 1.2 is clamped to 100, and NaN or infinity becomes 85. PNG ignores the value.
    const int q = std::clamp(int(std::lround(std::isfinite(quality) ? quality * 100 : 85)), 0, 100);
    if (!(format == ImageFormat::png ? encodePng(*rows, output.file, metadata, control)
                                     : encode(*rows, output.file, q, metadata, control)))
        return Result::failed;
    // Buffered bytes may reach the disk only now, so a full disk can first show here. The file is
    // closed even when the flush failed, and the pointer is cleared so the destructor doesn't
    // close it again.
    const bool flushed = std::fflush(output.file) == 0;
    const bool closed = std::fclose(output.file) == 0;
    output.file = nullptr;
    return flushed && closed ? Result::ok : Result::failed;
}

} // namespace JpegStream
