/*
 * Makes the pictures the image tests feed in and reads back what the tools wrote. Plain pictures
 * go through Qt and their tags through exiv2, while DNGs are put together byte by byte from a
 * small TIFF writer, which lets a test choose the layout, orientation, white balance, claimed size
 * and missing data. On the way back, the format is told from a file's first bytes and not its
 * name, and pixels are loaded upright through ImageSource.
 */
#include "ImageTestSupport.h"

#include "Engine/image/HeifCodec.h"
#include "Engine/image/ImageMetadata.h"
#include "Engine/image/ImageSource.h"

#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace ImageTest {

QString makePicture(const QString& path, QSize size, QColor fill)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(fill);
    QPainter p(&image);
    // The red corner shows which way up a picture is. It covers an eighth of each side but at
    // least 2 pixels: 64 by 48 gets 8 by 6, and 8 by 8 gets 2 by 2 instead of 1 by 1.
    p.fillRect(QRect(0, 0, std::max(2, size.width() / 8), std::max(2, size.height() / 8)), QColor(255, 0, 0));
    p.end();
    // With no format given, Qt picks it from the extension.
    EXPECT_TRUE(image.save(path, nullptr, 95)) << path.toStdString();
    return path;
}

void addExif(const QString& path, int orientation)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    ASSERT_TRUE(image.get());
    // Read first, so that the tags already in the file are kept when the metadata is written back.
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    exif["Exif.Image.Model"] = std::string("Test Camera");
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    // Degrees, minutes and seconds as fractions: 48 + 51/60 + 24/3600 is about 48.857 degrees
    // north.
    exif["Exif.GPSInfo.GPSLatitude"] = std::string("48/1 51/1 24/1");
    exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string("E");
    exif["Exif.GPSInfo.GPSLongitude"] = std::string("2/1 21/1 3/1");
    image->writeMetadata();
}

QString exifValue(const QString& path, const QString& key)
{
    // A missing tag, a file without EXIF and one that exiv2 can't read all give an empty string.
    try {
        Exiv2::ExifData data;
        // HEIC takes its own path: the codec hands over the EXIF block, and exiv2 only decodes the
        // bytes.
        if (sniffFormat(path) == "heic") {
            const ImageMetadata meta = ImageMetadata::fromExifBlock(HeifCodec::exifBlock(path));
            if (meta.exif.isEmpty())
                return {};
            Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(meta.exif.constData()), uint32_t(meta.exif.size()));
        } else {
            auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
            image->readMetadata();
            data = image->exifData();
        }
        auto it = data.findKey(Exiv2::ExifKey(key.toStdString()));
        return it == data.end() ? QString() : QString::fromStdString(it->toString());
    } catch (const Exiv2::AnyError&) {
        return {};
    }
}

QString sniffFormat(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(16);
    if (head.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (head.startsWith("\x89PNG"))
        return "png";
    if (head.startsWith("GIF89a") || head.startsWith("GIF87a"))
        return "gif";
    if (head.startsWith("BM"))
        return "bmp";
    // The lengths are given because these signatures contain a zero byte, which would end a plain
    // C string early. A DNG starts the same way and so counts as "tiff".
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
        return "tiff";
    // The first four bytes hold the size of the box, so the brand is looked for from the fifth on.
    if (head.mid(4, 8) == "ftypheic" || head.mid(4, 8) == "ftypmif1")
        return "heic";
    return {};
}

QImage load(const QString& path)
{
    return ImageSource(path).decodeUpright();
}

namespace {

// Little-endian TIFF writer: entries sorted by tag, values over four bytes placed after
// the directory.
struct TiffDirectory {
    // count is the number of values, not of bytes, and value holds them already in little-endian
    // order.
    struct Entry {
        quint16 tag, type;
        quint32 count;
        QByteArray value;
    };
    QList<Entry> entries;

    // Lowest byte first: le(258, 2) gives the bytes 2 and 1.
    static QByteArray le(quint64 v, int bytes)
    {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
        return out;
    }
    void shorts(quint16 tag, QList<quint32> values)
    {
        QByteArray v;
        for (quint32 x : values)
            v += le(x, 2);
        entries.append({tag, 3, quint32(values.size()), v});
    }
    void longs(quint16 tag, QList<quint32> values)
    {
        QByteArray v;
        for (quint32 x : values)
            v += le(x, 4);
        entries.append({tag, 4, quint32(values.size()), v});
    }
    void bytes(quint16 tag, QByteArray values) { entries.append({tag, 1, quint32(values.size()), values}); }
    // The count includes the closing zero that TIFF text needs, so 14 characters are stored as 15.
    void text(quint16 tag, const QByteArray& s) { entries.append({tag, 2, quint32(s.size() + 1), s + '\0'}); }
    // Each number becomes a fraction over 10000, so four decimals survive: 3.2404542 is stored as
    // 32405/10000.
    void rationals(quint16 tag, QList<double> values, bool isSigned)
    {
        QByteArray v;
        for (double x : values)
            v += le(quint32(qint32(std::lround(x * 10000))), 4) + le(10000, 4);
        entries.append({tag, quint16(isSigned ? 10 : 5), quint32(values.size()), v});
    }
    // The directory written at `at`, its outside values right after it.
    QByteArray build(quint32 at) const
    {
        QList<Entry> sorted = entries;
        // TIFF wants the tags in ascending order; sorting a copy lets callers add them in any
        // order.
        std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        QByteArray head = le(quint64(sorted.size()), 2), data;
        // Outside values start after the 2-byte count, 12 bytes per entry and the 4-byte link to a
        // next directory: with 2 entries at offset 0, that is 30.
        const quint32 dataAt = at + 2 + 12 * quint32(sorted.size()) + 4;
        for (const Entry& e : sorted) {
            head += le(e.tag, 2) + le(e.type, 2) + le(e.count, 4);
            if (e.value.size() <= 4) {
                head += e.value + QByteArray(4 - e.value.size(), '\0');
            } else {
                head += le(dataAt + quint32(data.size()), 4);
                data += e.value;
                // Padding keeps the next value on an even offset, as TIFF asks.
                if (data.size() % 2)
                    data += '\0';
            }
        }
        return head + le(0, 4) + data;
    }
    // The size doesn't depend on where the directory is placed, so 0 will do.
    qsizetype size() const { return build(0).size(); }
};

// Undoes the sRGB curve: 255 gives 1.0 and 128 about 0.216.
double linear(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

QString writeDng(const QString& path, const QImage& source, const DngOptions& options)
{
    const QImage picture = source.convertToFormat(QImage::Format_RGB32);
    const int w = picture.width(), h = picture.height();
    const int samples = options.mosaic ? 1 : 3;
    // Sensor values: linear light times the camera's response to each channel.
    QByteArray pixels;
    pixels.reserve(qsizetype(w) * h * samples * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = picture.pixel(x, y);
            const double rgb[3] = {linear(qRed(p)), linear(qGreen(p)), linear(qBlue(p))};
            // With a neutral of 0.5, full white is stored as 32768; the clamp holds results above
            // 1 to what 16 bits can take.
            const auto sensor = [&](int c) {
                return quint32(std::clamp(std::lround(rgb[c] * options.neutral[c] * 65535), 0L, 65535L));
            };
            if (options.mosaic) {
                // Even rows alternate red and green, odd rows green and blue. This must agree with
                // the pattern in tag 33422 below.
                const int c = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
                pixels += TiffDirectory::le(sensor(c), 2);
            } else {
                for (int c = 0; c < 3; ++c)
                    pixels += TiffDirectory::le(sensor(c), 2);
            }
        }
    // Cut before the strip's length is recorded, so tag 279 agrees with the file and only the
    // stated height asks for more. For 96 by 64 in mosaic, 3840 missing bytes leave 8448 of 12288.
    pixels.chop(std::min<qsizetype>(options.missing, pixels.size()));
    // A claimed size changes only the header; the pixels stay those of the real picture.
    const QSize stated = options.claimed.isValid() ? options.claimed : QSize(w, h);

    TiffDirectory exif;
    exif.text(36867, "2026:12:17 10:11:12"); // DateTimeOriginal
    exif.shorts(34855, {200}); // ISO
    TiffDirectory main;
    main.longs(254, {0});
    main.longs(256, {quint32(stated.width())});
    main.longs(257, {quint32(stated.height())});
    main.shorts(258, QList<quint32>(samples, 16));
    main.shorts(259, {1});
    main.shorts(262, {options.mosaic ? 32803u : 34892u});
    main.text(271, "Tarvel Test Optics");
    main.text(272, "Bench Camera 1");
    // The pixels are stored unturned; only this tag asks the reader to turn them.
    main.shorts(274, {quint32(options.orientation)});
    main.shorts(277, {quint32(samples)});
    // One strip holds all rows, so a single offset and length are enough.
    main.longs(278, {quint32(stated.height())});
    main.shorts(284, {1});
    main.text(306, "2026:12:17 10:11:12");
    if (options.mosaic) {
        main.shorts(33421, {2, 2});
        main.bytes(33422, QByteArray("\x00\x01\x01\x02", 4));
    }
    main.bytes(50706, QByteArray("\x01\x04\x00\x00", 4));
    main.text(50708, "Bench Camera 1");
    // Black at 0 and white at 65535 match the scale used for the sensor values.
    main.longs(50714, {0});
    main.longs(50717, {65535});
    // The camera sees linear sRGB: its matrix is the one from XYZ (D65) to linear sRGB.
    main.rationals(50721, {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560, 0.0556434,
                           -0.2040259, 1.0572252},
                   true);
    // The same factors that scaled the channels above, so a decoder can divide them out and get
    // the scene's colours back.
    main.rationals(50728, {options.neutral[0], options.neutral[1], options.neutral[2]}, false);
    main.shorts(50778, {21}); // D65
    // Placeholders first, to learn the directory's size; then the real offsets.
    main.longs(273, {0});
    main.longs(279, {quint32(pixels.size())});
    main.longs(34665, {0});
    // The file header takes 8 bytes: the signature and the offset of the main directory.
    const quint32 mainAt = 8;
    const quint32 exifAt = mainAt + quint32(main.size());
    const quint32 pixelsAt = exifAt + quint32(exif.size());
    // Each new value is 4 bytes like its placeholder, so the sizes measured above still hold.
    for (TiffDirectory::Entry& e : main.entries) {
        if (e.tag == 273)
            e.value = TiffDirectory::le(pixelsAt, 4);
        if (e.tag == 34665)
            e.value = TiffDirectory::le(exifAt, 4);
    }
    // The parts must follow in the order in which their offsets were worked out.
    const QByteArray file = QByteArray("II*\0", 4) + TiffDirectory::le(mainAt, 4) + main.build(mainAt)
        + exif.build(exifAt) + pixels;
    return TestSupport::writeFile(path, file);
}

// The limit itself passes: with a tolerance of 8, 200 is near 208 but not 209. Alpha is left out.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace ImageTest
