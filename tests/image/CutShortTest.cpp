/*
 * Writes one noisy picture in each format of a list, keeps the first 60 % of the file's bytes and
 * expects the photo tools to refuse what is left with one sentence. The cut file goes straight
 * into the tool functions first, then in as the logo of two watermark jobs run by a queue. Both
 * routes share one output folder, which has to be empty at each check.
 */
#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/analysis/BackgroundRemoval.h"
#include "Engine/analysis/Upscaler.h"
#include "Engine/core/JobQueue.h"
#include "Engine/image/HeifCodec.h"
#include "Engine/image/ImageTools.h"
#include "Engine/image/PhotoWatermark.h"
#include "Engine/jobs/WatermarkJob.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>

using namespace ImageTest;
using TestSupport::filesIn;
using TestSupport::readFile;
using TestSupport::toolErrorOf;
using TestSupport::writeFile;

namespace {

// A grainy picture, so every format spends most of its bytes on pixels.
QImage grain(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), int(random.bounded(256)), y * 255 / size.height()));
    return image;
}

struct Format {
    QString ext;
    std::function<void(const QImage&, const QString&)> write;
};

QList<Format> formats()
{
    // The writer keeps its own copies of the arguments, since it runs after formats() has
    // returned; the format pointer stays valid because it points to a string literal. A failed
    // ASSERT leaves only the inner lambda, not the test.
    const auto qt = [](const char* format, bool progressive = false) {
        return [format, progressive](const QImage& image, const QString& path) {
            QImageWriter writer(path, format);
            writer.setQuality(90);
            writer.setProgressiveScanWrite(progressive);
            ASSERT_TRUE(writer.write(image)) << path.toStdString();
        };
    };
    const auto ours = [](ImageFormat format) {
        return [format](const QImage& image, const QString& path) {
            ASSERT_EQ(ImageTools::write(image, path, format, 0.9), ImageTools::WriteResult::ok) << path.toStdString();
        };
    };
    // The extension names the files, so the two JPEG kinds need different ones: whole.jpg is not
    // progressive, whole.jpeg is.
    QList<Format> list {
        {"jpg", qt("jpeg")},  {"jpeg", qt("jpeg", true)}, // progressive
        {"png", qt("png")},   {"gif", ours(ImageFormat::gif)},
        {"bmp", qt("bmp")},   {"tiff", qt("tiff")},
        {"webp", qt("webp")}, {"dng", [](const QImage& image, const QString& path) { writeDng(path, image); }},
    };
    // HEIC is covered only where an encoder is present; elsewhere the test runs without it.
    if (HeifCodec::canEncode())
        list.append({"heic", ours(ImageFormat::heic)});
    return list;
}

} // namespace

// A photo that stops part-way, in every format we read, through every tool that reads
// photos: each says so in one sentence, publishes nothing and leaves the file as it was.
TEST(CutShort, EveryFormatThroughEveryPhotoInput)
{
    const QString dir = TestSupport::freshDir("cut-in");
    const QString out = TestSupport::useFreshOutputFolder("cut-out");
    const QImage picture = grain({320, 240});
    const QString photo = makePicture(dir + "/photo.jpg", {320, 240});

    using Input = std::function<void(const QString&)>;
    // The lambdas take just the source path, so one list serves each format. They hold the output
    // folder by reference and must not outlive it.
    const QList<std::pair<QString, Input>> inputs {
        {"convert to JPEG", [&](const QString& s) { ImageTools::convert(s, out + "/a.jpg", ImageFormat::jpeg, 0, 0.85); }},
        {"convert to PNG", [&](const QString& s) { ImageTools::convert(s, out + "/a.png", ImageFormat::png, 0, 0.85); }},
        {"convert to TIFF", [&](const QString& s) { ImageTools::convert(s, out + "/a.tiff", ImageFormat::tiff, 0, 0.85); }},
        {"convert resized", [&](const QString& s) { ImageTools::convert(s, out + "/b.jpg", ImageFormat::jpeg, 100, 0.85); }},
        {"upscale", [&](const QString& s) { Upscaler::upscale(s, out + "/c.png", 2, 0.3, 0.5); }},
        {"cut out", [&](const QString& s) { ImageTools::removeBackground(s, out + "/d.png", false); }},
        {"stamp",
         [&](const QString& s) {
             PhotoWatermark::apply(PhotoWatermark::Mark::makeText("x", 0.05), s, out + "/e.png",
                                   WatermarkPosition::bottomRight, 0.8);
         }},
    };
    for (const Format& format : formats()) {
        const QString whole = dir + "/whole." + format.ext;
        format.write(picture, whole);
        const QByteArray bytes = readFile(whole);
        ASSERT_GT(bytes.size(), 1000) << format.ext.toStdString();
        // Multiplying before dividing keeps this in whole numbers: a file of 1001 bytes, the
        // smallest the check above lets through, keeps 600.
        const QString cut = writeFile(dir + "/cut." + format.ext, bytes.left(bytes.size() * 6 / 10));
        const QString sentence = "Couldn't decode cut." + format.ext + ": the file is cut short.";
        // The whole file is fine.
        EXPECT_EQ(toolErrorOf([&] { ImageTools::convert(whole, out + "/whole.png", ImageFormat::png, 0, 1); }), "")
            << format.ext.toStdString();
        // The checks below expect an empty folder, so the good result has to go first.
        QFile::remove(out + "/whole.png");
        for (const auto& [what, run] : inputs) {
            EXPECT_EQ(toolErrorOf([&] { run(cut); }), sentence) << format.ext.toStdString() << ", " << what.toStdString();
            EXPECT_EQ(filesIn(out), QStringList()) << format.ext.toStdString() << ", " << what.toStdString();
        }

        // As a logo: on a photo and, prepared as a PNG, on a video.
        WatermarkJob::Settings s;
        s.hardware = false;
        s.kind = WatermarkJob::Kind::logo;
        s.logoPath = cut;
        const QList<JobPtr> jobs = WatermarkJob::batch(s, {photo, TestSupport::sampleClip()});
        ASSERT_EQ(jobs.size(), 2);
        // A new queue for each format, so the wait concerns these two jobs alone.
        JobQueue queue;
        queue.append(jobs);
        queue.start();
        // Both conditions matter: with nothing pending, the last job may still be running.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.hasPending() && !queue.isRunning(); }, 60000));
        // Both jobs must name the logo, not the photo or the clip they work on.
        EXPECT_EQ(jobs[0]->status().message, sentence) << format.ext.toStdString();
        EXPECT_EQ(jobs[1]->status().message, sentence) << format.ext.toStdString();
        EXPECT_EQ(filesIn(out), QStringList()) << format.ext.toStdString();
        // Compared with the bytes first written, which shows whether a tool changed its input.
        EXPECT_EQ(readFile(cut), bytes.left(bytes.size() * 6 / 10));
    }
}
