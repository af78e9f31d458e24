#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/analysis/Upscaler.h"
#include "Engine/image/ImageSource.h"
#include "Engine/image/ImageTools.h"
#include "Engine/image/PhotoWatermark.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <gtest/gtest.h>

using namespace ImageTest;
using TestSupport::filesIn;
using TestSupport::toolErrorOf;

namespace {

// Four flat quadrants: red, green, blue and grey, as a scene the camera saw.
const QColor quadrants[4] = {QColor(200, 60, 50), QColor(60, 170, 80), QColor(50, 80, 190), QColor(128, 128, 128)};

QImage scene(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    p.fillRect(0, 0, w, h, quadrants[0]);
    p.fillRect(w, 0, size.width() - w, h, quadrants[1]);
    p.fillRect(0, h, w, size.height() - h, quadrants[2]);
    p.fillRect(w, h, size.width() - w, size.height() - h, quadrants[3]);
    return image;
}

// Each quadrant's centre in the developed picture matches the scene turned upright.
void expectUprightScene(const QImage& developed, const QImage& scenePicture, int orientation, const std::string& what)
{
    const QImage expected = ImageSource::applyOrientation(scenePicture, orientation);
    ASSERT_EQ(developed.size(), expected.size()) << what;
    for (const QPointF f : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        const QPoint at(int(f.x() * developed.width()), int(f.y() * developed.height()));
        const QColor got = developed.pixelColor(at), want = expected.pixelColor(at);
        EXPECT_TRUE(near(got, want, 8)) << what << " at " << at.x() << "," << at.y() << ": " << got.name().toStdString()
                                        << " instead of " << want.name().toStdString();
    }
}

} // namespace

// Bayer and linear DNGs develop at full size, in the colours of the scene (the white
// balance as shot undone), turned upright by their orientation tag.
TEST(CameraRaw, DngsDevelopUprightInTheirColours)
{
    const QString dir = TestSupport::freshDir("raw");
    const QImage picture = scene({96, 64});
    for (const bool mosaic : {true, false})
        for (const int orientation : {1, 3, 6, 8}) {
            const std::string what
                = (mosaic ? "mosaic" : "linear") + std::string(", orientation ") + std::to_string(orientation);
            DngOptions options;
            options.mosaic = mosaic;
            options.orientation = orientation;
            const QString raw
                = writeDng(dir + "/IMG_" + QString::number(orientation) + (mosaic ? "m" : "l") + ".DNG", picture, options);
            const ImageSource source(raw);
            const QSize upright = (orientation >= 5) ? picture.size().transposed() : picture.size();
            EXPECT_EQ(source.storedSize(), upright) << what;
            EXPECT_EQ(source.orientation(), 1) << what;
            const QString out = dir + "/out-" + QFileInfo(raw).completeBaseName() + ".png";
            ASSERT_EQ(toolErrorOf([&] { ImageTools::convert(raw, out, ImageFormat::png, 0, 0.85); }), "") << what;
            expectUprightScene(load(out), picture, orientation, what);
        }
}

// Through the Image Converter to JPEG (and TIFF) at full size, a RAW keeps its camera's
// EXIF, says it is upright, and carries none of the raw file's own layout or colour tags.
TEST(CameraRaw, ConvertedKeepsItsExif)
{
    const QString dir = TestSupport::freshDir("raw-exif");
    const QImage picture = scene({96, 64});
    DngOptions options;
    options.orientation = 6;
    const QString raw = writeDng(dir + "/IMG_0042.dng", picture, options);
    for (const ImageFormat format : {ImageFormat::jpeg, ImageFormat::tiff}) {
        const QString out = dir + "/IMG_0042." + format.ext();
        ASSERT_EQ(toolErrorOf([&] { ImageTools::convert(raw, out, format, 0, 0.9); }), "");
        EXPECT_EQ(sniffFormat(out), format.rawValue());
        EXPECT_EQ(exifValue(out, "Exif.Image.Make"), "Tarvel Test Optics");
        EXPECT_EQ(exifValue(out, "Exif.Image.Model"), "Bench Camera 1");
        EXPECT_EQ(exifValue(out, "Exif.Photo.DateTimeOriginal"), "2026:12:17 10:11:12");
        EXPECT_EQ(exifValue(out, "Exif.Photo.ISOSpeedRatings"), "200");
        EXPECT_EQ(exifValue(out, "Exif.Image.Orientation"), "1");
        EXPECT_EQ(exifValue(out, "Exif.Image.DNGVersion"), "");
        EXPECT_EQ(exifValue(out, "Exif.Image.ColorMatrix1"), "");
        expectUprightScene(load(out), picture, 6, format.rawValue().toStdString());
    }
    // Resized, it is upright and carries no metadata, like any photo.
    const QString small = dir + "/small.jpg";
    ASSERT_EQ(toolErrorOf([&] { ImageTools::convert(raw, small, ImageFormat::jpeg, 32, 0.9); }), "");
    EXPECT_EQ(load(small).size(), QSize(21, 32));
    EXPECT_EQ(exifValue(small, "Exif.Image.Model"), "");
}

// The other photo inputs take RAW through the same decoder: enlarged and stamped upright.
TEST(CameraRaw, UpscalerAndWatermarkTakeIt)
{
    const QString dir = TestSupport::freshDir("raw-tools");
    const QImage picture = scene({96, 64});
    DngOptions options;
    options.orientation = 8;
    const QString raw = writeDng(dir + "/IMG_7.ORF.dng", picture, options);
    ASSERT_EQ(toolErrorOf([&] { Upscaler::upscale(raw, dir + "/up.png", 2, 0, 0); }), "");
    const QImage large = load(dir + "/up.png");
    EXPECT_EQ(large.size(), QSize(128, 192));
    expectUprightScene(large.scaled(64, 96), picture, 8, "upscaled");
    ASSERT_EQ(toolErrorOf([&] {
                  PhotoWatermark::apply(PhotoWatermark::Mark::makeText("x", 0.05), raw, dir + "/stamped.png",
                                        WatermarkPosition::topLeft, 0.0);
              }),
              "");
    expectUprightScene(load(dir + "/stamped.png"), picture, 8, "stamped");
}

// A small RAW whose header claims 300 megapixels is refused from its header at once; the
// Upscaler names the size it would make.
TEST(CameraRaw, TheHeaderSizeIsCheckedBeforeDecoding)
{
    const QString dir = TestSupport::freshDir("raw-big");
    const QString out = TestSupport::freshDir("raw-big-out");
    DngOptions options;
    options.claimed = QSize(20000, 15000);
    const QString raw = writeDng(dir + "/big.dng", scene({64, 48}), options);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(toolErrorOf([&] { ImageTools::convert(raw, out + "/a.jpg", ImageFormat::jpeg, 0, 0.9); }),
              QString::fromUtf8(
                  "Couldn't decode big.dng: at 20000 \u00D7 15000 pixels it is larger than the 200-megapixel limit."));
    EXPECT_EQ(toolErrorOf([&] { Upscaler::upscale(raw, out + "/b.png", 2, 0.3, 0.5); }),
              QString::fromUtf8("big.dng would be 40000 \u00d7 30000, which is too large. Choose a smaller scale."));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(filesIn(out), QStringList());
}

// Sensor data that ends before the picture does, in a file whose header doesn't say so,
// is found by the RAW decoder itself: cut short, and nothing written.
TEST(CameraRaw, SensorDataThatRunsOutIsCutShort)
{
    const QString dir = TestSupport::freshDir("raw-short");
    const QString out = TestSupport::freshDir("raw-short-out");
    DngOptions options;
    options.missing = 96 * 20 * 2; // the last 20 rows
    const QString raw = writeDng(dir + "/short.dng", scene({96, 64}), options);
    EXPECT_EQ(toolErrorOf([&] { ImageTools::convert(raw, out + "/a.jpg", ImageFormat::jpeg, 0, 0.9); }),
              "Couldn't decode short.dng: the file is cut short.");
    EXPECT_EQ(toolErrorOf([&] { Upscaler::upscale(raw, out + "/b.png", 2, 0.3, 0.5); }),
              "Couldn't decode short.dng: the file is cut short.");
    EXPECT_EQ(filesIn(out), QStringList());
}
