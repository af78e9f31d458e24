/*
 * Moves metadata between image files and the three byte blocks of ImageMetadata, with exiv2 doing
 * the parsing. Edits to EXIF follow one path: decodeExif turns the block into a tag list, the
 * method changes it, and encodeExif packs it again. The editing methods return a changed copy and
 * leave the original alone. Exiv2's exceptions are caught where blocks are parsed or files opened,
 * so bad metadata shows up as an empty block or a false result.
 */
#include "Engine/image/ImageMetadata.h"

#include <QFile>
#include <exiv2/exiv2.hpp>
#include <mutex>

namespace {

// Exiv2's XMP parser needs one initialisation that does not race with other threads; call_once
// makes later and concurrent callers wait for it or pass straight through.
void initialiseExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// A block that can't be parsed gives an empty list, the same as no block; the clear drops tags
// read before the failure.
Exiv2::ExifData decodeExif(const QByteArray& blob)
{
    Exiv2::ExifData data;
    if (!blob.isEmpty()) {
        try {
            Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(blob.constData()), uint32_t(blob.size()));
        } catch (const Exiv2::AnyError&) {
            data.clear();
        }
    }
    return data;
}

// An empty list must give an empty block, not a bare TIFF header, or isEmpty() would report
// metadata where there is none. The result is little-endian even if the source block began with
// "MM".
QByteArray encodeExif(const Exiv2::ExifData& data)
{
    if (data.empty())
        return {};
    Exiv2::Blob blob;
    try {
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
    } catch (const Exiv2::AnyError&) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

} // namespace

ImageMetadata ImageMetadata::read(const QString& path)
{
    initialiseExiv2();
    ImageMetadata meta;
    try {
        const QByteArray local = QFile::encodeName(path);
        auto image = Exiv2::ImageFactory::open(std::string(local.constData(), size_t(local.size())));
        if (!image.get())
            return meta;
        image->readMetadata();
        meta.exif = encodeExif(image->exifData());
        if (!image->iptcData().empty()) {
            Exiv2::DataBuf buf = Exiv2::IptcParser::encode(image->iptcData());
            meta.iptc = QByteArray(reinterpret_cast<const char*>(buf.pData_), buf.size_);
        }
        if (!image->xmpData().empty()) {
            std::string packet;
            if (Exiv2::XmpParser::encode(packet, image->xmpData()) == 0)
                meta.xmp = QByteArray::fromStdString(packet);
        } else if (!image->xmpPacket().empty()) {
            meta.xmp = QByteArray::fromStdString(image->xmpPacket());
        }
    } catch (const Exiv2::AnyError&) {
        // One failure discards the blocks already gathered, so a caller gets the full reading or
        // nothing.
        return {};
    } catch (const std::exception&) {
        return {};
    }
    return meta;
}

// Finds where the TIFF structure starts by searching for either byte-order mark and taking the
// earlier: with "Exif\0\0" in front, the mark is at 6 and the first 6 bytes go. The explicit
// length 4 keeps the zero byte in the pattern. The round trip through exiv2 turns an unreadable
// block into an empty one.
ImageMetadata ImageMetadata::fromExifBlock(const QByteArray& block)
{
    initialiseExiv2();
    QByteArray tiff = block;
    const int le = tiff.indexOf(QByteArray("II*\0", 4));
    const int be = tiff.indexOf(QByteArray("MM\0*", 4));
    int start = -1;
    if (le >= 0 && (be < 0 || le < be))
        start = le;
    else if (be >= 0)
        start = be;
    ImageMetadata meta;
    if (start < 0)
        return meta;
    tiff = tiff.mid(start);
    meta.exif = encodeExif(decodeExif(tiff));
    return meta;
}

int ImageMetadata::orientation() const
{
    const Exiv2::ExifData data = decodeExif(exif);
    auto it = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == data.end() || it->count() == 0)
        return 1;
    const long value = it->toLong();
    return (value >= 1 && value <= 8) ? int(value) : 1;
}

ImageMetadata ImageMetadata::withOrientation(int orientation) const
{
    ImageMetadata copy = *this;
    Exiv2::ExifData data = decodeExif(exif);
    // Nothing to correct: without this, an image with no metadata would gain an EXIF block that
    // says only "upright". Orientation 6 on the same image does create a block with that one tag.
    if (data.empty() && orientation == 1 && xmp.isEmpty())
        return copy;
    data["Exif.Image.Orientation"] = uint16_t(orientation);
    copy.exif = encodeExif(data);
    // An XMP copy of the orientation must agree, or viewers that read it turn the picture twice.
    if (!xmp.isEmpty()) {
        Exiv2::XmpData xmpData;
        if (Exiv2::XmpParser::decode(xmpData, xmp.toStdString()) == 0) {
            auto it = xmpData.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
            if (it != xmpData.end()) {
                it->setValue(std::to_string(orientation));
                std::string packet;
                if (Exiv2::XmpParser::encode(packet, xmpData) == 0)
                    copy.xmp = QByteArray::fromStdString(packet);
            }
        }
    }
    return copy;
}

ImageMetadata ImageMetadata::portable() const
{
    ImageMetadata copy = *this;
    Exiv2::ExifData data = decodeExif(exif);
    static const char* const layoutTags[] = {
        "Exif.Image.NewSubfileType", "Exif.Image.SubfileType", "Exif.Image.ImageWidth", "Exif.Image.ImageLength",
        "Exif.Image.BitsPerSample", "Exif.Image.Compression", "Exif.Image.PhotometricInterpretation",
        "Exif.Image.FillOrder", "Exif.Image.StripOffsets", "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip",
        "Exif.Image.StripByteCounts", "Exif.Image.PlanarConfiguration", "Exif.Image.Predictor",
        "Exif.Image.TileWidth", "Exif.Image.TileLength", "Exif.Image.TileOffsets", "Exif.Image.TileByteCounts",
        "Exif.Image.ExtraSamples", "Exif.Image.SampleFormat", "Exif.Image.JPEGInterchangeFormat",
        "Exif.Image.JPEGInterchangeFormatLength", "Exif.Image.ColorMap", "Exif.Image.InterColorProfile",
    };
    for (const char* key : layoutTags) {
        auto it = data.findKey(Exiv2::ExifKey(key));
        // A key can occur more than once, and erasing invalidates the iterator, so the search
        // starts afresh until none is left.
        while (it != data.end()) {
            data.erase(it);
            it = data.findKey(Exiv2::ExifKey(key));
        }
    }
    // The group names carry numbers, as in SubImage1, so they are matched by prefix. erase returns
    // the next entry, hence no increment on that branch.
    for (auto it = data.begin(); it != data.end();) {
        if (it->groupName().rfind("Thumbnail", 0) == 0 || it->groupName().rfind("SubImage", 0) == 0)
            it = data.erase(it);
        else
            ++it;
    }
    copy.exif = encodeExif(data);
    return copy;
}

bool ImageMetadata::writeTo(const QString& path) const
{
    if (isEmpty())
        return true;
    initialiseExiv2();
    try {
        const QByteArray local = QFile::encodeName(path);
        auto image = Exiv2::ImageFactory::open(std::string(local.constData(), size_t(local.size())));
        if (!image.get())
            return false;
        // Loads the file's own metadata first, so that a kind this object lacks is written back as
        // it was. An IPTC or XMP block that fails to decode is skipped and does not make the
        // result false.
        image->readMetadata();
        if (!exif.isEmpty())
            image->setExifData(decodeExif(exif));
        if (!iptc.isEmpty()) {
            Exiv2::IptcData iptcData;
            if (Exiv2::IptcParser::decode(iptcData, reinterpret_cast<const Exiv2::byte*>(iptc.constData()), uint32_t(iptc.size())) == 0)
                image->setIptcData(iptcData);
        }
        if (!xmp.isEmpty()) {
            Exiv2::XmpData xmpData;
            if (Exiv2::XmpParser::decode(xmpData, xmp.toStdString()) == 0)
                image->setXmpData(xmpData);
        }
        image->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}
