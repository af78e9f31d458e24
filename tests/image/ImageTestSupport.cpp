#include "ImageTestSupport.h"

#include "Engine/image/HeifCodec.h"
#include "Engine/image/ImageMetadata.h"
#include "Engine/image/ImageSource.h"

#include <QFile>
#include <QPainter>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace ImageTest {

QString makePicture(const QString& path, QSize size, QColor fill)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(fill);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, std::max(2, size.width() / 8), std::max(2, size.height() / 8)), QColor(255, 0, 0));
    p.end();
    EXPECT_TRUE(image.save(path, nullptr, 95)) << path.toStdString();
    return path;
}

void addExif(const QString& path, int orientation)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    ASSERT_TRUE(image.get());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    exif["Exif.Image.Model"] = std::string("Test Camera");
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    exif["Exif.GPSInfo.GPSLatitude"] = std::string("48/1 51/1 24/1");
    exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string("E");
    exif["Exif.GPSInfo.GPSLongitude"] = std::string("2/1 21/1 3/1");
    image->writeMetadata();
}

QString exifValue(const QString& path, const QString& key)
{
    try {
        Exiv2::ExifData data;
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
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
        return "tiff";
    if (head.mid(4, 8) == "ftypheic" || head.mid(4, 8) == "ftypmif1")
        return "heic";
    return {};
}

QImage load(const QString& path)
{
    return ImageSource(path).decodeUpright();
}

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace ImageTest
