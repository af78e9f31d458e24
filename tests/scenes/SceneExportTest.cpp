#include "SceneMedia.h"

#include "Engine/analysis/SceneAnalysis.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/jobs/SceneExportJob.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>

using namespace SceneExportJob;

namespace {

class SceneExportTest : public ::testing::Test {
protected:
    void SetUp() override { HardwareEncoder::setUsableForTesting(false); }
};

Settings withMethod(SplitMethod method)
{
    Settings s;
    s.method = method;
    s.hardware = false;
    return s;
}

void runJob(const JobPtr& job)
{
    job->work()([](double) {}, {});
}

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
        QStringList expected;
    };
    const QStringList streams {"-map", "0:V?", "-map", "0:a?", "-dn"};
    const Case cases[] = {
        {"fast",
         SplitMethod::fast,
         {3, 10, 12.5},
         25,
         QStringList {"-loglevel", "error", "-ss", "10.000", "-i", "/in/a.mkv", "-t", "2.500"} + streams
             + QStringList {"-c", "copy", "-avoid_negative_ts", "make_zero", "/out/x"}},
        {"exact at 25 fps",
         SplitMethod::exact,
         {3, 10, 12},
         25,
         QStringList {"-ss", "9.980", "-i", "/in/a.mkv", "-t", "2.000"} + streams + h264 + QStringList {"/out/x"}},
        {"exact first scene: start clamped, length not shortened",
         SplitMethod::exact,
         {1, 0, 2},
         25,
         QStringList {"-ss", "0.000", "-i", "/in/a.mkv", "-t", "2.000"} + streams + h264 + QStringList {"/out/x"}},
        {"a hundredth of a second is still one frame",
         SplitMethod::exact,
         {2, 1, 1.01},
         30,
         QStringList {"-ss", "0.983", "-i", "/in/a.mkv", "-t", "0.010"} + streams + h264 + QStringList {"/out/x"}},
        {"29.97 fps: half a frame early", SplitMethod::exact, {2, 5, 6}, 30000.0 / 1001, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FFmpegCommand cmd = clipCommand(withMethod(c.method), "/in/a.mkv", c.scene, c.rate, "/out/x");
        if (!c.expected.isEmpty())
            EXPECT_EQ(cmd.arguments, c.expected);
        else
            EXPECT_EQ(cmd.arguments.value(cmd.arguments.indexOf("-ss") + 1), "4.983");
        EXPECT_NEAR(cmd.duration.value_or(0), c.scene.length(), 1e-9);
    }
    EXPECT_EQ(stillCommand("/in/a.mkv", {1, 4.0, 4.6}, "/out/s.png").arguments,
              (QStringList {"-ss", "4.300", "-i", "/in/a.mkv", "-frames:v", "1", "/out/s.png"}));
    EXPECT_EQ(stillCommand("/in/a.mkv", {1, 4.0, 9.0}, "/out/s.png").arguments.value(1), "4.500");
}

TEST_F(SceneExportTest, NamesAndTitles)
{
    const QString out = TestSupport::useFreshOutputFolder();
    const DetectedScene seven {7, 1, 2};
    EXPECT_EQ(QFileInfo(clips(withMethod(SplitMethod::fast), "/in/talk.mkv", {seven}, 25)[0]->output()).fileName(),
              "talk-scene-07.mkv");
    EXPECT_EQ(QFileInfo(clips(withMethod(SplitMethod::exact), "/in/talk.mkv", {seven}, 25)[0]->output()).fileName(),
              "talk-scene-07.mp4");
    EXPECT_EQ(QFileInfo(clips(withMethod(SplitMethod::fast), "/in/talk", {seven}, 25)[0]->output()).fileName(),
              "talk-scene-07 (1).mp4"); // the exact split above reserved the first name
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
    const QString before = QString::fromLatin1(setlocale(LC_ALL, nullptr));
    if (!setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QList<DetectedScene> scenes {{1, 0, 65.254}, {2, 65.254, 68.634}, {3, 68.634, 3725.5}};
    const QByteArray expected = "Scene,Start,End,Length (s),Start (s),End (s)\n"
                                "1,00:00:00.00,00:01:05.25,65.25,0.000,65.254\n"
                                "2,00:01:05.25,00:01:08.63,3.38,65.254,68.634\n"
                                "3,00:01:08.63,01:02:05.50,3656.87,68.634,3725.500";
    const QString out = TestSupport::useFreshOutputFolder();
    const QString first = saveSceneList("/in/My Clip.final.mov", scenes);
    const QString second = saveSceneList("/in/My Clip.final.mov", scenes);
    QLocale::setDefault(QLocale::c());
    setlocale(LC_ALL, before.toLatin1().constData());

    EXPECT_EQ(sceneListText(scenes).toUtf8(), expected);
    EXPECT_EQ(TestSupport::readFile(first), expected);
    EXPECT_EQ(QFileInfo(first).fileName(), "My Clip.final-scenes.csv");
    EXPECT_EQ(QFileInfo(second).fileName(), "My Clip.final-scenes (1).csv");
    EXPECT_EQ(TestSupport::filesIn(out), (QStringList {"My Clip.final-scenes (1).csv", "My Clip.final-scenes.csv"}));
}

TEST_F(SceneExportTest, SceneListThatCantBeWrittenSaysWhy)
{
    const QString blocker = TestSupport::writeFile(TestSupport::freshDir() + "/a file", "x");
    SettingsStore::shared().setValue("outputDirectory", blocker + "/sub");
    const QString error = TestSupport::toolErrorOf([] { saveSceneList("/in/a.mov", {{1, 0, 1}}); });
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
        SCOPED_TRACE(i + 1);
        ASSERT_NO_THROW(runJob(jobs[i]));
        const QString clip = jobs[i]->output();
        EXPECT_NEAR(TestSupport::probeEntry(clip, "stream=duration", "v:0").toDouble(), 2.0, 1 / SceneMedia::fps);
        EXPECT_EQ(frameCount(clip), 50);
        EXPECT_EQ(TestSupport::probeEntry(clip, "stream=codec_name", "a:0"), "aac");
        // The first picture is the scene's first frame, not its neighbour's.
        const QImage first = SceneMedia::frameAt(clip, 0);
        const double own = SceneMedia::difference(first, SceneMedia::frameAt(source, scenes[i].start));
        const double next
            = SceneMedia::difference(first, SceneMedia::frameAt(source, scenes[i].start + 1 / SceneMedia::fps));
        EXPECT_LT(own, next);
        if (i > 0) {
            const double before
                = SceneMedia::difference(first, SceneMedia::frameAt(source, scenes[i].start - 1 / SceneMedia::fps));
            EXPECT_LT(own, before);
        }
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
    ASSERT_LT(TestSupport::probeEntry(source, "stream=avg_frame_rate", "v:0").split('/').value(0).toDouble()
                  / TestSupport::probeEntry(source, "stream=avg_frame_rate", "v:0").split('/').value(1).toDouble(),
              15);
    const SceneAnalysis analysis = SceneAnalysis::run(source, 0.3, 1.0, [](double) {});
    ASSERT_EQ(analysis.scenes.size(), 2);
    EXPECT_NEAR(analysis.scenes[0].end, 4.0, 0.05);
    TestSupport::useFreshOutputFolder();
    const QList<JobPtr> jobs = clips(withMethod(SplitMethod::exact), source, analysis.scenes, analysis.frameRate);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_NO_THROW(runJob(jobs[i]));
        // Within one frame of the scene, at the 30 fps the clip is written at.
        EXPECT_NEAR(TestSupport::probeEntry(jobs[i]->output(), "stream=duration", "v:0").toDouble(),
                    analysis.scenes[i].length(), 1 / 30.0);
        EXPECT_NEAR(TestSupport::probeDuration(jobs[i]->output()), analysis.scenes[i].length(), 1 / 30.0);
    }
    // The second clip opens on the bars, not on the pattern before the cut.
    const QImage first = SceneMedia::frameAt(jobs[1]->output(), 0);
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
    const double times[] = {0.5, 2.3};
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_NO_THROW(runJob(jobs[i]));
        const QImage still(jobs[i]->output());
        ASSERT_EQ(still.size(), QSize(320, 240));
        const double at = SceneMedia::difference(still, SceneMedia::frameAt(source, times[i]));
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
    const QString error = TestSupport::toolErrorOf([&] { runJob(jobs[0]); });
    EXPECT_TRUE(error.startsWith("Scene 2 of pcm-in-matroska can't be copied into MP4 without re-encoding"))
        << error.toStdString();
    EXPECT_TRUE(error.contains("pcm_s16le")) << error.toStdString();
    EXPECT_TRUE(error.endsWith("Choose the split method Exact (frame-accurate) to re-encode it.")) << error.toStdString();
    EXPECT_EQ(TestSupport::filesIn(out), QStringList());

    // Exact re-encodes it.
    const QList<JobPtr> exact = clips(withMethod(SplitMethod::exact), source, {{2, 1, 2}}, 25);
    ASSERT_NO_THROW(runJob(exact[0]));
    EXPECT_EQ(frameCount(exact[0]->output()), 25);
}
