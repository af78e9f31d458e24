/*
 * Checks the row-by-row conversion twice for most sources: JpegStream::convert is called directly
 * to see which road a source takes, and ImageTools::convert to see that a correct file comes out
 * either way. The direct call answers ok, notHandled when the general road should take over, or
 * failed when a source breaks midway. Sources carry a red corner, a Display P3 profile and, except
 * for HEIC, EXIF, so that one file read back shows whether pixels, colours and metadata survived.
 * The direct calls in these tests are given an output file that already exists.
 */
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
        // The marked corner is 10 × 10 at the top left. A grey picture can't hold red, so its mark
        // is a near-white that still stands out from the fill.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                picture.setPixelColor(x, y,
                                      c.format == QImage::Format_Grayscale8 ? QColor(250, 250, 250) : QColor(255, 0, 0));
        // A clear block in the opposite corner, columns 80 to 89 and rows 50 to 59, is sampled at
        // (86, 56) after the conversion, where it must have become white.
        if (picture.hasAlphaChannel())
            for (int y = 50; y < 60; ++y)
                for (int x = 80; x < 90; ++x)
                    picture.setPixelColor(x, y, Qt::transparent);
        picture.setColorSpace(QColorSpace::DisplayP3);
        const QString source = dir + "/" + c.name;
        // The HEIC source comes from the project's own writer; the others are saved by Qt, which
        // picks the format from the extension.
        if (c.name.endsWith(".heic"))
            ASSERT_EQ(ImageTools::write(picture, source, ImageFormat::heic, 0.95), ImageTools::WriteResult::ok);
        else
            ASSERT_TRUE(picture.save(source, nullptr, 95));
        // addExif covers JPEG, PNG and TIFF, so the HEIC source goes without EXIF and the metadata
        // checks below make an exception for it.
        if (!c.name.endsWith(".heic"))
            addExif(source, c.orientation);

        const QString out = dir + "/" + c.name + ".jpg";
        const QString direct = dir + "/" + c.name + ".direct.jpg";
        // The temporary QFile creates an empty file and closes it at the end of the statement, so
        // it is no longer open when the converter writes to it.
        ASSERT_TRUE(QFile(direct).open(QIODevice::WriteOnly));
        ASSERT_EQ(JpegStream::convert(source, direct, 0.9), JpegStream::Result::ok) << c.name.toStdString();
        ASSERT_EQ(toolErrorOf([&] { ImageTools::convert(source, out, ImageFormat::jpeg, 0, 0.9); }), "");

        QImageReader reader(out);
        // Without the automatic turn the reader shows the pixels as stored. The photo with
        // orientation 6 must still be 90 × 60; 60 × 90 would mean it had been turned while keeping
        // its tag.
        reader.setAutoTransform(false);
        const QImage stored = reader.read();
        ASSERT_EQ(stored.size(), QSize(90, 60)) << c.name.toStdString();
        // The HEIC source has no EXIF, so no tag is expected from it. The others must keep their
        // own number, 6 or 3 included.
        EXPECT_EQ(exifValue(out, "Exif.Image.Orientation"),
                  c.orientation == 1 && c.name.endsWith(".heic") ? "" : QString::number(c.orientation))
            << c.name.toStdString();
        if (!c.name.endsWith(".heic"))
            EXPECT_NE(exifValue(out, "Exif.GPSInfo.GPSLatitude"), "") << c.name.toStdString();
        const bool grey = c.format == QImage::Format_Grayscale8;
        if (!grey) { // a grey PNG can't carry an RGB profile
            // Display P3 uses the DCI-P3 primaries with a D65 white point. A lost profile, or one
            // replaced by sRGB, would not report them.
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
    // notHandled is an answer and not an error: it leaves the source to the general road. A
    // missing file gets it too, so the message for the user comes from there.
    EXPECT_EQ(JpegStream::convert(bmp, dir + "/o.jpg", 0.9), JpegStream::Result::notHandled);
    EXPECT_EQ(JpegStream::convert(dir + "/t.jpg", dir + "/o.jpg", 0.9), JpegStream::Result::notHandled);
    EXPECT_EQ(JpegStream::convert(dir + "/missing.jpg", dir + "/o.jpg", 0.9), JpegStream::Result::notHandled);
    // A PNG that stops in the middle of its pixels.
    const QString png = makePicture(dir + "/cut.png", {200, 200});
    QFile whole(png);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    whole.close();
    // Half of the bytes keeps the signature and header intact, so the file is accepted as a PNG
    // and only runs out of data once rows are being read. That is why the result is failed and not
    // notHandled.
    TestSupport::writeFile(dir + "/half.png", bytes.left(bytes.size() / 2));
    EXPECT_EQ(JpegStream::convert(dir + "/half.png", dir + "/o.jpg", 0.9), JpegStream::Result::failed);
    // The same BMP that was turned down above still becomes a JPEG through ImageTools::convert.
    EXPECT_EQ(toolErrorOf([&] { ImageTools::convert(bmp, dir + "/bmp.jpg", ImageFormat::jpeg, 0, 0.9); }), "");
}

// Full size to PNG and TIFF goes row by row too, keeping EXIF (with GPS and, in TIFF, the
// orientation tag), XMP and the colour profile; what 8-bit RGB rows can't carry
// (transparency, 16-bit samples) and PNG pixels that need turning take the general road,
// and every road gives the same picture.
TEST(JpegStream, PngAndTiffRowByRow)
{
    const QString dir = TestSupport::freshDir("stream-lossless");
    struct Case {
        QString name;
        QImage::Format format;
        int orientation;
        bool png; // taken row by row to PNG
        bool tiff; // … and to TIFF
    } cases[] = {
        {"photo.jpg", QImage::Format_RGB32, 1, true, true},   {"sideways.jpg", QImage::Format_RGB32, 6, false, true},
        {"photo.heic", QImage::Format_RGB32, 1, true, true},  {"clear.png", QImage::Format_ARGB32, 1, false, false},
        {"deep.png", QImage::Format_RGBA64, 1, false, false},
    };
    // The flags in the table are the expected road for each target. sideways.jpg differs between
    // the two: TIFF can keep the pixels and store tag 6, while PNG needs them turned, which rows
    // taken in order can't give.
    for (const Case& c : cases) {
        QImage picture(90, 60, c.format);
        picture.fill(QColor(40, 90, 200));
        // No pixel is made transparent here, so clear.png is turned down for having an alpha
        // channel at all and not for what the channel holds.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                picture.setPixelColor(x, y, QColor(255, 0, 0));
        picture.setColorSpace(QColorSpace::DisplayP3);
        const QString source = dir + "/" + c.name;
        const bool heic = c.name.endsWith(".heic");
        if (heic)
            ASSERT_EQ(ImageTools::write(picture, source, ImageFormat::heic, 0.95), ImageTools::WriteResult::ok);
        else
            ASSERT_TRUE(picture.save(source, nullptr, 95));
        if (!heic)
            addExif(source, c.orientation);

        for (const ImageFormat format : {ImageFormat::png, ImageFormat::tiff}) {
            const std::string what = c.name.toStdString() + " to " + format.rawValue().toStdString();
            // The word "direct" keeps this file apart from the one ImageTools::convert writes
            // below, which would otherwise have to move to another free name.
            const QString direct = dir + "/" + c.name + ".direct." + format.ext();
            ASSERT_TRUE(QFile(direct).open(QIODevice::WriteOnly));
            const bool streamed = format == ImageFormat::png ? c.png : c.tiff;
            // This overload takes the target format; the shorter call used in the tests above
            // writes JPEG.
            EXPECT_EQ(JpegStream::convert(source, direct, format, 0.9),
                      streamed ? JpegStream::Result::ok : JpegStream::Result::notHandled)
                << what;
            const QString out = dir + "/" + c.name + "." + format.ext();
            // Runs for every pair, also those just answered with notHandled, so the checks below
            // hold both roads to the same result.
            ASSERT_EQ(toolErrorOf([&] { ImageTools::convert(source, out, format, 0, 0.9); }), "") << what;
            EXPECT_EQ(sniffFormat(out), format.rawValue()) << what;

            // PNG is written upright; TIFF keeps the stored pixels and their tag.
            const bool turned = format == ImageFormat::png && c.orientation == 6;
            QImageReader reader(out);
            reader.setAutoTransform(false);
            const QImage stored = reader.read();
            // A quarter turn swaps 90 × 60 to 60 × 90, which applies only to sideways.jpg written
            // as PNG.
            ASSERT_EQ(stored.size(), turned ? QSize(60, 90) : QSize(90, 60)) << what;
            EXPECT_EQ(stored.hasAlphaChannel(), picture.hasAlphaChannel()) << what;
            EXPECT_EQ(stored.colorSpace().primaries(), QColorSpace::Primaries::DciP3D65) << what;
            // Turned clockwise, the red corner moves to columns 50 to 59 at the top right, so
            // column 55 is sampled in place of column 3. The blue point (40, 40) lies outside the
            // mark either way.
            EXPECT_TRUE(near(stored.pixelColor(turned ? 55 : 3, 3), QColor(255, 0, 0), 40)) << what;
            EXPECT_TRUE(near(stored.pixelColor(40, 40), QColor(40, 90, 200), 40)) << what;
            if (!heic) {
                EXPECT_EQ(exifValue(out, "Exif.Image.Model"), "Test Camera") << what;
                EXPECT_NE(exifValue(out, "Exif.GPSInfo.GPSLatitude"), "") << what;
                // Once the pixels are turned the tag must say 1, or a viewer would turn them
                // again. In every other case the source's own number stays.
                EXPECT_EQ(exifValue(out, "Exif.Image.Orientation"), QString::number(turned ? 1 : c.orientation)) << what;
            }
        }
    }
}
