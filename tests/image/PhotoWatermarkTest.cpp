/*
 * Stamps text and logos onto generated pictures and judges the result by the files written:
 * pixels, size, format and metadata. The backgrounds are plain, so a mark can be found as the
 * pixels that differ from a known colour. Apart from the extension table, the tests take a fresh
 * folder, write their sources there, call the PhotoWatermark functions and load the output again
 * to compare it with sizes worked out by hand. The last test feeds in bad sources and an
 * impossible output path and compares the error texts.
 */
#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/image/ImageSource.h"
#include "Engine/image/ImageTools.h"
#include "Engine/image/PhotoWatermark.h"
#include "Engine/core/ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <gtest/gtest.h>

using namespace ImageTest;

namespace {

// With no format given, QImage picks one from the file name's suffix. The callers here use PNG,
// which is lossless, so later checks may compare the background colour exactly.
QString grey(const QString& path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 30, 30));
    EXPECT_TRUE(image.save(path, nullptr, 100));
    return path;
}

// The box holding every pixel that differs from the dark background by more than a little.
QRect changedBox(const QImage& image, QColor background)
{
    // A null rectangle united with a pixel gives just that pixel, so the box grows from the first
    // hit. If nothing differs it stays null, and isEmpty() is then true.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!near(image.pixelColor(x, y), background, 24))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(PhotoWatermark, OutputExtensions)
{
    // Kept extensions are matched without regard to case and come out in lower case, with jpeg
    // shortened to jpg. The rest of the table falls to png, including heif and a name with no
    // extension.
    const QList<QPair<QString, QString>> cases {
        { "a.jpg", "jpg" }, { "a.JPEG", "jpg" }, { "a.jpeg", "jpg" }, { "a.HEIC", "heic" }, { "a.png", "png" },
        { "a.tiff", "tiff" }, { "a.TIF", "tif" }, { "a.gif", "png" }, { "a.bmp", "png" }, { "a.heif", "png" },
        { "a.CR2", "png" }, { "noext", "png" },
    };
    for (const auto& [name, ext] : cases)
        EXPECT_EQ(PhotoWatermark::outputExtension("/x/" + name), ext) << name.toStdString();
}

// A phone picture stored sideways with orientation 6 comes out upright and without the tag.
TEST(PhotoWatermark, SidewaysPhotoComesOutUpright)
{
    const QString dir = TestSupport::freshDir("upright");
    const QString source = makePicture(dir + "/phone.jpg", { 120, 80 });
    addExif(source, 6);
    const QString out = dir + "/phone-watermarked.jpg";
    // The mark goes bottom left to stay clear of the two top corners sampled below.
    PhotoWatermark::apply(PhotoWatermark::Mark::makeText("A", 0.05), source, out, WatermarkPosition::bottomLeft, 1.0);
    QImageReader raw(out);
    // Without the automatic turn the reader gives the stored size, so a 120 × 80 file that still
    // relied on its tag would fail here.
    raw.setAutoTransform(false);
    EXPECT_EQ(raw.size(), QSize(80, 120)); // the pixels themselves are upright
    EXPECT_EQ(exifValue(out, "Exif.Image.Orientation"), "");
    EXPECT_EQ(exifValue(out, "Exif.GPSInfo.GPSLatitude"), "");
    const QImage image(out);
    // Orientation 6 is a quarter turn clockwise: stored pixel (x, y) lands at (79 - y, x). The red
    // mark around the stored (3, 3) is therefore at (76, 3), and the top left shows the picture's
    // own blue.
    EXPECT_TRUE(near(image.pixelColor(76, 3), QColor(255, 0, 0), 40));
    EXPECT_TRUE(near(image.pixelColor(3, 3), QColor(40, 90, 200), 40));
}

// Each position stamps only its corner or the centre, 4 % of the height from the edges.
TEST(PhotoWatermark, FivePositionsStampTheirOwnRegion)
{
    const QString dir = TestSupport::freshDir("positions");
    const QSize size(800, 500);
    const QString source = grey(dir + "/dark.png", size);
    const double m = 0.04 * size.height(); // 20 px
    QImage logo(100, 50, QImage::Format_ARGB32);
    logo.fill(QColor(255, 255, 255));
    for (const WatermarkPosition& position : WatermarkPosition::allCases()) {
        const QString out = dir + "/" + position.rawValue() + ".png";
        // Logo at 0.125 of the width: 100 × 50.
        PhotoWatermark::apply(PhotoWatermark::Mark::makeLogo(logo, 0.125), source, out, position, 1.0);
        const QRect box = changedBox(QImage(out), QColor(30, 30, 30));
        // The expected place comes from markOrigin itself, so this loop proves that the stamping
        // agrees with it. The two checks after the loop pin markOrigin to fixed numbers: (20, 20)
        // for top left and (680, 430) for bottom right.
        const QPointF origin = position.markOrigin(QSizeF(size), QSizeF(100, 50));
        EXPECT_EQ(box, QRectF(origin, QSizeF(100, 50)).toAlignedRect()) << position.rawValue().toStdString();
    }
    EXPECT_EQ(WatermarkPosition(WatermarkPosition::topLeft).markOrigin(QSizeF(size), QSizeF(100, 50)), QPointF(m, m));
    EXPECT_EQ(WatermarkPosition(WatermarkPosition::bottomRight).markOrigin(QSizeF(size), QSizeF(100, 50)),
              QPointF(800 - 100 - m, 500 - 50 - m));

    // A text mark stays inside its region too (its shadow reaches a few pixels beyond).
    for (const WatermarkPosition& position : WatermarkPosition::allCases()) {
        const QString out = dir + "/text " + position.rawValue() + ".png";
        PhotoWatermark::apply(PhotoWatermark::Mark::makeText("Studio", 0.1), source, out, position, 1.0);
        const QImage image(out);
        const QRect box = changedBox(image, QColor(30, 30, 30));
        // An empty box would leave nothing to measure below, so the test stops here.
        ASSERT_FALSE(box.isEmpty());
        // Dividing a QSize rounds to nearest, so a third of 800 × 500 is 267 × 167.
        const QRect third(QPoint(0, 0), size / 3);
        // Column and row in a 3 × 3 grid, each 0 to 2. Positions that are neither right nor bottom
        // fall to 0.
        const QPoint cell = position.value() == WatermarkPosition::center ? QPoint(1, 1)
            : QPoint(position.value() == WatermarkPosition::topRight || position.value() == WatermarkPosition::bottomRight ? 2 : 0,
                     position.value() == WatermarkPosition::bottomLeft || position.value() == WatermarkPosition::bottomRight ? 2 : 0);
        // Integer division puts the bottom right cell at (533, 333), ending at pixel (799, 499).
        // The extra pixel on every side absorbs the rounding of the thirds.
        const QRect region = third.translated(cell.x() * size.width() / 3, cell.y() * size.height() / 3).adjusted(-1, -1, 1, 1);
        EXPECT_TRUE(region.contains(box)) << position.rawValue().toStdString();
        // White text is really there.
        int white = 0;
        // QRect's right() and bottom() are the last pixels inside the box, hence <= in both loops.
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                white += near(image.pixelColor(x, y), Qt::white, 10);
        EXPECT_GT(white, 50) << position.rawValue().toStdString();
        // With a 20 px margin the last changed column must lie from 772 to 785 and the last row no
        // lower than 486.
        if (position.value() == WatermarkPosition::bottomRight) {
            // The text's box ends the margin away from the right and bottom edges (shadow aside).
            EXPECT_GE(box.right(), 800 - m - 8);
            EXPECT_LE(box.right(), 800 - m + 5);
            EXPECT_LE(box.bottom(), 500 - m + 6);
        }
    }
}

TEST(PhotoWatermark, LogoSizeOpacityAndUndimmedPhoto)
{
    const QString dir = TestSupport::freshDir("logo");
    const QString source = grey(dir + "/wide.png", { 2000, 1000 });
    QImage logo(500, 250, QImage::Format_ARGB32);
    logo.fill(QColor(255, 255, 255));
    const QString opaque = dir + "/opaque.png";
    PhotoWatermark::apply(PhotoWatermark::Mark::makeLogo(logo, 0.15), source, opaque, WatermarkPosition::topLeft, 1.0);
    const QImage full(opaque);
    // The width is 2000 × 0.15 = 300, the logo's 2:1 shape makes it 150 high, and the margin is
    // 1000 × 0.04 = 40 on both axes.
    EXPECT_EQ(changedBox(full, QColor(30, 30, 30)), QRect(40, 40, 300, 150));
    EXPECT_EQ(full.pixelColor(100, 100), QColor(255, 255, 255));
    EXPECT_EQ(full.pixelColor(1000, 500), QColor(30, 30, 30)); // never dimmed

    const QString half = dir + "/half.png";
    PhotoWatermark::apply(PhotoWatermark::Mark::makeLogo(logo, 0.15), source, half, WatermarkPosition::topLeft, 0.5);
    const QImage blended(half);
    // Halfway from 30 to 255 is 142.5; the tolerance of 2 covers rounding in the blend.
    EXPECT_TRUE(near(blended.pixelColor(100, 100), QColor(142, 142, 142), 2));
    EXPECT_EQ(blended.pixelColor(1000, 500), QColor(30, 30, 30));
}

TEST(PhotoWatermark, FormatsFollowTheOutputExtension)
{
    const QString dir = TestSupport::freshDir("kinds");
    const QString gif = dir + "/anim.gif";
    // Qt's own image writers don't cover GIF, so the source is converted from a PNG seed.
    ImageTools::convert(makePicture(dir + "/gif-seed.png", { 64, 48 }), gif, ImageFormat::gif, 0, 1);
    const QString png = dir + "/anim-watermarked." + PhotoWatermark::outputExtension(gif);
    PhotoWatermark::apply(PhotoWatermark::Mark::makeText("x", 0.1), gif, png, WatermarkPosition::center, 0.8);
    // The format is read from the content, so a GIF merely named .png would fail.
    EXPECT_EQ(sniffFormat(png), "png");

    // The capitals in the source's extension must not reach the output, whose suffix is checked as
    // lower case.
    const QString heicSource = dir + "/photo.HEIC";
    ImageTools::convert(makePicture(dir + "/seed.png", { 64, 48 }), heicSource, ImageFormat::heic, 0, 0.9);
    const QString heic = dir + "/photo-watermarked." + PhotoWatermark::outputExtension(heicSource);
    PhotoWatermark::apply(PhotoWatermark::Mark::makeText("x", 0.1), heicSource, heic, WatermarkPosition::center, 0.8);
    EXPECT_EQ(QFileInfo(heic).suffix(), "heic");
    EXPECT_EQ(sniffFormat(heic), "heic");
    EXPECT_EQ(load(heic).size(), QSize(64, 48));
}

TEST(PhotoWatermark, TextImageIsEvenTransparentAndHasAFloorSize)
{
    const QString dir = TestSupport::freshDir("textimage");
    const QString a = dir + "/a.png", b = dir + "/b.png", c = dir + "/c.png";
    PhotoWatermark::writeTextImage("\u00A9 My Studio", 54, a);
    // Sizes 2 and 4 must give pictures of equal size, which shows that the floor is applied before
    // the text is measured.
    PhotoWatermark::writeTextImage("Hi", 2, b);
    PhotoWatermark::writeTextImage("Hi", 4, c);
    const QImage image(a);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width() % 2, 0);
    EXPECT_EQ(image.height() % 2, 0);
    // Measuring with markFont keeps the limits right whatever font the computer supplies. They are
    // lower limits, as making a side even can add a pixel.
    const QFontMetricsF metrics(PhotoWatermark::markFont(54));
    EXPECT_GE(image.width(), metrics.horizontalAdvance("\u00A9 My Studio") + 13);
    EXPECT_GE(image.height(), metrics.height() + 13);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(image.width() - 1, 0).alpha(), 0);
    // Counts fully opaque pure white, so soft glyph edges don't count as text.
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += image.pixelColor(x, y) == QColor(255, 255, 255, 255);
    EXPECT_GT(white, 100);
    EXPECT_EQ(QImage(b).size(), QImage(c).size()); // size 2 draws at 4
}

TEST(PhotoWatermark, FailureTexts)
{
    const QString dir = TestSupport::freshDir("pwfail");
    // Returns the message of the ToolError that apply throws, or an empty string if it succeeds.
    const auto stamp = [&](const QString& src, const QString& dst) {
        return TestSupport::toolErrorOf([&] { PhotoWatermark::apply(PhotoWatermark::Mark::makeText("x", 0.05), src, dst, WatermarkPosition::center, 1); });
    };
    EXPECT_EQ(stamp(dir + "/gone.jpg", dir + "/o1.jpg"), "Couldn't read gone.jpg.");
    TestSupport::writeFile(dir + "/garbage.jpg", "no picture here");
    EXPECT_EQ(stamp(dir + "/garbage.jpg", dir + "/o2.jpg"), "Couldn't read garbage.jpg.");
    // A PNG whose header is fine but whose pixel data is broken.
    const QString good = grey(dir + "/broken.png", { 64, 64 });
    QByteArray bytes = TestSupport::readFile(good);
    // indexOf gives -1 when the chunk name is missing; the check below stops the test before bytes
    // are overwritten from a wrong place.
    const int idat = int(bytes.indexOf("IDAT"));
    ASSERT_GT(idat, 0);
    // Starts after the four letters of the chunk name and spares the last 12 bytes, which are the
    // whole IEND chunk: length, name and checksum. The header before IDAT stays intact, so the
    // size can still be read and the failure comes from decoding.
    for (int i = idat + 4; i < bytes.size() - 12; ++i)
        bytes[i] = char(0x5A);
    TestSupport::writeFile(good, bytes);
    EXPECT_EQ(stamp(good, dir + "/o3.png"), "Couldn't decode broken.png.");
    const QString ok = grey(dir + "/ok.png", { 32, 32 });
    // The output's parent is a regular file, not a folder, so saving fails whatever the user's
    // permissions. The source itself is good, which leaves saving as the step that reports the
    // error.
    EXPECT_EQ(stamp(ok, dir + "/ok.png/o4.png"), "Couldn't save o4.png.");
}
