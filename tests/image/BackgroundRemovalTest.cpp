#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/analysis/BackgroundRemoval.h"
#include "Engine/analysis/SubjectSegmenter.h"
#include "Engine/core/JobQueue.h"
#include "Engine/image/ImageSource.h"
#include "Engine/jobs/BackgroundRemoverJob.h"
#include "Engine/process/ModelFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstring>
#include <gtest/gtest.h>

using namespace ImageTest;
using TestSupport::filesIn;
using TestSupport::toolErrorOf;

namespace {

// Photos from OpenCV's sample data (see fixtures/README).
QString fixture(const QString& name, const QString& dir)
{
    const QString path = dir + "/" + name;
    EXPECT_TRUE(QFile::copy(QStringLiteral(TARVEL_TEST_SOURCE_DIR "/fixtures/") + name, path));
    return path;
}

class BackgroundRemoval : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ModelFiles::locate(SubjectSegmenter::modelFile))
            GTEST_FAIL() << "the segmentation model isn't installed (scripts/models.sh)";
        segmenter = SubjectSegmenter::shared();
        dir = TestSupport::freshDir("cutout");
    }
    std::shared_ptr<SubjectSegmenter> segmenter;
    QString dir;
};

// A network file as set-up writes it: the magic, the description's length, the description,
// then the weights from the next 64-byte boundary.
QByteArray networkFile(const QByteArray& description, const QByteArray& weights)
{
    QByteArray file("TARVNET1");
    const quint32 length = quint32(description.size());
    for (int i = 0; i < 4; ++i)
        file.append(char((length >> (8 * i)) & 0xff));
    file.append(4, '\0');
    file.append(description);
    file.append(int((64 - file.size() % 64) % 64), '\0');
    return file + weights;
}

} // namespace

// A footballer on a crowded pitch: the player is kept, the crowd and the grass go; the
// full frame is kept, and with the crop the picture is the box around him.
TEST_F(BackgroundRemoval, KeepsThePlayerAndDropsTheBackground)
{
    const QString photo = fixture("player.jpg", dir);
    const QString full = dir + "/full.png", cropped = dir + "/cropped.png";
    ASSERT_EQ(toolErrorOf([&] { ImageTools::removeBackground(*segmenter, photo, full, false); }), "");
    ASSERT_EQ(toolErrorOf([&] { ImageTools::removeBackground(*segmenter, photo, cropped, true); }), "");
    ASSERT_EQ(sniffFormat(full), "png");
    const QImage cut(full);
    ASSERT_EQ(cut.size(), QSize(440, 302));
    ASSERT_TRUE(cut.hasAlphaChannel());
    // His shirt, and the four corners (crowd above, grass below).
    EXPECT_EQ(qAlpha(cut.pixel(195, 120)), 255);
    for (const QPoint corner : {QPoint(0, 0), QPoint(439, 0), QPoint(0, 301), QPoint(439, 301)})
        EXPECT_EQ(cut.pixel(corner), 0u) << corner.x() << "," << corner.y(); // no trace of the background's colour
    // Colours of kept pixels are the photo's.
    EXPECT_TRUE(near(cut.pixelColor(195, 120), load(photo).pixelColor(195, 120), 1));

    const QImage box(cropped);
    EXPECT_LT(box.width(), 400);
    EXPECT_LT(box.height(), 302);
    EXPECT_GT(box.width(), 250);
    // Every edge of the box touches the subject.
    const auto opaqueAlong = [&](bool column, int at) {
        for (int i = 0; i < (column ? box.height() : box.width()); ++i)
            if (qAlpha(column ? box.pixel(at, i) : box.pixel(i, at)) > 128)
                return true;
        return false;
    };
    EXPECT_TRUE(opaqueAlong(true, 0));
    EXPECT_TRUE(opaqueAlong(true, box.width() - 1));
    EXPECT_TRUE(opaqueAlong(false, 0));
    EXPECT_TRUE(opaqueAlong(false, box.height() - 1));
}

// Two people at opposite sides of a room: the crop encloses both, not the larger one.
TEST_F(BackgroundRemoval, CropEnclosesEverySubject)
{
    const QString photo = fixture("two-people.jpg", dir);
    const QString out = dir + "/both.png";
    ASSERT_EQ(toolErrorOf([&] { ImageTools::removeBackground(*segmenter, photo, out, true); }), "");
    const QImage box(out);
    // The left player stands near x = 20 of 320, the right one reaches the right edge.
    EXPECT_GT(box.width(), 270);
    const auto opaqueIn = [&](int x0, int x1) {
        for (int y = 0; y < box.height(); ++y)
            for (int x = x0; x < x1; ++x)
                if (qAlpha(box.pixel(x, y)) == 255)
                    return true;
        return false;
    };
    EXPECT_TRUE(opaqueIn(0, box.width() / 4));
    EXPECT_TRUE(opaqueIn(box.width() * 3 / 4, box.width()));
}

// A flat wall and pure noise hold no subject: the job says so and writes nothing.
TEST_F(BackgroundRemoval, FlatColourAndNoiseHaveNoSubject)
{
    QImage flat(400, 300, QImage::Format_RGB32);
    flat.fill(QColor(120, 140, 160));
    ASSERT_TRUE(flat.save(dir + "/flat.png"));
    QImage noise(400, 300, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000u);
    ASSERT_TRUE(noise.save(dir + "/noise.png"));
    const QString out = TestSupport::freshDir("nothing");
    EXPECT_EQ(toolErrorOf([&] { ImageTools::removeBackground(*segmenter, dir + "/flat.png", out + "/a.png", false); }),
              "No subject found in flat.png.");
    EXPECT_EQ(toolErrorOf([&] { ImageTools::removeBackground(*segmenter, dir + "/noise.png", out + "/b.png", true); }),
              "No subject found in noise.png.");
    EXPECT_EQ(filesIn(out), QStringList());
}

// The cut-out is upright and carries none of the photo's EXIF, GPS or orientation.
TEST_F(BackgroundRemoval, OutputCarriesNoMetadata)
{
    const QString photo = fixture("player.jpg", dir);
    addExif(photo, 6);
    ASSERT_EQ(exifValue(photo, "Exif.Image.Orientation"), "6");
    ASSERT_NE(exifValue(photo, "Exif.GPSInfo.GPSLatitude"), "");
    const QString out = dir + "/upright.png";
    ASSERT_EQ(toolErrorOf([&] { ImageTools::removeBackground(*segmenter, photo, out, false); }), "");
    EXPECT_EQ(QImage(out).size(), QSize(302, 440));
    for (const char* key : {"Exif.Image.Orientation", "Exif.GPSInfo.GPSLatitude", "Exif.Image.Model"})
        EXPECT_EQ(exifValue(out, key), "") << key;
    EXPECT_EQ(TestSupport::readFile(out).indexOf("Exif"), -1);
}

// Existing files are never replaced, and unreadable photos name themselves.
TEST_F(BackgroundRemoval, NothingReplacedNothingLeft)
{
    const QString photo = fixture("player.jpg", dir);
    const QString out = TestSupport::freshDir("keep");
    TestSupport::writeFile(out + "/taken.png", "mine");
    // The cut-out takes the next free name.
    EXPECT_EQ(toolErrorOf([&] { ImageTools::removeBackground(*segmenter, photo, out + "/taken.png", false); }), "");
    EXPECT_EQ(TestSupport::readFile(out + "/taken.png"), "mine");
    TestSupport::writeFile(dir + "/empty.jpg");
    EXPECT_EQ(toolErrorOf([&] { ImageTools::removeBackground(*segmenter, dir + "/empty.jpg", out + "/e.png", false); }),
              "Couldn't read empty.jpg.");
    EXPECT_EQ(filesIn(out), (QStringList {"taken (1).png", "taken.png"}));
}

// A batch loads the model once and keeps it while cut-outs are waiting; when the queue
// has none left the model is let go.
TEST_F(BackgroundRemoval, BatchKeepsTheModelWhileJobsWait)
{
    segmenter.reset();
    const QString out = TestSupport::useFreshOutputFolder("batch");
    const QString a = fixture("player.jpg", dir), b = fixture("two-people.jpg", dir);
    JobQueue queue;
    const QList<JobPtr> jobs = BackgroundRemoverJob::batch({}, {a, b});
    bool loadedBetween = false;
    QObject::connect(jobs.first().get(), &Job::statusChanged, [&] {
        if (jobs.first()->status().kind == Job::Status::Kind::done)
            loadedBetween = SubjectSegmenter::shared()->isLoaded();
    });
    queue.append(jobs);
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return jobs.last()->status().isFinished(); }, 240000));
    EXPECT_EQ(jobs.last()->status().kind, Job::Status::Kind::done) << jobs.last()->status().message.toStdString();
    EXPECT_TRUE(loadedBetween);
    EXPECT_FALSE(SubjectSegmenter::shared()->isLoaded());
    EXPECT_EQ(filesIn(out), (QStringList {"player-cutout.png", "two-people-cutout.png"}));
}

// Without the model the job fails with a message that says what to do.
TEST(BackgroundRemovalModel, MissingModelIsAClearJobMessage)
{
    const QString empty = TestSupport::freshDir("no-models");
    const QByteArray saved = qgetenv("TARVEL_MODELS_DIR");
    qputenv("TARVEL_MODELS_DIR", empty.toUtf8());
    TestSupport::useFreshOutputFolder("no-model-out");
    const QString photo = fixture("player.jpg", TestSupport::freshDir("m"));
    JobQueue queue;
    queue.append(BackgroundRemoverJob::batch({}, {photo}));
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return queue.jobs().first()->status().isFinished(); }));
    qputenv("TARVEL_MODELS_DIR", saved);
    EXPECT_EQ(queue.jobs().first()->status(),
              Job::Status::failed("The background removal model isn't installed. Run Tarvel's set-up again to install it."));
}

// The installed network is read by the app's own reader: a small network in that form cuts
// out a photo, and a damaged or foreign file, or one OpenCV can't run, is a clear message.
TEST(BackgroundRemovalModel, NetworkFileIsReadOrAClearJobMessage)
{
    // One 1 × 1 convolution of the colours and a sigmoid: with no weight and a bias of 10,
    // everything is subject.
    const QByteArray whole = R"({"input":{"name":"input","shape":[1,3,1024,1024]},"output":"output","layers":[)"
                             R"({"name":"mix","type":"Convolution","params":{"kernel_size":["i",1,1],"stride":["i",1,1],)"
                             R"("pad":["i",0,0,0,0],"num_output":["i",1],"bias_term":["i",1]},"inputs":["input"],)"
                             R"("blobs":[{"offset":0,"shape":[1,3,1,1]},{"offset":64,"shape":[1]}]},)"
                             R"({"name":"output","type":"Sigmoid","params":{},"inputs":["mix"],"blobs":[]}]})";
    QByteArray weights(68, '\0');
    const float bias = 10;
    std::memcpy(weights.data() + 64, &bias, sizeof bias);
    const QString loadFailure = "The background removal model couldn't be loaded. Run Tarvel's set-up again to install it.";
    const QString runFailure = "The background removal model couldn't analyse this photo.";
    const struct {
        const char* name;
        QByteArray file;
        QString message; // empty: done
    } cases[] = {
        {"whole", networkFile(whole, weights), {}},
        {"another format", QByteArray("\x08\x07\x12\x07pytorch").repeated(20), loadFailure},
        {"cut short", networkFile(whole, weights).chopped(8), loadFailure},
        {"damaged description", networkFile(QByteArray(whole).replace("]}]}", "]}]"), weights), loadFailure},
        {"description longer than the file", networkFile(whole, weights).left(40), loadFailure},
        {"weights outside the file", networkFile(QByteArray(whole).replace("\"offset\":64", "\"offset\":4096"), weights),
         loadFailure},
        {"a layer OpenCV doesn't know", networkFile(QByteArray(whole).replace("Sigmoid", "NoSuchLayer"), weights),
         loadFailure},
        {"a layer reading one after it", networkFile(QByteArray(whole).replace("[\"mix\"]", "[\"later\"]"), weights),
         loadFailure},
        {"a result of the wrong size", networkFile(QByteArray(whole).replace("\"stride\":[\"i\",1,1]", "\"stride\":[\"i\",2,2]"), weights),
         runFailure},
    };
    const QByteArray saved = qgetenv("TARVEL_MODELS_DIR");
    const QString photo = fixture("player.jpg", TestSupport::freshDir("net-photo"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString models = TestSupport::freshDir("net-models");
        QFile file(models + "/" + SubjectSegmenter::modelFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.file);
        file.close();
        qputenv("TARVEL_MODELS_DIR", models.toUtf8());
        const QString out = TestSupport::useFreshOutputFolder("net-out");
        JobQueue queue;
        queue.append(BackgroundRemoverJob::batch({}, {photo}));
        queue.start();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return queue.jobs().first()->status().isFinished(); }, 60000));
        if (c.message.isEmpty()) {
            EXPECT_EQ(queue.jobs().first()->status().kind, Job::Status::Kind::done)
                << queue.jobs().first()->status().message.toStdString();
            const QImage cut(out + "/player-cutout.png");
            ASSERT_EQ(cut.size(), QSize(440, 302));
            EXPECT_EQ(qAlpha(cut.pixel(0, 0)), 255);
            EXPECT_EQ(qAlpha(cut.pixel(439, 301)), 255);
        } else {
            EXPECT_EQ(queue.jobs().first()->status(), Job::Status::failed(c.message));
            EXPECT_EQ(filesIn(out), QStringList());
        }
    }
    qputenv("TARVEL_MODELS_DIR", saved);
}

// The same photo as a camera RAW file (a Bayer DNG shot sideways) is cut out upright: the
// player kept, the corners gone.
TEST_F(BackgroundRemoval, CameraRawIsCutOutUpright)
{
    const QImage photo = load(fixture("player.jpg", dir));
    DngOptions options;
    options.orientation = 8;
    const QString raw = writeDng(dir + "/player.dng", ImageSource::applyOrientation(photo, 6), options);
    const QString out = dir + "/raw.png";
    ASSERT_EQ(toolErrorOf([&] { ImageTools::removeBackground(*segmenter, raw, out, false); }), "");
    const QImage cut(out);
    ASSERT_EQ(cut.size(), QSize(440, 302));
    EXPECT_EQ(qAlpha(cut.pixel(195, 120)), 255);
    EXPECT_TRUE(near(cut.pixelColor(195, 120), photo.pixelColor(195, 120), 24));
    for (const QPoint corner : {QPoint(0, 0), QPoint(439, 0), QPoint(0, 301), QPoint(439, 301)})
        EXPECT_EQ(qAlpha(cut.pixel(corner)), 0) << corner.x() << "," << corner.y();
}
