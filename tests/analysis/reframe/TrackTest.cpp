/*
 * Checks Reframer::track on whole clips: the size and number of samples, the position of a moving
 * face, the progress reports, cancelling and the error for files that can't be decoded. The clips
 * are made by ffmpeg, so the expected position at each sample time can be calculated. Most tests
 * go through a small helper that samples five times a second with bodies allowed and gathers
 * targets and progress in one value.
 */
#include "ReframeFixtures.h"

#include "Engine/analysis/Reframer.h"
#include "Engine/core/ToolError.h"
#include "Engine/process/ModelFiles.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
struct Tracked {
    QList<Reframer::Target> targets;
    QList<double> progress;
};
// If Reframer::track throws, the progress gathered here is lost with the local value, so the
// cancelling test calls it directly and keeps its own list.
Tracked track(const QString& path, int w, int h, double duration, std::stop_token stop = {})
{
    Tracked run;
    run.targets = Reframer::track(path, w, h, duration, 5, true, [&](double f) { run.progress << f; }, stop);
    return run;
}
} // namespace

TEST(ReframeTrack, SampleSizeFitsInside640KeepingTheShape)
{
    struct Case {
        int w, h, ew, eh;
    };
    // The longer side becomes 640 and the other follows: 1080 × 640 / 1442 = 479.3 gives 479, so
    // an odd side is allowed. A picture already within 640, such as 320 × 240, isn't enlarged.
    for (const Case& c : {Case {1920, 1080, 640, 360}, Case {1080, 1920, 360, 640}, Case {1280, 720, 640, 360},
                          Case {320, 240, 320, 240}, Case {1000, 1000, 640, 640}, Case {1442, 1080, 640, 479}}) {
        const Reframer::FrameSize s = Reframer::sampleSize(c.w, c.h);
        EXPECT_EQ(s.width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.eh) << c.w << "x" << c.h;
    }
}

TEST(ReframeTrack, FollowsAFaceAcrossTheFrameWithOneTargetPerSample)
{
    REQUIRE_MODELS();
    const double seconds = 4;
    const QString clip = ReframeFixtures::pannedFace("track-pan.mp4", seconds);
    const Tracked run = track(clip, 1280, 720, seconds, {});
    // Four seconds at five samples a second, taken at 0, 0.2 … 3.8 s.
    ASSERT_EQ(run.targets.size(), 20);
    int found = 0;
    for (qsizetype i = 0; i < run.targets.size(); ++i) {
        // A sample without a subject keeps its place in the list, so the index still gives the
        // time. One such miss is accepted by the count below.
        if (!run.targets[i])
            continue;
        ++found;
        // Sample 10, for example, is at 2 s, where the face should be at (900 + 183.6 - 400) /
        // 1280 = 0.534.
        EXPECT_NEAR(run.targets[i]->x, ReframeFixtures::facePosition(i / 5.0, seconds), 0.03) << "sample " << i;
        EXPECT_NEAR(run.targets[i]->y, 0.36, 0.04) << "sample " << i;
    }
    EXPECT_GE(found, 19);
    // (i + 1) / n after each sample.
    ASSERT_EQ(run.progress.size(), 20);
    for (qsizetype i = 0; i < run.progress.size(); ++i)
        EXPECT_DOUBLE_EQ(run.progress[i], (i + 1) / 20.0);
}

TEST(ReframeTrack, SampleCountFollowsTheDurationRule)
{
    REQUIRE_MODELS();
    // A 2.3 s clip gives 11 samples (0 … 2.0 s), a 0.1 s clip one, whatever ffmpeg's fps
    // filter emits at the end.
    struct Case {
        double seconds;
        qsizetype samples;
    };
    // Five samples a second, rounded down but at least one: 2.3 × 5 = 11.5 gives 11 and 0.1 × 5 =
    // 0.5 gives 1.
    for (const Case& c : {Case {2.3, 11}, Case {0.1, 1}, Case {1.0, 5}}) {
        const QString clip = TestSupport::makeMedia(
            QStringLiteral("count-%1.mp4").arg(c.seconds),
            {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=320x240:rate=30:duration=%1").arg(c.seconds), "-c:v",
             "libx264", "-preset", "veryfast"});
        const Tracked run = track(clip, 320, 240, c.seconds, {});
        EXPECT_EQ(run.targets.size(), c.samples) << c.seconds;
        // value() gives 0 for an index outside the list, so a run without progress fails this
        // check instead of reading out of bounds.
        EXPECT_EQ(run.progress.value(run.progress.size() - 1), 1.0) << c.seconds;
    }
}

TEST(ReframeTrack, CancelStopsBeforeTheNextSample)
{
    REQUIRE_MODELS();
    const QString clip = ReframeFixtures::pannedFace("track-cancel.mp4", 4);
    std::stop_source stop;
    QList<double> progress;
    bool cancelled = false;
    try {
        Reframer::track(clip, 1280, 720, 4, 5, true,
                        [&](double f) {
                            progress << f;
                            // The stop is requested from inside the third report, so a fourth
                            // report would mean that another sample was processed after it.
                            if (progress.size() == 3)
                                stop.request_stop();
                        },
                        stop.get_token());
    } catch (const CancelledError&) {
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(progress.size(), 3);
    // Cancelled before it began: no sample at all.
    std::stop_source early;
    early.request_stop();
    progress.clear();
    EXPECT_THROW(Reframer::track(clip, 1280, 720, 4, 5, true, [&](double f) { progress << f; }, early.get_token()),
                 CancelledError);
    EXPECT_TRUE(progress.isEmpty());
}

TEST(ReframeTrack, AFileWhoseEverySampleFailsIsAClearFailure)
{
    REQUIRE_MODELS();
    const QString broken = ReframeFixtures::brokenClip(TestSupport::freshDir("broken") + "/broken clip.mp4");
    // The expected message carries the file's name, space included, without its folder.
    const QString error = TestSupport::toolErrorOf([&] { track(broken, 320, 240, 3, {}); });
    EXPECT_EQ(error, "Auto Reframe couldn't decode the video in broken clip.mp4. Try converting it with the Converter "
                     "first.");
    // Not a video at all.
    const QString text = TestSupport::writeFile(TestSupport::freshDir("text") + "/notes.mov", "hello");
    EXPECT_EQ(TestSupport::toolErrorOf([&] { track(text, 320, 240, 3, {}); }),
              "Auto Reframe couldn't decode the video in notes.mov. Try converting it with the Converter first.");
}
