#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/analysis/Upscaler.h"
#include "Engine/image/ImageFormat.h"
#include "Engine/jobs/UpscalerJob.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace ImageTest;
using TestSupport::filesIn;
using TestSupport::toolErrorOf;

namespace {

// A PNG that is all header: its size is readable, it has no pixels to decode.
QString headerOnlyPng(const QString& path, QSize size)
{
    const auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xffffffffu;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    const auto be = [](quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    const auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return be(quint32(data.size())) + type + data + be(crc(type + data));
    };
    const QByteArray header = be(quint32(size.width())) + be(quint32(size.height())) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return TestSupport::writeFile(
        path, QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", {}) + chunk("IEND", {}));
}

} // namespace

// The worked sizes, the output type chosen by extension (unknown ones as PNG), and the
// result upright without metadata.
TEST(Upscaler, SizesFormatsAndOrientation)
{
    const QString dir = TestSupport::freshDir("upscale");
    struct Case {
        QSize stored;
        int orientation;
        double factor;
        QString ext;
        QSize expected;
        QString written;
    } cases[] = {
        {{1001, 1001}, 1, 1.5, "jpg", {1502, 1502}, "jpeg"}, {{60, 40}, 1, 2, "png", {120, 80}, "png"},
        {{60, 40}, 6, 2, "tiff", {80, 120}, "tiff"}, // turned a quarter by its tag: upright
        {{30, 20}, 1, 3, "heic", {90, 60}, "heic"},          {{30, 20}, 1, 4, "weird", {120, 80}, "png"},
    };
    for (const Case& c : cases) {
        const QString tag
            = QString("%1x%2-%3-%4.").arg(c.stored.width()).arg(c.stored.height()).arg(c.orientation).arg(c.factor);
        const QString photo = makePicture(dir + "/" + tag + "jpg", c.stored);
        addExif(photo, c.orientation);
        const QString out = dir + "/" + tag + "out." + c.ext;
        ASSERT_EQ(toolErrorOf([&] { Upscaler::upscale(photo, out, c.factor, 0.3, 0.5); }), "") << out.toStdString();
        EXPECT_EQ(sniffFormat(out), c.written) << out.toStdString();
        const QImage result = load(out);
        EXPECT_EQ(result.size(), c.expected) << out.toStdString();
        // The red mark of the stored top-left corner lands where the tag says.
        const QPoint mark = c.orientation == 6 ? QPoint(result.width() - 3, 2) : QPoint(2, 2);
        EXPECT_TRUE(near(result.pixelColor(mark), QColor(255, 0, 0), 60)) << out.toStdString();
        EXPECT_TRUE(QStringList({"", "1"}).contains(exifValue(out, "Exif.Image.Orientation"))) << out.toStdString();
        EXPECT_EQ(exifValue(out, "Exif.GPSInfo.GPSLatitude"), "") << out.toStdString();
    }
}

// The limit is checked from the header: 4000 × 3000 at 4× is refused without decoding
// (the file has no pixels), at 3× it passes the check and only then fails to decode.
TEST(Upscaler, TooLargeIsRefusedBeforeDecoding)
{
    const QString dir = TestSupport::freshDir("large");
    const QString photo = headerOnlyPng(dir + "/huge.png", {4000, 3000});
    const QString out = TestSupport::freshDir("large-out");
    EXPECT_EQ(toolErrorOf([&] { Upscaler::upscale(photo, out + "/a.jpg", 4, 0.3, 0.5); }),
              "huge.png would be 16000 \u00d7 12000, which is too large. Choose a smaller scale.");
    EXPECT_EQ(toolErrorOf([&] { Upscaler::upscale(photo, out + "/b.jpg", 3, 0.3, 0.5); }), "Couldn't decode huge.png.");
    EXPECT_EQ(filesIn(out), QStringList());
}

// A source already past the decoder's 200-megapixel budget gets the size it would make,
// not the decoder's limit: the scale is what the user can change.
TEST(Upscaler, TooLargeIsSaidBeforeTheDecoderLimit)
{
    const QString dir = TestSupport::freshDir("larger");
    const QString photo = headerOnlyPng(dir + "/pano.png", {20000, 12000});
    const QString out = TestSupport::freshDir("larger-out");
    EXPECT_EQ(toolErrorOf([&] { Upscaler::upscale(photo, out + "/a.png", 1.5, 0.3, 0.5); }),
              "pano.png would be 30000 \u00d7 18000, which is too large. Choose a smaller scale.");
    EXPECT_EQ(filesIn(out), QStringList());
}

// Factors that are not finite and positive, or too large for the sizes, are refused with
// a message and write nothing.
TEST(Upscaler, UnusableFactorsAreRefused)
{
    const QString dir = TestSupport::freshDir("factors");
    const QString photo = makePicture(dir + "/p.png", {20, 10});
    const QString out = TestSupport::freshDir("factors-out");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double factor;
        QString text;
    } cases[] = {
        {nan, "Can't scale p.png by nan. Choose a scale from 1.5\u00d7 to 4\u00d7."},
        {inf, "Can't scale p.png by inf. Choose a scale from 1.5\u00d7 to 4\u00d7."},
        {0, "Can't scale p.png by 0. Choose a scale from 1.5\u00d7 to 4\u00d7."},
        {-2, "Can't scale p.png by -2. Choose a scale from 1.5\u00d7 to 4\u00d7."},
        {0.001, "Can't scale p.png by 0.001. Choose a scale from 1.5\u00d7 to 4\u00d7."},
        {1e300, "Can't scale p.png by 1e+300. Choose a scale from 1.5\u00d7 to 4\u00d7."},
        {1e9, "p.png would be 20000000000 \u00d7 10000000000, which is too large. Choose a smaller scale."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolErrorOf([&] { Upscaler::upscale(photo, out + "/o.png", c.factor, 0, 0); }), c.text);
    EXPECT_EQ(filesIn(out), QStringList());
}

// Edge pixels are read as repeated, not as black or transparent: a flat picture stays
// flat to its very border through noise reduction, resampling and sharpening.
TEST(Upscaler, BordersAreNotDarkened)
{
    const QString dir = TestSupport::freshDir("borders");
    const QString photo = dir + "/flat.png";
    QImage flat(37, 23, QImage::Format_RGB32);
    flat.fill(QColor(230, 200, 170));
    ASSERT_TRUE(flat.save(photo));
    for (double sharpen : {0.0, 0.5, 1.0}) {
        const QString out = dir + QString("/flat-%1.png").arg(sharpen);
        ASSERT_EQ(toolErrorOf([&] { Upscaler::upscale(photo, out, 3, 1.0, sharpen); }), "");
        const QImage result = load(out);
        ASSERT_EQ(result.size(), QSize(111, 69));
        for (const QPoint p : {QPoint(0, 0), QPoint(110, 0), QPoint(0, 68), QPoint(110, 68), QPoint(55, 0), QPoint(0, 34)})
            EXPECT_TRUE(near(result.pixelColor(p), QColor(230, 200, 170), 1)) << p.x() << "," << p.y() << " at " << sharpen;
    }
}

// Outputs never replace a file; a format this computer can't encode says so; unreadable
// and undecodable photos name themselves; nothing is left behind.
TEST(Upscaler, FailuresLeaveNothing)
{
    const QString dir = TestSupport::freshDir("fail");
    const QString photo = makePicture(dir + "/p.png", {20, 10});
    const QString out = TestSupport::freshDir("fail-out");
    TestSupport::writeFile(out + "/taken.png", "keep me");
    // The enlargement takes the next free name.
    EXPECT_EQ(toolErrorOf([&] { Upscaler::upscale(photo, out + "/taken.png", 2, 0.3, 0.5); }), "");
    EXPECT_EQ(TestSupport::readFile(out + "/taken.png"), "keep me");
    ImageFormat::setHeicEncoderForTesting(false);
    EXPECT_EQ(toolErrorOf([&] { Upscaler::upscale(photo, out + "/o.heic", 2, 0.3, 0.5); }), "Can't write HEIC files.");
    ImageFormat::setHeicEncoderForTesting(std::nullopt);
    EXPECT_EQ(toolErrorOf([&] { Upscaler::upscale(dir + "/missing.png", out + "/m.png", 2, 0.3, 0.5); }),
              "Couldn't read missing.png.");
    TestSupport::writeFile(dir + "/text.jpg", "not a picture");
    EXPECT_EQ(toolErrorOf([&] { Upscaler::upscale(dir + "/text.jpg", out + "/t.png", 2, 0.3, 0.5); }),
              "Couldn't read text.jpg.");
    EXPECT_EQ(filesIn(out), (QStringList {"taken (1).png", "taken.png"}));
}

// Noise reduction is off at 0 and gentle by default: it smooths grain but keeps an edge.
TEST(Upscaler, NoiseReductionStrength)
{
    EXPECT_TRUE(Upscaler::denoiseFor(0).isOff());
    EXPECT_TRUE(Upscaler::denoiseFor(-1).isOff());
    EXPECT_TRUE(Upscaler::denoiseFor(std::numeric_limits<double>::quiet_NaN()).isOff());
    EXPECT_FALSE(Upscaler::denoiseFor(0.004).isOff());
    EXPECT_NEAR(Upscaler::denoiseFor(0.3).sigmaColor, 0.014 * 255 * 2.5, 1e-9);

    const QString dir = TestSupport::freshDir("grain");
    QImage grain(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int base = x < 32 ? 60 : 190;
            const int jitter = int((x * 7919 + y * 104729) % 11) - 5;
            grain.setPixel(x, y, qRgb(base + jitter, base + jitter, base + jitter));
        }
    ASSERT_TRUE(grain.save(dir + "/grain.png"));
    const auto spread = [](const QImage& image, int x0, int x1) {
        int lo = 255, hi = 0;
        for (int y = 8; y < image.height() - 8; ++y)
            for (int x = x0; x < x1; ++x) {
                lo = std::min(lo, qGray(image.pixel(x, y)));
                hi = std::max(hi, qGray(image.pixel(x, y)));
            }
        return hi - lo;
    };
    ASSERT_EQ(toolErrorOf([&] { Upscaler::upscale(dir + "/grain.png", dir + "/off.png", 2, 0, 0); }), "");
    ASSERT_EQ(toolErrorOf([&] { Upscaler::upscale(dir + "/grain.png", dir + "/on.png", 2, 0.3, 0); }), "");
    const QImage off = load(dir + "/off.png"), on = load(dir + "/on.png");
    EXPECT_LT(spread(on, 8, 56), spread(off, 8, 56));
    // The edge between the halves stays a step: dark left, light right.
    EXPECT_LT(qGray(on.pixel(56, 64)), 80);
    EXPECT_GT(qGray(on.pixel(72, 64)), 170);
}

// The job's names, labels and texts.
TEST(UpscalerJob, NamesLabelsAndTexts)
{
    using namespace UpscalerJob;
    EXPECT_EQ(factorLabel(1.5), "1.5x");
    EXPECT_EQ(factorLabel(2), "2x");
    EXPECT_EQ(factorLabel(4), "4x");
    EXPECT_EQ(factorTitle(3), "3\u00d7");
    EXPECT_EQ(strengthText(0), "Off");
    EXPECT_EQ(strengthText(0.004), "0%");
    EXPECT_EQ(strengthText(0.3), "30%");
    EXPECT_EQ(strengthText(std::numeric_limits<double>::quiet_NaN()), "\u2013");
    const struct {
        QString input;
        Format format;
        QString ext;
    } exts[] = {
        {"IMG_1.JPEG", Format::original, "jpg"}, {"IMG_2.TIF", Format::original, "tif"},
        {"a.heic", Format::original, "heic"},    {"a.gif", Format::original, "png"},
        {"a.bmp", Format::original, "png"},      {"a.CR2", Format::original, "png"},
        {"a.png", Format::jpeg, "jpg"},          {"a.jpg", Format::tiff, "tiff"},
    };
    for (const auto& e : exts)
        EXPECT_EQ(outputExtension(e.format, e.input), e.ext) << e.input.toStdString();
    EXPECT_EQ(title({1.5}, "/x/beach.jpg"), "Upscale beach.jpg 1.5x");

    const QString out = TestSupport::useFreshOutputFolder("up-names");
    const QList<JobPtr> jobs = batch(Settings {}, {"/x/IMG_1.JPEG", "/x/IMG_2.TIF", "/x/pic.gif"});
    QStringList names;
    for (const JobPtr& job : jobs)
        names << QFileInfo(job->output()).fileName();
    EXPECT_EQ(names, (QStringList {"IMG_1-2x.jpg", "IMG_2-2x.tif", "pic-2x.png"}));
    EXPECT_EQ(jobs.first()->title(), "Upscale IMG_1.JPEG 2x");
}
