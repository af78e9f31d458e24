#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/image/ImageFormat.h"
#include "Engine/image/ImageTools.h"
#include "Engine/image/JpegStream.h"

#include <QColorSpace>
#include <QImageReader>
#include <QFile>
#include <gtest/gtest.h>

using namespace ImageTest;
using TestSupport::toolErrorOf;

// Full size to JPEG goes row by row: from JPEG, PNG (transparency on white, 16-bit and
// palette pictures too) and HEIC, keeping the size as stored, EXIF with its orientation
// tag and GPS, and the colour profile.
TEST(JpegStream, SourcesMetadataAndProfile)
{
    const QString dir = TestSupport::freshDir("stream");
    struct Case {
        QString name;
        QImage::Format format;
        int orientation;
    } cases[] = {
        {"photo.jpg", QImage::Format_RGB32, 6},     {"rgb.png", QImage::Format_RGB888, 1},
        {"clear.png", QImage::Format_ARGB32, 3},    {"deep.png", QImage::Format_RGBA64, 1},
        {"grey.png", QImage::Format_Grayscale8, 1}, {"photo.heic", QImage::Format_RGB32, 1},
    };
    for (const Case& c : cases) {
        QImage picture(90, 60, c.format);
        picture.fill(QColor(40, 90, 200));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                picture.setPixelColor(x, y,
                                      c.format == QImage::Format_Grayscale8 ? QColor(250, 250, 250) : QColor(255, 0, 0));
        if (picture.hasAlphaChannel())
            for (int y = 50; y < 60; ++y)
                for (int x = 80; x < 90; ++x)
                    picture.setPixelColor(x, y, Qt::transparent);
        picture.setColorSpace(QColorSpace::DisplayP3);
        const QString source = dir + "/" + c.name;
        if (c.name.endsWith(".heic"))
            ASSERT_EQ(ImageTools::write(picture, source, ImageFormat::heic, 0.95), ImageTools::WriteResult::ok);
        else
            ASSERT_TRUE(picture.save(source, nullptr, 95));
        if (!c.name.endsWith(".heic"))
            addExif(source, c.orientation);

        const QString out = dir + "/" + c.name + ".jpg";
        const QString direct = dir + "/" + c.name + ".direct.jpg";
        ASSERT_TRUE(QFile(direct).open(QIODevice::WriteOnly));
        ASSERT_EQ(JpegStream::convert(source, direct, 0.9), JpegStream::Result::ok) << c.name.toStdString();
        ASSERT_EQ(toolErrorOf([&] { ImageTools::convert(source, out, ImageFormat::jpeg, 0, 0.9); }), "");

        QImageReader reader(out);
        reader.setAutoTransform(false);
        const QImage stored = reader.read();
        ASSERT_EQ(stored.size(), QSize(90, 60)) << c.name.toStdString();
        EXPECT_EQ(exifValue(out, "Exif.Image.Orientation"),
                  c.orientation == 1 && c.name.endsWith(".heic") ? "" : QString::number(c.orientation))
            << c.name.toStdString();
        if (!c.name.endsWith(".heic"))
            EXPECT_NE(exifValue(out, "Exif.GPSInfo.GPSLatitude"), "") << c.name.toStdString();
        const bool grey = c.format == QImage::Format_Grayscale8;
        if (!grey) { // a grey PNG can't carry an RGB profile
            EXPECT_EQ(stored.colorSpace().primaries(), QColorSpace::Primaries::DciP3D65) << c.name.toStdString();
            EXPECT_TRUE(near(stored.pixelColor(60, 30), QColor(40, 90, 200), 40)) << c.name.toStdString();
        }
        EXPECT_TRUE(near(stored.pixelColor(3, 3), grey ? QColor(250, 250, 250) : QColor(255, 0, 0), 40))
            << c.name.toStdString();
        if (picture.hasAlphaChannel())
            EXPECT_TRUE(near(stored.pixelColor(86, 56), Qt::white, 8)) << c.name.toStdString();
    }
}

// What the row road doesn't take goes the general way; a broken file fails, never "ok".
TEST(JpegStream, OtherSourcesAndBrokenFiles)
{
    const QString dir = TestSupport::freshDir("stream-other");
    const QString bmp = makePicture(dir + "/p.bmp", {30, 20});
    TestSupport::writeFile(dir + "/t.jpg");
    ASSERT_TRUE(QFile(dir + "/o.jpg").open(QIODevice::WriteOnly));
    EXPECT_EQ(JpegStream::convert(bmp, dir + "/o.jpg", 0.9), JpegStream::Result::notHandled);
    EXPECT_EQ(JpegStream::convert(dir + "/t.jpg", dir + "/o.jpg", 0.9), JpegStream::Result::notHandled);
    EXPECT_EQ(JpegStream::convert(dir + "/missing.jpg", dir + "/o.jpg", 0.9), JpegStream::Result::notHandled);
    // A PNG that stops in the middle of its pixels.
    const QString png = makePicture(dir + "/cut.png", {200, 200});
    QFile whole(png);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    whole.close();
    TestSupport::writeFile(dir + "/half.png", bytes.left(bytes.size() / 2));
    EXPECT_EQ(JpegStream::convert(dir + "/half.png", dir + "/o.jpg", 0.9), JpegStream::Result::failed);
    EXPECT_EQ(toolErrorOf([&] { ImageTools::convert(bmp, dir + "/bmp.jpg", ImageFormat::jpeg, 0, 0.9); }), "");
}
