#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/analysis/SubjectSegmenter.h"
#include "Engine/core/JobQueue.h"
#include "Engine/jobs/BackgroundRemoverJob.h"
#include "Engine/jobs/ImageConverterJob.h"
#include "Engine/jobs/SceneExportJob.h"
#include "Engine/jobs/UpscalerJob.h"
#include "Engine/jobs/WatermarkJob.h"
#include "Engine/process/ModelFiles.h"

#include <QElapsedTimer>
#include <algorithm>
#include <iostream>
#include <gtest/gtest.h>

using Kind = Job::Status::Kind;
using TestSupport::filesIn;

namespace {

// A 12-megapixel photo as a camera gives it: the footballer fixture enlarged, with grain.
QString twelveMegapixelPhoto()
{
    static const QString path
        = TestSupport::makeMedia("player-12mp.jpg",
                                 {"-i", QStringLiteral(TARVEL_TEST_SOURCE_DIR "/fixtures/player.jpg"), "-vf",
                                  "scale=4000:3000:flags=lanczos,noise=alls=6:allf=t", "-frames:v", "1", "-q:v", "2"});
    return path;
}

// A video whose still takes ffmpeg a while: 4K with a single keyframe, so reaching the
// scene decodes every frame before it.
QString slowStillSource()
{
    static const QString path
        = TestSupport::makeMedia("one-keyframe-4k.mp4",
                                 {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=8", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-g", "1000", "-pix_fmt", "yuv420p"});
    return path;
}

bool segmenterInstalled()
{
    return ModelFiles::locate(SubjectSegmenter::modelFile).has_value();
}

// One native job of each tool, with the settings a user gets by default, and how far its
// bar goes before the test cancels it (well inside its heavy part).
struct NativeCase {
    const char* name;
    std::function<JobPtr()> make;
    double cancelAt;
    bool needsModel = false;
};

QList<NativeCase> nativeCases()
{
    return {
        {"Image Converter (12 MP to JPEG)", [] { return ImageConverterJob::batch({}, {twelveMegapixelPhoto()}).first(); },
         0.3},
        {"Upscaler (12 MP at 2x)", [] { return UpscalerJob::batch({}, {twelveMegapixelPhoto()}).first(); }, 0.3},
        {"Background Remover (12 MP cut-out)",
         [] { return BackgroundRemoverJob::batch({}, {twelveMegapixelPhoto()}).first(); }, 0.3, true},
        {"photo Watermark (12 MP, text)", [] { return WatermarkJob::batch({}, {twelveMegapixelPhoto()}).first(); }, 0.3},
        {"scene still (4K, late scene)",
         [] {
             return SceneExportJob::stills(slowStillSource(), {DetectedScene {1, 7.0, 8.0}}).first();
         },
         0.05},
    };
}

} // namespace

// Cancel during the heavy part of every native job: it ends "Cancelled" within a second
// and leaves nothing in the output folder, neither the output nor a partial file.
TEST(NativeJobControl, CancelStopsEveryNativeJobWithinASecond)
{
    for (const NativeCase& c : nativeCases()) {
        SCOPED_TRACE(c.name);
        if (c.needsModel && !segmenterInstalled()) {
            std::cout << "skipped " << c.name << ": the segmentation model isn't installed (scripts/models.sh)\n";
            continue;
        }
        const QString out = TestSupport::useFreshOutputFolder("cancel");
        const JobPtr job = c.make();
        JobQueue queue;
        queue.append({job});
        queue.start();
        ASSERT_TRUE(TestSupport::waitForSignal(job.get(), &Job::progressChanged,
                                               [&] { return job->progress() >= c.cancelAt || job->status().isFinished(); }))
            << "the job's bar never reached " << c.cancelAt;
        ASSERT_FALSE(job->status().isFinished()) << "it ended before the cancel: " << job->status().message.toStdString();
        QElapsedTimer clock;
        clock.start();
        queue.cancelAll();
        ASSERT_TRUE(TestSupport::waitForSignal(
            job.get(), &Job::statusChanged, [&] { return job->status().isFinished(); }, 30000));
        const qint64 took = clock.elapsed();
        EXPECT_EQ(job->status().kind, Kind::cancelled) << job->status().message.toStdString();
        EXPECT_LE(took, 1000) << "ms from Cancel to the end";
        EXPECT_EQ(filesIn(out), QStringList());
        std::cout << c.name << ": cancelled at " << job->progress() << " in " << took << " ms\n";
    }
}

// A cut-out cancelled as its model loads (a matter of milliseconds) or its first pass begins stops
// waiting at once; the model finishes by itself and is ready for the next photo.
TEST(NativeJobControl, CancelWhileTheModelLoads)
{
    if (!segmenterInstalled())
        GTEST_FAIL() << "the segmentation model isn't installed (scripts/models.sh)";
    const QString out = TestSupport::useFreshOutputFolder("cancel-load");
    ASSERT_FALSE(SubjectSegmenter::shared()->isLoaded());
    const JobPtr job = BackgroundRemoverJob::batch({}, {twelveMegapixelPhoto()}).first();
    JobQueue queue;
    queue.append({job});
    queue.start();
    // The photo is decoded (0…8 %), then the model loads (8…12 %) and the pass starts.
    ASSERT_TRUE(TestSupport::waitForSignal(job.get(), &Job::progressChanged,
                                           [&] { return job->progress() >= 0.08 || job->status().isFinished(); }));
    ASSERT_FALSE(job->status().isFinished());
    QElapsedTimer clock;
    clock.start();
    queue.cancelAll();
    ASSERT_TRUE(TestSupport::waitForSignal(
        job.get(), &Job::statusChanged, [&] { return job->status().isFinished(); }, 30000));
    EXPECT_EQ(job->status().kind, Kind::cancelled);
    EXPECT_LE(clock.elapsed(), 1000);
    EXPECT_EQ(filesIn(out), QStringList());
    // The load that went on finishes into the segmenter.
    const std::shared_ptr<SubjectSegmenter> segmenter = SubjectSegmenter::shared();
    segmenter->load();
    EXPECT_TRUE(segmenter->isLoaded());
}

// Every native job's bar moves while it works: sampled as it runs, it rises through values
// between 0 and 1 before the job ends, and never goes back.
TEST(NativeJobControl, ProgressRisesWhileEveryNativeJobRuns)
{
    for (const NativeCase& c : nativeCases()) {
        SCOPED_TRACE(c.name);
        if (c.needsModel && !segmenterInstalled())
            continue;
        TestSupport::useFreshOutputFolder("progress");
        const JobPtr job = c.make();
        QList<double> seen;
        QObject::connect(job.get(), &Job::progressChanged, job.get(), [&seen, raw = job.get()](double p) {
            if (raw->status().kind == Kind::running)
                seen << p;
        });
        JobQueue queue;
        queue.append({job});
        queue.start();
        ASSERT_TRUE(TestSupport::waitForSignal(job.get(), &Job::statusChanged, [&] { return job->status().isFinished(); }));
        ASSERT_EQ(job->status().kind, Kind::done) << job->status().message.toStdString();
        QList<double> between;
        for (double p : seen)
            if (p > 0 && p < 1)
                between << p;
        EXPECT_GE(between.size(), 2) << "values seen: " << seen.size();
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        std::cout << c.name << ": " << seen.size() << " progress values while running\n";
    }
}

// A photo the Background Remover can't decode is said before the model is loaded: no
// seconds and hundreds of megabytes spent on a file that was never going to work.
TEST(NativeJobControl, BackgroundRemoverDecodesBeforeLoadingTheModel)
{
    if (!segmenterInstalled())
        GTEST_FAIL() << "the segmentation model isn't installed (scripts/models.sh)";
    const QString dir = TestSupport::freshDir("undecodable");
    // A 12 MP PNG's signature and header, an empty data chunk and its end: the size reads,
    // no pixel decodes.
    const QString whole = ImageTest::makePicture(dir + "/whole.png", {4000, 3000});
    const QByteArray end("\x00\x00\x00\x00IDAT\x35\xaf\x06\x1e\x00\x00\x00\x00IEND\xae\x42\x60\x82", 24);
    const QString bad = TestSupport::writeFile(dir + "/cut.png", TestSupport::readFile(whole).left(8 + 25) + end);
    TestSupport::useFreshOutputFolder("undecodable-out");
    const std::shared_ptr<SubjectSegmenter> segmenter = SubjectSegmenter::shared(); // the job's own one
    ASSERT_FALSE(segmenter->isLoaded());
    const JobPtr job = BackgroundRemoverJob::batch({}, {bad}).first();
    JobQueue queue;
    queue.append({job});
    queue.start();
    ASSERT_TRUE(TestSupport::waitForSignal(job.get(), &Job::statusChanged, [&] { return job->status().isFinished(); }));
    EXPECT_EQ(job->status().kind, Kind::failed);
    EXPECT_TRUE(job->status().message.startsWith("Couldn't decode cut.png")) << job->status().message.toStdString();
    EXPECT_FALSE(segmenter->isLoaded());
}
