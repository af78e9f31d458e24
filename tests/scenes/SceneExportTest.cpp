/*
 * Tests what happens to detected scenes: the settings that steer a split, the ffmpeg commands
 * built from them, output names and job titles, the CSV scene list, and the clips and stills
 * themselves. The early tests compare arguments and text without running ffmpeg. The later ones
 * generate media, run each job on the test's own thread through runJob, and then probe or decode
 * the result. Exact splits get the closest look, because neighbouring clips must share out the
 * source's frames with none lost or doubled, at constant and at variable frame rates.
 */
#include "SceneMedia.h"

#include "Engine/analysis/SceneAnalysis.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/Filters.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/jobs/SceneExportJob.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <clocale>
#include <gtest/gtest.h>

using namespace SceneExportJob;

namespace {

class SceneExportTest : public ::testing::Test {
protected:
    // Keeps the machine's video hardware out of the tests, so exact splits are encoded in software
    // wherever they run.
    void SetUp() override { HardwareEncoder::setUsableForTesting(false); }
};

// Threshold and minimum keep their defaults; they steer the detection, while these tests pass in
// scenes that are already found.
Settings withMethod(SplitMethod method)
{
    Settings s;
    s.method = method;
    s.hardware = false;
    return s;
}

// Runs the work directly, without a queue, so an exception reaches the test that called it.
// Progress is ignored, and the default stop token never asks for a stop.
void runJob(const JobPtr& job)
{
    job->work()([](double) {}, {});
}

// Reads the count that the container has stored, without decoding. Text that is not a number
// becomes 0 and so fails the comparison.
int frameCount(const QString& path)
{
    return TestSupport::probeEntry(path, "stream=nb_frames", "v:0").toInt();
}

} // namespace

TEST_F(SceneExportTest, SettingsReadTheirKeysAndUnknownMethodsReadAsExact)
{
    SettingsStore store(TestSupport::freshDir("settings") + "/s.json");
    Settings s = Settings::read(store);
    EXPECT_EQ(s.threshold, 0.3);
    EXPECT_EQ(s.minimum, 1.0);
    EXPECT_EQ(s.method, SplitMethod::exact);
    store.setValue(thresholdKey, 0.15);
    store.setValue(minimumKey, 2.5);
    store.setValue(methodKey, "Fast (keyframes)");
    s = Settings::read(store);
    EXPECT_EQ(s.threshold, 0.15);
    EXPECT_EQ(s.minimum, 2.5);
    EXPECT_EQ(s.method, SplitMethod::fast);
    // The stored value has to be the full label: "fast" alone is unknown and falls back to exact,
    // the method that doesn't depend on keyframes.
    store.setValue(methodKey, "fast");
    EXPECT_EQ(Settings::read(store).method, SplitMethod::exact);
    EXPECT_EQ(rawValueOf(splitMethods, SplitMethod::exact), "Exact (frame-accurate)");
}

TEST_F(SceneExportTest, CommandsCutWhereTheSceneIs)
{
    const QStringList h264 = OutputPreset::byID("mp4-h264").codecArgs(0.65);
    struct Case {
        const char* name;
        SplitMethod method;
        DetectedScene scene;
        double rate;
        // Left empty where the seek position alone is of interest; the loop then checks just the
        // value after -ss.
        QStringList expected;
    };
    // The question marks let a file without picture or sound through. The capital V leaves out
    // attached pictures such as cover art, and -dn drops data streams.
    const QStringList streams {"-map", "0:V?", "-map", "0:a?", "-dn"};
    // Frames keep their times on a fine clock, and the last one stays up to the scene's end.
    const auto timed = [](double end) {
        // The end is counted from the clip's own start: a scene from 10 to 12 s gives 2 here.
        return QStringList {"-fps_mode:v", "vfr", "-enc_time_base:v", "1:90000", "-bsf:v", Filters::holdLastFrameUntil(end)};
    };
    // At 25 fps half a frame is 0.02 s, so the scene from 10 to 12 s takes the frames from 9.98 up
    // to but not including 11.98. The next scene begins at that same bound, so a frame whose time
    // is slightly rounded still falls into one clip and not into both or neither. Subtracting 10
    // then puts the first frame at 0. Sound can be cut between frames, so it uses 10 and 12
    // themselves.
    const Case cases[] = {
        {"fast",
         SplitMethod::fast,
         {3, 10, 12.5},
         25,
         QStringList {"-loglevel", "error", "-ss", "10.000", "-i", "/in/a.mkv", "-t", "2.500"} + streams
             + QStringList {"-c", "copy", "-avoid_negative_ts", "make_zero", "/out/x"}},
        {"exact at 25 fps: the frames from half a frame early, moved back by the start",
         SplitMethod::exact,
         {3, 10, 12},
         25,
         QStringList {"-copyts", "-start_at_zero", "-ss", "9.980", "-t", "2.020", "-i", "/in/a.mkv"} + streams
             + QStringList {"-vf", "select='gte(t,9.980000)*lt(t,11.980000)',setpts=PTS-10.000000/TB", "-af",
                            "atrim=start=10.000000:end=12.000000,asetpts=PTS-10.000000/TB"}
             + timed(2) + h264 + QStringList {"/out/x"}},
        {"exact first scene: the seek clamped at 0",
         SplitMethod::exact,
         {1, 0, 2},
         25,
         QStringList {"-copyts", "-start_at_zero", "-ss", "0.000", "-t", "2.000", "-i", "/in/a.mkv"} + streams
             + QStringList {"-vf", "select='gte(t,-0.020000)*lt(t,1.980000)',setpts=PTS-0.000000/TB", "-af",
                            "atrim=start=0.000000:end=2.000000,asetpts=PTS-0.000000/TB"}
             + timed(2) + h264 + QStringList {"/out/x"}},
        {"a hundredth of a second still holds its first frame",
         SplitMethod::exact,
         {2, 1, 1.01},
         30,
         QStringList {"-copyts", "-start_at_zero", "-ss", "0.983", "-t", "0.051", "-i", "/in/a.mkv"} + streams
             + QStringList {"-vf", "select='gte(t,0.983333)*lt(t,1.016667)',setpts=PTS-1.000000/TB", "-af",
                            "atrim=start=1.000000:end=1.010000,asetpts=PTS-1.000000/TB"}
             + timed(0.01) + h264 + QStringList {"/out/x"}},
        {"29.97 fps: half a frame early", SplitMethod::exact, {2, 5, 6}, 30000.0 / 1001, {}},
    };
    // For the scene from 1 to 1.01 s at 30 fps, half a frame is 0.016667 s. Taking that off the
    // end would give 0.993333 and miss the frame at 1 s, so the upper bound is 1.016667, half a
    // frame after the start. In the first scene the seek stops at 0, while the select filter keeps
    // its bound of -0.02, which does no harm.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FFmpegCommand cmd = clipCommand(withMethod(c.method), "/in/a.mkv", c.scene, c.rate, "/out/x");
        if (!c.expected.isEmpty())
            EXPECT_EQ(cmd.arguments, c.expected);
        else
            EXPECT_EQ(cmd.arguments.value(cmd.arguments.indexOf("-ss") + 1), "4.983");
        // The duration is that of the scene, not of the slightly longer stretch that is read: 2 s
        // and not 2.02 s in the 25 fps case.
        EXPECT_NEAR(cmd.duration.value_or(0), c.scene.length(), 1e-9);
    }
    // A still is taken from the middle of the scene but no later than half a second in. From 4.0
    // to 4.6 s that is 4.3; from 4.0 to 9.0 s the middle would be 6.5, so it is 4.5.
    EXPECT_EQ(stillCommand("/in/a.mkv", {1, 4.0, 4.6}, "/out/s.png").arguments,
              (QStringList {"-ss", "4.300", "-i", "/in/a.mkv", "-frames:v", "1", "/out/s.png"}));
    EXPECT_EQ(stillCommand("/in/a.mkv", {1, 4.0, 9.0}, "/out/s.png").arguments.value(1), "4.500");
}

TEST_F(SceneExportTest, NamesAndTitles)
{
    const QString out = TestSupport::useFreshOutputFolder();
    const DetectedScene seven {7, 1, 2};
    // A fast split copies the streams and so keeps the source's container, while an exact one
    // always writes MP4. The inputs need not exist, because creating the jobs settles the names
    // without reading the source.
    EXPECT_EQ(QFileInfo(clips(withMethod(SplitMethod::fast), "/in/talk.mkv", {seven}, 25)[0]->output()).fileName(),
              "talk-scene-07.mkv");
    EXPECT_EQ(QFileInfo(clips(withMethod(SplitMethod::exact), "/in/talk.mkv", {seven}, 25)[0]->output()).fileName(),
              "talk-scene-07.mp4");
    EXPECT_EQ(QFileInfo(clips(withMethod(SplitMethod::fast), "/in/talk", {seven}, 25)[0]->output()).fileName(),
              "talk-scene-07 (1).mp4"); // the exact split above reserved the first name
    // Numbers are padded to two digits so that file names sort in order; a third digit is kept and
    // not cut off.
    const QList<JobPtr> stillJobs = stills("/in/holiday.mov", {{3, 0, 1}, {100, 1, 2}});
    EXPECT_EQ(QFileInfo(stillJobs[0]->output()).fileName(), "holiday-scene-03.png");
    EXPECT_EQ(QFileInfo(stillJobs[1]->output()).fileName(), "holiday-scene-100.png");
    EXPECT_EQ(stillJobs[0]->title(), "Still of scene 3");
    EXPECT_EQ(clipTitle("/in/holiday.mov", {3, 0, 1}), "Scene 3 of holiday.mov");
    EXPECT_EQ(stillJobs[0]->inputs(), QStringList {"/in/holiday.mov"});
    Q_UNUSED(out);
}

TEST_F(SceneExportTest, SceneListIsExactWhateverTheLocale)
{
    // With a null pointer setlocale only reports the current locale. The text is copied because a
    // later call may overwrite the buffer it points to.
    const QString before = QString::fromLatin1(setlocale(LC_ALL, nullptr));
    // A failed setlocale changes nothing, so leaving the test at this point needs no clean-up.
    if (!setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_FAIL() << "de_DE.UTF-8 is not installed (scripts/bootstrap.sh test makes it)";
    // Qt keeps its own default locale apart from the C library's. Both are switched to German,
    // where the decimal sign is a comma, which would add columns to a CSV row.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The times cover rounding and a full hour: 3725.5 s is 1 h, 2 min and 5.5 s. The lengths come
    // from the unrounded times: 3725.5 - 68.634 = 3656.866, written as 3656.87.
    const QList<DetectedScene> scenes {{1, 0, 65.254}, {2, 65.254, 68.634}, {3, 68.634, 3725.5}};
    const QByteArray expected = "Scene,Start,End,Length (s),Start (s),End (s)\n"
                                "1,00:00:00.00,00:01:05.25,65.25,0.000,65.254\n"
                                "2,00:01:05.25,00:01:08.63,3.38,65.254,68.634\n"
                                "3,00:01:08.63,01:02:05.50,3656.87,68.634,3725.500";
    const QString out = TestSupport::useFreshOutputFolder();
    const QString first = saveSceneList("/in/My Clip.final.mov", scenes);
    const QString second = saveSceneList("/in/My Clip.final.mov", scenes);
    // Both files were written under the German locale. It is put back before the first check
    // because it applies to the whole process and would otherwise reach the tests that follow.
    QLocale::setDefault(QLocale::c());
    setlocale(LC_ALL, before.toLatin1().constData());

    EXPECT_EQ(sceneListText(scenes).toUtf8(), expected);
    EXPECT_EQ(TestSupport::readFile(first), expected);
    // Just the last suffix is removed, so a dot inside the name survives. The second save gets a
    // number instead of overwriting the first.
    EXPECT_EQ(QFileInfo(first).fileName(), "My Clip.final-scenes.csv");
    EXPECT_EQ(QFileInfo(second).fileName(), "My Clip.final-scenes (1).csv");
    EXPECT_EQ(TestSupport::filesIn(out), (QStringList {"My Clip.final-scenes (1).csv", "My Clip.final-scenes.csv"}));
}

TEST_F(SceneExportTest, SceneListThatCantBeWrittenSaysWhy)
{
    const QString blocker = TestSupport::writeFile(TestSupport::freshDir() + "/a file", "x");
    // The output folder is set to a path below a plain file, where no folder can be created, so
    // the write has to fail whatever rights the user has.
    SettingsStore::shared().setValue("outputDirectory", blocker + "/sub");
    const QString error = TestSupport::toolErrorOf([] { saveSceneList("/in/a.mov", {{1, 0, 1}}); });
    // The shared settings outlive this test, so a usable output folder is set again before
    // anything is checked.
    TestSupport::useFreshOutputFolder();
    EXPECT_TRUE(error.startsWith("Couldn't save the scene list: ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(".")) << error.toStdString();
}

TEST_F(SceneExportTest, ExactClipsHoldTheirSceneFrameForFrame)
{
    const QString source = SceneMedia::threeShots();
    TestSupport::useFreshOutputFolder();
    const QList<DetectedScene> scenes {{1, 0, 2}, {2, 2, 4}, {3, 4, 6}};
    const QList<JobPtr> jobs = clips(withMethod(SplitMethod::exact), source, scenes, SceneMedia::fps);
    ASSERT_EQ(jobs.size(), 3);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        // Names the scene by its number, counted from 1, in any failure below.
        SCOPED_TRACE(i + 1);
        ASSERT_NO_THROW(runJob(jobs[i]));
        const QString clip = jobs[i]->output();
        EXPECT_NEAR(TestSupport::probeEntry(clip, "stream=duration", "v:0").toDouble(), 2.0, 1 / SceneMedia::fps);
        // Two seconds at 25 fps.
        EXPECT_EQ(frameCount(clip), 50);
        EXPECT_EQ(TestSupport::probeEntry(clip, "stream=codec_name", "a:0"), "aac");
        // The first picture is the scene's first frame, not its neighbour's.
        const QImage first = SceneMedia::frameAt(clip, 0);
        // Encoding changes the pixels, so no frame matches exactly. The test asks instead which
        // source frame is closest: the scene's own first frame must differ less than the one on
        // either side of it.
        const double own = SceneMedia::difference(first, SceneMedia::frameAt(source, scenes[i].start));
        const double next
            = SceneMedia::difference(first, SceneMedia::frameAt(source, scenes[i].start + 1 / SceneMedia::fps));
        EXPECT_LT(own, next);
        // The first scene starts at 0 and has no frame before it.
        if (i > 0) {
            const double before
                = SceneMedia::difference(first, SceneMedia::frameAt(source, scenes[i].start - 1 / SceneMedia::fps));
            EXPECT_LT(own, before);
        }
    }
}

// Split at its cuts, every frame of the source is in exactly one clip, the clip of its scene,
// and each clip opens on its scene's first frame at time 0 and lasts as long as its scene, its
// last frame held up to the scene's end: at a constant rate (with a time base of its own, or of
// one tick a frame), and at variable ones without sound, where only the picture says how long
// a clip is.
TEST_F(SceneExportTest, ExactClipsHoldEveryFrameOfTheirSceneOnceForAsLongAsTheScene)
{
    // Every picture shows its own frame number, which numberedFrames reads back after the
    // encoding. This identifies frames even where their times have changed.
    const auto numbered = [](int seconds) {
        return "color=black:size=320x32:rate=30:duration=" + QString::number(seconds) + "," + SceneMedia::numbering;
    };
    const QStringList picture {"-f", "lavfi", "-i", numbered(10)};
    const QStringList sound {"-f", "lavfi", "-i", "sine=duration=10", "-c:a", "aac", "-shortest"};
    const QStringList h264 {"-c:v", "libx264", "-preset", "ultrafast"};
    // The numbered frames at the times `pts` gives frame N (in seconds), stored as they come.
    const auto retimed = [&](const QString& pts, int frames) {
        // The expression gives seconds, and dividing by TB turns them into the filter's ticks. The
        // quotes keep the commas inside it from being read as the start of the next filter. A
        // clock of 1/1000 s stores uneven times to the millisecond.
        return QStringList {"-f",         "lavfi", "-i", numbered(20) + ",setpts='(" + pts + ")/TB'", "-frames:v",
                            QString::number(frames), "-fps_mode", "vfr", "-enc_time_base:v", "1:1000"}
            + h264;
    };
    struct Case {
        const char* name;
        const char* file;
        QStringList arguments;
        bool hasSound;
        QList<double> cuts; // each on the first frame at or after it
    };
    // In the first variable clip frame 155 comes at 4 + 35/24 = 5.458 s and frame 156 at 6 s, so a
    // cut falls right after a long held frame. In the last, frame 99 comes at 2 + 39/5 = 9.8 s and
    // frame 100 at 10 s, where the rate goes from 5 back to 30.
    const Case cases[] = {
        {"30 fps", "numbered.mp4", picture + sound + h264, true, {2, 4, 6, 8}},
        {"30 fps, one tick a frame", "numbered by frame.mp4",
         picture + sound + h264 + QStringList {"-video_track_timescale", "30"}, true, {2, 4, 6, 8}},
        // 30 fps, then 24 fps up to a frame held from 5.46 s to the cut at 6 s, then 15 fps.
        {"30, 24 and 15 fps", "numbered variable.mkv",
         retimed("if(lt(N,120),N/30,if(lt(N,156),4+(N-120)/24,6+(N-156)/15))", 216), false, {2, 4, 6, 8}},
        // A still screen recorded: 2 s of pictures, one frame shown from 2 s to 6 s, then two
        // more at 6 s and 9.9 s.
        {"a frame held for 4 s", "held frame.mp4", retimed("if(lt(N,60),N/30,if(eq(N,60),2,if(eq(N,61),6,9.9)))", 63),
         false, {2, 6}},
        {"30, 5 and 30 fps", "three rates.mp4", retimed("if(lt(N,60),N/30,if(lt(N,100),2+(N-60)/5,10+(N-100)/30))", 160),
         false, {2, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = TestSupport::makeMedia(c.file, c.arguments);
        const QList<SceneMedia::NumberedFrame> frames = SceneMedia::numberedFrames(source);
        ASSERT_FALSE(frames.isEmpty());
        // The cuts where the analysis puts them: on a frame.
        const double duration = TestSupport::probeDuration(source);
        QList<DetectedScene> scenes;
        double start = 0;
        for (double second : c.cuts) {
            // Stored times are rounded to the file's clock, so the cut takes the time of a real
            // frame and not the nominal second.
            const auto cut = std::find_if(frames.begin(), frames.end(),
                                          [&](const SceneMedia::NumberedFrame& f) { return f.time >= second; });
            // Has to hold before the iterator is read on the next line.
            ASSERT_NE(cut, frames.end());
            scenes.append({scenes.size() + 1, start, cut->time});
            start = cut->time;
        }
        // The stretch after the last cut is a scene too, so four cuts make five clips.
        scenes.append({scenes.size() + 1, start, duration});

        TestSupport::useFreshOutputFolder();
        const double rate = SceneAnalysis::frameRateOf(Probe::run(source));
        const QList<JobPtr> jobs = clips(withMethod(SplitMethod::exact), source, scenes, rate);
        QList<int> everyClip;
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            SCOPED_TRACE(i + 1);
            // Comparing the error text with an empty string, rather than testing for no exception,
            // puts ffmpeg's complaint into the failure.
            ASSERT_EQ(TestSupport::toolErrorOf([&] { runJob(jobs[i]); }), "");
            const QString clip = jobs[i]->output();
            QList<int> expected;
            for (const SceneMedia::NumberedFrame& frame : frames)
                if (frame.time >= scenes[i].start && frame.time < scenes[i].end)
                    expected << frame.number;
            const QList<SceneMedia::NumberedFrame> written = SceneMedia::numberedFrames(clip);
            QList<int> numbers;
            for (const SceneMedia::NumberedFrame& frame : written)
                numbers << frame.number;
            EXPECT_EQ(numbers, expected);
            // Gathers the frames of all clips for the check after the loop, where a frame in two
            // clips would appear twice and a lost one not at all.
            everyClip << numbers;
            ASSERT_FALSE(written.isEmpty());
            EXPECT_EQ(written.first().time, 0.0);
            // Two milliseconds is far less than a frame, so this fails if the last picture isn't
            // held up to the scene's end.
            EXPECT_NEAR(TestSupport::probeEntry(clip, "stream=duration", "v:0").toDouble(), scenes[i].length(), 0.002);
            // AAC ends on whole packets.
            EXPECT_NEAR(TestSupport::probeDuration(clip), scenes[i].length(), c.hasSound ? 0.03 : 0.002);
            // The sound has to begin together with the picture, or the clip would play out of
            // step.
            if (c.hasSound)
                EXPECT_NEAR(TestSupport::probeEntry(clip, "stream=start_time", "a:0").toDouble(), 0.0, 0.001);
        }
        std::sort(everyClip.begin(), everyClip.end());
        QList<int> everySource;
        for (const SceneMedia::NumberedFrame& frame : frames)
            everySource << frame.number;
        EXPECT_EQ(everyClip, everySource);
    }
}

TEST_F(SceneExportTest, ExactClipsOfAVariableRateVideoLastAsLongAsTheirScenes)
{
    // 30 fps nominal, but most frames dropped: an average of about 9 fps, with a cut at 4 s.
    const QString source
        = TestSupport::makeMedia("variable rate.mp4",
                                 {"-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc=size=320x240:rate=30:duration=4",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "smptebars=size=320x240:rate=30:duration=4",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=duration=8",
                                  "-filter_complex",
                                  "[0:v][1:v]concat=n=2:v=1:a=0,select='lt(mod(n\\,30)\\,4)+eq(mod(n\\,7)\\,0)'[v]",
                                  "-map",
                                  "[v]",
                                  "-map",
                                  "2:a",
                                  "-fps_mode",
                                  "vfr",
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "ultrafast",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-c:a",
                                  "aac",
                                  "-shortest"});
    // ffprobe gives the rate as a fraction, so its two halves are divided by hand. An average
    // under 15, half the nominal 30, proves that the clip really has the gaps this test is about.
    ASSERT_LT(TestSupport::probeEntry(source, "stream=avg_frame_rate", "v:0").split('/').value(0).toDouble()
                  / TestSupport::probeEntry(source, "stream=avg_frame_rate", "v:0").split('/').value(1).toDouble(),
              15);
    // Uses the real analysis, not scenes written by hand, so the boundaries and the frame rate
    // passed to clips() are those a user would get.
    const SceneAnalysis analysis = SceneAnalysis::run(source, 0.3, 1.0, [](double) {});
    ASSERT_EQ(analysis.scenes.size(), 2);
    EXPECT_NEAR(analysis.scenes[0].end, 4.0, 0.05);
    TestSupport::useFreshOutputFolder();
    const QList<JobPtr> jobs = clips(withMethod(SplitMethod::exact), source, analysis.scenes, analysis.frameRate);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_NO_THROW(runJob(jobs[i]));
        // The picture keeps its own times, its last frame held to the cut, and the sound runs to it.
        EXPECT_NEAR(TestSupport::probeDuration(jobs[i]->output()), analysis.scenes[i].length(), 1 / 30.0);
        // The picture is held to 2 ms, more tightly than the whole file, whose length also depends
        // on the sound.
        EXPECT_NEAR(TestSupport::probeEntry(jobs[i]->output(), "stream=duration", "v:0").toDouble(),
                    analysis.scenes[i].length(), 0.002);
    }
    // The second clip opens on the bars, not on the pattern before the cut.
    const QImage first = SceneMedia::frameAt(jobs[1]->output(), 0);
    // Source time 3.5 s lies on the pattern side of the cut and 4.0 s on the bars, so a clip that
    // opened too early would be closer to the former.
    EXPECT_LT(SceneMedia::difference(first, SceneMedia::frameAt(source, 4.0)),
              SceneMedia::difference(first, SceneMedia::frameAt(source, 3.5)));
}

TEST_F(SceneExportTest, FastClipsStartAtOrBeforeTheirScene)
{
    const QString source = SceneMedia::threeShots();
    TestSupport::useFreshOutputFolder();
    const DetectedScene second {2, 2, 4};
    const QList<JobPtr> jobs = clips(withMethod(SplitMethod::fast), source, {second}, SceneMedia::fps);
    ASSERT_NO_THROW(runJob(jobs[0]));
    const QString clip = jobs[0]->output();
    EXPECT_EQ(QFileInfo(clip).suffix(), "mp4");
    EXPECT_EQ(TestSupport::probeEntry(clip, "stream=codec_name", "v:0"), "h264");
    // The copy begins on the keyframe at 1.5 s, before the cut, and runs to the scene's end.
    const double length = TestSupport::probeEntry(clip, "stream=duration", "v:0").toDouble();
    // Just a lower bound, because the copy also carries the lead-in from 1.5 s to 2 s. Copied
    // video can't begin between keyframes, since the frames there depend on earlier ones.
    EXPECT_GE(length, second.length() - 1 / SceneMedia::fps);
    const QImage first = SceneMedia::frameAt(clip, 0);
    EXPECT_LT(SceneMedia::difference(first, SceneMedia::frameAt(source, 1.5)),
              SceneMedia::difference(first, SceneMedia::frameAt(source, 2.0)));
}

TEST_F(SceneExportTest, StillsShowTheSceneAtItsPictureTime)
{
    const QString source = SceneMedia::threeShots();
    TestSupport::useFreshOutputFolder();
    const QList<DetectedScene> scenes {{1, 0, 2}, {2, 2, 2.6}};
    const QList<JobPtr> jobs = stills(source, scenes);
    // The first scene is 2 s long and its middle lies at 1 s, so the limit of half a second
    // applies. The second lasts 0.6 s and is pictured at its middle, 2 + 0.3.
    const double times[] = {0.5, 2.3};
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_NO_THROW(runJob(jobs[i]));
        const QImage still(jobs[i]->output());
        // A file that is missing or can't be read loads as a null image, which fails here too.
        ASSERT_EQ(still.size(), QSize(320, 240));
        const double at = SceneMedia::difference(still, SceneMedia::frameAt(source, times[i]));
        // The still must be closer to its own frame than to the neighbours 1/25 s away, so being
        // off by a single frame is noticed.
        EXPECT_LT(at, SceneMedia::difference(still, SceneMedia::frameAt(source, times[i] - 1 / SceneMedia::fps)));
        EXPECT_LT(at, SceneMedia::difference(still, SceneMedia::frameAt(source, times[i] + 1 / SceneMedia::fps)));
    }
}

TEST_F(SceneExportTest, AFastSplitTheContainerCantTakeNamesExactAndLeavesNothing)
{
    // Matroska with PCM sound, named without an extension: the copy goes to MP4, which
    // can't hold PCM.
    const QString source = TestSupport::makeMedia("pcm-in-matroska",
                                                  {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3", "-f",
                                                   "lavfi", "-i", "sine=duration=3", "-c:v", "libx264", "-preset",
                                                   "ultrafast", "-c:a", "pcm_s16le", "-f", "matroska"});
    const QString out = TestSupport::useFreshOutputFolder();
    const QList<JobPtr> jobs = clips(withMethod(SplitMethod::fast), source, {{2, 1, 2}}, 25);
    // The name tells nothing about the container, so the conflict comes up when ffmpeg runs and
    // not when the job is created. The message has to name the scene, the codec and the way out.
    const QString error = TestSupport::toolErrorOf([&] { runJob(jobs[0]); });
    EXPECT_TRUE(error.startsWith("Scene 2 of pcm-in-matroska can't be copied into MP4 without re-encoding"))
        << error.toStdString();
    EXPECT_TRUE(error.contains("pcm_s16le")) << error.toStdString();
    EXPECT_TRUE(error.endsWith("Choose the split method Exact (frame-accurate) to re-encode it.")) << error.toStdString();
    // Neither a partial clip nor the file name set aside for it may stay behind after the failure.
    EXPECT_EQ(TestSupport::filesIn(out), QStringList());

    // Exact re-encodes it.
    const QList<JobPtr> exact = clips(withMethod(SplitMethod::exact), source, {{2, 1, 2}}, 25);
    ASSERT_NO_THROW(runJob(exact[0]));
    // One second at 25 fps, from the same source that could not be copied.
    EXPECT_EQ(frameCount(exact[0]->output()), 25);
}
