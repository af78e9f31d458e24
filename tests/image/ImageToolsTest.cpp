/*
 * Builds small pictures at test time, sends them through ImageTools::convert or GifWriter, and
 * reads the results back from disk or memory. The container is judged by sniffFormat, upright
 * pixels by load, stored pixels by QImageReader and metadata by exifValue. The two numbers that
 * end a convert call are the cap on the longer side, where 0 means full size, and the quality.
 * Colours that pass through a lossy codec are compared with a tolerance, while PNG and
 * small-palette GIF results are compared exactly. The HEIC encoder override is state shared by the
 * whole process, so the test that sets it must also clear it.
 */
#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/image/GifWriter.h"
#include "Engine/image/ImageFormat.h"
#include "Engine/image/ImageTools.h"
#include "Engine/image/PhotoWatermark.h"
#include "Engine/core/ToolError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace ImageTest;

using TestSupport::filesIn;

// The lists below are compared in order, so moving a format within allCases fails here as surely
// as renaming one.
TEST(ImageFormat, CasesRawValuesAndExtensions)
{
    QStringList raws, exts, lossy;
    for (const ImageFormat& f : ImageFormat::allCases()) {
        raws << f.rawValue();
        exts << f.ext();
        if (f.isLossy())
            lossy << f.rawValue();
        // fromRawValue returns an optional, and an empty one never equals a format, so this also
        // proves that the lookup succeeded.
        EXPECT_EQ(ImageFormat::fromRawValue(f.rawValue()), f);
    }
    EXPECT_EQ(raws, (QStringList { "jpeg", "png", "heic", "tiff", "gif", "bmp" }));
    // Only JPEG has an extension that differs from its raw value: "jpg" against "jpeg".
    EXPECT_EQ(exts, (QStringList { "jpg", "png", "heic", "tiff", "gif", "bmp" }));
    EXPECT_EQ(lossy, (QStringList { "jpeg", "heic" }));
    // The lookup is exact: neither another letter case nor the file extension stands in for the
    // raw value.
    EXPECT_FALSE(ImageFormat::fromRawValue("JPEG").has_value());
    EXPECT_FALSE(ImageFormat::fromRawValue("jpg").has_value());
    // This machine's libheif has the x265 encoder, so HEIC is offered for writing.
    EXPECT_TRUE(ImageFormat(ImageFormat::heic).canWrite());
}

// Every source format to every output format: right container, right size.
TEST(ImageTools, ConvertsBetweenAllSixFormats)
{
    const QString dir = TestSupport::freshDir("formats");
    const QString seed = makePicture(dir + "/seed.png", { 96, 64 });
    QStringList sources;
    // The sources are made by convert itself from one PNG, so a writer that yields the wrong
    // container stops the test here, before it can confuse the 36 conversions below.
    for (const ImageFormat& f : ImageFormat::allCases()) {
        const QString path = dir + "/source." + f.ext();
        ImageTools::convert(seed, path, f, 0, 0.9);
        ASSERT_EQ(sniffFormat(path), f.rawValue());
        sources << path;
    }
    for (const QString& source : sources) {
        for (const ImageFormat& f : ImageFormat::allCases()) {
            // The name holds both formats, such as jpg-to.gif. It has to be unique because convert
            // takes the next free name when a file exists, and the checks would then read the
            // older file.
            const QString out = dir + "/" + QFileInfo(source).suffix() + "-to." + f.ext();
            ASSERT_NO_THROW(ImageTools::convert(source, out, f, 0, 0.9)) << out.toStdString();
            EXPECT_EQ(sniffFormat(out), f.rawValue()) << out.toStdString();
            // A wrong size ends the test at once, so the pixel positions sampled below are known
            // to lie inside the picture.
            const QImage image = load(out);
            ASSERT_EQ(image.size(), QSize(96, 64)) << out.toStdString();
            // The red corner and the blue field survive every codec.
            EXPECT_TRUE(near(image.pixelColor(2, 2), QColor(255, 0, 0), 40)) << out.toStdString();
            EXPECT_TRUE(near(image.pixelColor(60, 40), QColor(40, 90, 200), 40)) << out.toStdString();
        }
    }
    // Resizing: the longer side is capped and the aspect ratio kept.
    const QString big = makePicture(dir + "/big.jpg", { 600, 400 });
    // 600 × 400 capped at 150 is a quarter of the size on both sides, which gives 150 × 100.
    for (const ImageFormat& f : ImageFormat::allCases()) {
        const QString out = dir + "/big-small." + f.ext();
        ImageTools::convert(big, out, f, 150, 0.8);
        EXPECT_EQ(load(out).size(), QSize(150, 100)) << out.toStdString();
    }
}

// Odd and tiny sizes survive every encoder (HEVC works in even blocks).
TEST(ImageTools, OddAndTinySizes)
{
    const QString dir = TestSupport::freshDir("odd");
    // One size odd on both sides, one of a single pixel and one extremely narrow. The exact size
    // must come back: padding left in the picture, such as 34 × 22 for the first, would fail.
    for (const QSize size : { QSize(33, 21), QSize(1, 1), QSize(3, 1000) }) {
        const QString seed = makePicture(dir + QString("/seed-%1x%2.png").arg(size.width()).arg(size.height()), size);
        for (const ImageFormat& f : ImageFormat::allCases()) {
            const QString out = dir + QString("/odd-%1x%2.").arg(size.width()).arg(size.height()) + f.ext();
            ASSERT_NO_THROW(ImageTools::convert(seed, out, f, 0, 0.9)) << out.toStdString();
            EXPECT_EQ(load(out).size(), size) << out.toStdString();
        }
    }
}

// Full size keeps EXIF, GPS and the orientation (as pixels for formats without the tag);
// a resize turns the pixels upright and drops the metadata.
TEST(ImageTools, MetadataKeptAtFullSizeAndDroppedWhenResizing)
{
    const QString dir = TestSupport::freshDir("meta");
    // Stored sideways: 80 × 48 with the red mark top-left; orientation 6 turns it upright.
    const QString source = makePicture(dir + "/phone.jpg", { 80, 48 });
    // The tag is written into the finished JPEG and the pixels stay as they are, so from here on
    // the stored and the upright picture differ. The next check makes sure the tag really arrived,
    // since without it the cases below would prove nothing.
    addExif(source, 6);
    ASSERT_EQ(exifValue(source, "Exif.Image.Orientation"), "6");

    struct Case {
        ImageFormat format;
        QSize storedSize;     // what the file holds
        QString orientation;  // its tag ("" none)
        bool gps;
    };
    // There are two ways to keep the turn: leave the pixels at 80 × 48 with tag 6, or give a 48 ×
    // 80 picture whose tag is 1 or absent. Doing both would turn the picture twice, which is why
    // size and tag are checked together.
    const QList<Case> cases {
        { ImageFormat::jpeg, { 80, 48 }, "6", true },
        { ImageFormat::tiff, { 80, 48 }, "6", true },
        { ImageFormat::heic, { 48, 80 }, "1", true }, // turned by the container's transform
        { ImageFormat::png, { 48, 80 }, "1", true },  // turned pixels, tag reset
        { ImageFormat::gif, { 48, 80 }, "", false },
        { ImageFormat::bmp, { 48, 80 }, "", false },
    };
    for (const Case& c : cases) {
        const QString out = dir + "/full." + c.format.ext();
        ImageTools::convert(source, out, c.format, 0, 0.9);
        const QImage upright = load(out);
        // Orientation 6 is a quarter turn clockwise, so stored (x, y) lands at (47 - y, x). The
        // stored corner pixel (2, 2) becomes (45, 2), the one sampled next.
        EXPECT_EQ(upright.size(), QSize(48, 80)) << out.toStdString();
        // Upright, the stored top-left corner is the top-right one.
        EXPECT_TRUE(near(upright.pixelColor(45, 2), QColor(255, 0, 0), 50)) << out.toStdString();
        EXPECT_TRUE(near(upright.pixelColor(2, 2), QColor(40, 90, 200), 50)) << out.toStdString();
        // Here the size is the one in the file, before any orientation tag is applied: 80 × 48 for
        // JPEG and TIFF, 48 × 80 for PNG, GIF and BMP. HEIC is left out because its turn is held
        // by the container.
        if (c.format != ImageFormat::heic) {
            QImageReader raw(out);
            raw.setAutoTransform(false);
            EXPECT_EQ(raw.size(), c.storedSize) << out.toStdString();
        }
        EXPECT_EQ(exifValue(out, "Exif.Image.Orientation"), c.orientation) << out.toStdString();
        EXPECT_EQ(!exifValue(out, "Exif.GPSInfo.GPSLatitude").isEmpty(), c.gps) << out.toStdString();
        if (c.gps)
            EXPECT_EQ(exifValue(out, "Exif.Image.Model"), "Test Camera");

        const QString small = dir + "/small." + c.format.ext();
        // The cap applies to the upright picture: 48 × 80 with its longer side held to 40 is
        // halved to 24 × 40. The red corner stays at the top right, where (22, 1) samples it.
        ImageTools::convert(source, small, c.format, 40, 0.9);
        const QImage smallImage = load(small);
        EXPECT_EQ(smallImage.size(), QSize(24, 40)) << small.toStdString();
        EXPECT_TRUE(near(smallImage.pixelColor(22, 1), QColor(255, 0, 0), 60)) << small.toStdString();
        // Upright pixels: no turn recorded (a TIFF always names its orientation, 1).
        EXPECT_TRUE(QStringList({ "", "1" }).contains(exifValue(small, "Exif.Image.Orientation"))) << small.toStdString();
        EXPECT_EQ(exifValue(small, "Exif.GPSInfo.GPSLatitude"), "") << small.toStdString();
    }
}

// All eight EXIF orientations turn the pixels the way Qt's own reader does.
TEST(ImageTools, EveryOrientationComesOutUpright)
{
    const QString dir = TestSupport::freshDir("orient");
    // Orientations 1 to 4 keep the size at 40 × 24, while 5 to 8 swap the sides to 24 × 40. The
    // comparison with Qt's result covers the size as well as the pixels.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QString source = makePicture(dir + QString("/o%1.jpg").arg(orientation), { 40, 24 });
        addExif(source, orientation);
        QImageReader reference(source);
        reference.setAutoTransform(true);
        const QImage want = reference.read().convertToFormat(QImage::Format_RGB32);
        const QString out = dir + QString("/o%1.png").arg(orientation);
        // A cap other than 0 asks for upright pixels, and 500 is well above the longer side of 40,
        // so the picture must keep its own size and not be enlarged. PNG is lossless, which allows
        // an exact comparison.
        ImageTools::convert(source, out, ImageFormat::png, 500, 1.0);
        // Images in different pixel formats never compare equal in Qt, so both sides are brought
        // to RGB32 first.
        const QImage got = QImage(out).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(got, want) << "orientation " << orientation;
    }
}

// PNG to PNG at full size must not touch the alpha channel: fully clear pixels stay at 0 and
// half-clear ones keep their exact value.
TEST(ImageTools, LogoPreparationKeepsSizeAndAlpha)
{
    const QString dir = TestSupport::freshDir("logo");
    QImage logo(123, 45, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    // The block covers columns 20 to 99 and rows 10 to 29, so (50, 20) below samples the inside
    // and (5, 5) the clear surround.
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 100; ++x)
            logo.setPixelColor(x, y, QColor(255, 200, 0, 180));
    ASSERT_TRUE(logo.save(dir + "/logo.png"));
    const QString out = dir + "/mark.png";
    ImageTools::convert(dir + "/logo.png", out, ImageFormat::png, 0, 1.0);
    const QImage back(out);
    EXPECT_EQ(back.size(), QSize(123, 45));
    EXPECT_TRUE(back.hasAlphaChannel());
    EXPECT_EQ(back.pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(back.pixelColor(50, 20).alpha(), 180);
}

TEST(ImageTools, FailuresNameTheFileAndLeaveNothingBehind)
{
    const QString dir = TestSupport::freshDir("fail");
    const QString good = makePicture(dir + "/good.png", { 20, 20 });
    TestSupport::writeFile(dir + "/notes.jpg");
    TestSupport::writeFile(dir + "/text.png", "this is not a picture at all");
    // The results get a folder of their own, so that the listings below show only what convert
    // left there and not the sources.
    const QString out = TestSupport::freshDir("fail-out");
    // Gives the text of the ToolError that convert raised, or "" when it succeeded.
    const auto convert = [&](const QString& src, const QString& dst) {
        return TestSupport::toolErrorOf([&] { ImageTools::convert(src, dst, ImageFormat::jpeg, 0, 0.8); });
    };
    // A path that can't be opened as a file, whether missing or a folder, is a read failure. A
    // file that is there but holds no picture is a decode failure. Both messages carry the bare
    // file name without its folder.
    EXPECT_EQ(convert(dir + "/missing.png", out + "/a.jpg"), "Couldn't read missing.png.");
    EXPECT_EQ(convert(dir, out + "/a.jpg"), "Couldn't read " + QFileInfo(dir).fileName() + ".");
    EXPECT_EQ(convert(dir + "/notes.jpg", out + "/a.jpg"), "Couldn't decode notes.jpg.");
    EXPECT_EQ(convert(dir + "/text.png", out + "/a.jpg"), "Couldn't decode text.png.");
    EXPECT_TRUE(filesIn(out).isEmpty());

    // An existing file is never replaced: the picture takes the next free name, and no
    // partial file stays.
    TestSupport::writeFile(out + "/taken.jpg", "keep me");
    EXPECT_EQ(convert(good, out + "/taken.jpg"), "");
    EXPECT_EQ(TestSupport::readFile(out + "/taken.jpg"), "keep me");
    EXPECT_EQ(filesIn(out), (QStringList { "taken (1).jpg", "taken.jpg" }));

    // A folder that can't be made (a file holds its name): a save failure, nothing written.
    EXPECT_EQ(convert(good, out + "/taken.jpg/x.jpg"), "Couldn't save x.jpg.");
    EXPECT_EQ(filesIn(out), (QStringList { "taken (1).jpg", "taken.jpg" }));
}

// Without a HEIC encoder the format says so plainly and nothing is written.
TEST(ImageTools, NoHeicEncoderMeansAClearRefusal)
{
    const QString dir = TestSupport::freshDir("noheic");
    const QString source = makePicture(dir + "/p.png", { 20, 20 });
    // The override outlives this test until it is cleared. The checks that follow are EXPECT and
    // not ASSERT, so one that fails still goes on to the reset.
    ImageFormat::setHeicEncoderForTesting(false);
    EXPECT_FALSE(ImageFormat(ImageFormat::heic).canWrite());
    EXPECT_EQ(TestSupport::toolErrorOf([&] { ImageTools::convert(source, dir + "/p.heic", ImageFormat::heic, 0, 0.8); }),
              "This computer can't write heic.");
    EXPECT_EQ(TestSupport::toolErrorOf([&] { PhotoWatermark::apply(PhotoWatermark::Mark::makeText("x", 0.1), source, dir + "/p-w.heic",
                                                  WatermarkPosition::center, 1); }),
              "Can't write HEIC files.");
    // Clears the override. Left at false, it would make later tests that write HEIC in the same
    // process fail.
    ImageFormat::setHeicEncoderForTesting(std::nullopt);
    EXPECT_EQ(filesIn(dir), QStringList { "p.png" });
}

// Five colours and one transparent entry fit easily in a GIF palette, so nothing needs to be
// approximated and every opaque pixel must match exactly.
TEST(GifWriter, ExactColoursRoundTripPixelForPixel)
{
    QImage image(70, 33, QImage::Format_ARGB32);
    const QList<QRgb> colours { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(12, 34, 56), qRgb(250, 250, 250) };
    // Blocks of 7 × 5 pixels step diagonally through six values, and the value 5 means
    // transparent. At (7, 5) the sum is 1 + 1 = 2, which is blue; at (35, 0) it is 5, which is
    // clear.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x / 7 + y / 5) % 6 == 5 ? qRgba(0, 0, 0, 0) : colours[(x / 7 + y / 5) % 6]);
    const QByteArray gif = GifWriter::encode(image);
    QImage back;
    ASSERT_TRUE(back.loadFromData(gif, "GIF"));
    ASSERT_EQ(back.size(), image.size());
    back = back.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A transparent GIF pixel has no colour of its own worth comparing, so only its alpha
            // is checked.
            const QRgb want = image.pixel(x, y);
            const QRgb got = back.pixel(x, y);
            if (qAlpha(want) == 0)
                ASSERT_EQ(qAlpha(got), 0) << x << "," << y;
            else
                ASSERT_EQ(got, want) << x << "," << y;
        }
}

// Many colours: a 256-colour median-cut palette, and long LZW runs past table resets.
TEST(GifWriter, PhotoLikePicturesQuantiseCloselyAndDecodeEverywhere)
{
    QImage image(640, 400, QImage::Format_RGB32);
    // The fixed seed gives the same noise, and so the same picture, on every run.
    QRandomGenerator rng(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The noise runs from -4 to 4. Without the clamp, 255 + 4 = 259 at the right edge
            // would wrap to 3 in qRgb and leave dark specks among the bright red.
            const int noise = int(rng.bounded(9)) - 4;
            image.setPixel(x, y, qRgb(std::clamp(x * 255 / 639 + noise, 0, 255), std::clamp(y * 255 / 399 + noise, 0, 255),
                                      std::clamp(128 + noise * 3, 0, 255)));
        }
    EXPECT_EQ(GifWriter::palette(image).size(), 256);
    const QString dir = TestSupport::freshDir("gif");
    const QString path = dir + "/photo.gif";
    {
        // The inner block closes the file, so all bytes are written out before the picture is read
        // back.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(GifWriter::encode(image));
    }
    QImage back(path);
    ASSERT_EQ(back.size(), image.size());
    double error = 0;
    // Every third pixel in each direction is enough for an average and keeps the test quick.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            const QColor a = image.pixelColor(x, y), b = back.pixelColor(x, y);
            error += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    // The average difference per channel. The divisor is a close estimate: 640/3 × 400/3 is about
    // 28444 samples, against the 214 × 134 = 28676 really taken.
    error /= (image.width() / 3.0) * (image.height() / 3.0) * 3;
    EXPECT_LT(error, 8.0);
    // ffmpeg's GIF decoder agrees on the size.
    EXPECT_EQ(TestSupport::probeEntry(path, "stream=width,height", "v:0").simplified(), "640 400");
}

// Only the first frame of an animated GIF is read.
TEST(ImageTools, AnimatedGifGivesItsFirstFrame)
{
    // Each clip lasts half a second at 2 frames a second, which is one frame: red first, then
    // blue. The count is checked next, because a GIF with one frame would pass without testing
    // anything.
    const QString gif = TestSupport::makeMedia("two frames.gif",
        { "-f", "lavfi", "-i", "color=c=red:s=32x24:r=2:d=0.5[a];color=c=blue:s=32x24:r=2:d=0.5[b];[a][b]concat=n=2[out0]" });
    ASSERT_EQ(QImageReader(gif).imageCount(), 2);
    const QString out = TestSupport::freshDir("anim") + "/first.png";
    ImageTools::convert(gif, out, ImageFormat::png, 0, 1.0);
    const QImage first(out);
    EXPECT_EQ(first.size(), QSize(32, 24));
    EXPECT_TRUE(near(first.pixelColor(16, 12), QColor(255, 0, 0), 20)) << first.pixelColor(16, 12).name().toStdString();
}

// Transparency: kept by the formats that hold it, flattened onto white by JPEG and BMP.
TEST(ImageTools, TransparencyKeptOrFlattenedOntoWhite)
{
    const QString dir = TestSupport::freshDir("alpha");
    QImage logo(40, 20, QImage::Format_ARGB32);
    // Qt::transparent is black with alpha 0, so an encoder that merely dropped the alpha would
    // show black here and fail the check for white.
    logo.fill(Qt::transparent);
    // The right half is fully opaque and the left half fully clear. With no values in between,
    // GIF, whose pixels are either clear or not, can hold the picture too.
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            logo.setPixelColor(x, y, QColor(200, 30, 30));
    ASSERT_TRUE(logo.save(dir + "/logo.png"));
    for (const ImageFormat& f : ImageFormat::allCases()) {
        const QString out = dir + "/out." + f.ext();
        ImageTools::convert(dir + "/logo.png", out, f, 0, 0.95);
        const QImage back = load(out).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(back.size(), QSize(40, 20)) << out.toStdString();
        EXPECT_TRUE(near(back.pixelColor(30, 10), QColor(200, 30, 30), 30)) << out.toStdString();
        // Sampled in the clear half, far from the edge at column 20, so that JPEG's blurring of
        // the edge doesn't reach it.
        const QColor clear = back.pixelColor(5, 10);
        if (f == ImageFormat::jpeg || f == ImageFormat::bmp)
            EXPECT_TRUE(near(clear, Qt::white, 8)) << out.toStdString() << " " << clear.name(QColor::HexArgb).toStdString();
        else
            EXPECT_EQ(clear.alpha(), 0) << out.toStdString();
    }
}
