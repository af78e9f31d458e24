// Where the cause of a failure is known before or after the work, the job says it in one
// sentence rather than with ffmpeg's last lines.
#include "Engine/analysis/SceneAnalysis.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/jobs/CompressorJob.h"
#include "Engine/jobs/ConverterJob.h"
#include "Engine/jobs/CropJob.h"
#include "Engine/jobs/GifJob.h"
#include "Engine/jobs/ImageConverterJob.h"
#include "Engine/jobs/ReframeJob.h"
#include "Engine/jobs/SceneExportJob.h"
#include "Engine/jobs/StabilizerJob.h"
#include "Engine/jobs/ThumbnailsJob.h"
#include "FaultSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using Kind = Job::Status::Kind;

namespace {

// Compares whole sentences in most places, so a change to a message in the engine has to be made
// here as well.
class OneSentence : public ::testing::Test {
protected:
    void SetUp() override { HardwareEncoder::setUsableForTesting(false); }
};

// A lossless clip of that size (x264 takes no odd sizes), with `frames` frames at 25 fps.
QString tinyClip(int side, int frames = 25)
{
    // One arg call fills both places: a side of 3 gives 3x3, and the file is named "tiny 3x3.mkv".
    const QString size = QString("%1x%1").arg(side);
    return TestSupport::makeMedia(
        QString("tiny %1.mkv").arg(size),
        {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-frames:v", QString::number(frames), "-c:v", "ffv1"});
}

} // namespace

// Covers three jobs and the scene analysis, which share one sentence and differ in the verb that
// ends its first part.
TEST_F(OneSentence, ATinyVideoIsTooSmallBeforeAnyWork)
{
    // The work text completes "too small to", so it has to read on from there, as "crop" or "find
    // its scenes" do.
    struct Case {
        const char* tool;
        const char* work;
        std::function<JobPtr(const QString&)> make; // none: the scene analysis
    };
    const Case cases[] = {
        {"Crop & Resize", "crop",
         [](const QString& clip) {
             CropJob::Settings s;
             s.hardware = false;
             return CropJob::batch(s, {clip}).value(0);
         }},
        {"Stabilizer", "stabilize",
         [](const QString& clip) {
             StabilizerJob::Settings s;
             s.hardware = false;
             return StabilizerJob::batch(s, {clip}).value(0);
         }},
        {"Auto Reframe", "reframe",
         [](const QString& clip) {
             ReframeJob::Settings s;
             s.hardware = false;
             return ReframeJob::batch(s, {clip}).value(0);
         }},
        {"Scene Detection", "find its scenes", {}},
    };
    // Both sides are odd and far below the limit of 16; 1 is the smallest a picture can have.
    for (int side : {1, 3}) {
        const QString clip = tinyClip(side);
        // Two of the three places are filled here and %3 stays open for the work text. With side 3
        // and "crop" it reads: tiny 3x3.mkv is 3 × 3 pixels, too small to crop.
        const QString expected
            = QString("%1 is %2 \u00d7 %2 pixels, too small to %3. It needs at least 16 \u00d7 16 pixels.")
                  .arg(QFileInfo(clip).fileName())
                  .arg(side);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(side));
            const QString out = TestSupport::useFreshOutputFolder();
            // An empty std::function tests false. The analysis isn't a job and has no status, so
            // its message is taken from the error it raises.
            if (!c.make) {
                EXPECT_EQ(TestSupport::toolErrorOf([&] { SceneAnalysis::run(clip, 0.3, 1.0, [](double) {}); }),
                          expected.arg(c.work));
                continue;
            }
            const JobPtr job = c.make(clip);
            ASSERT_TRUE(job);
            EXPECT_EQ(FaultSupport::run(job), Job::Status::failed(expected.arg(c.work)));
            // A refusal before the work must not leave so much as a started file.
            EXPECT_EQ(TestSupport::filesIn(out), QStringList());
        }
    }
}

// A single frame is the shortest video there is: it lasts 0.04 s at 25 fps, so code that expects a
// second sample or a scene change finds none.
TEST_F(OneSentence, AOneFrameClipIsReframedAndGivesItsStill)
{
    const QString clip = TestSupport::makeMedia(
        "one frame.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    TestSupport::useFreshOutputFolder();
    ReframeJob::Settings reframe;
    reframe.hardware = false;
    reframe.shortSide = 0;
    const JobPtr reframed = ReframeJob::batch(reframe, {clip}).value(0);
    EXPECT_EQ(FaultSupport::run(reframed).kind, Kind::done) << reframed->status().message.toStdString();

    // The one scene the analysis finds, and its still.
    const SceneAnalysis analysis = SceneAnalysis::run(clip, 0.3, 1.0, [](double) {});
    // Must hold before the next step, because the still is made from this scene.
    ASSERT_EQ(analysis.scenes.size(), 1);
    const JobPtr still = SceneExportJob::stills(clip, analysis.scenes).value(0);
    EXPECT_EQ(FaultSupport::run(still).kind, Kind::done) << still->status().message.toStdString();
    // The still has the width of the 320x240 source, so it is a real picture at full size and not
    // an empty file.
    EXPECT_EQ(TestSupport::probeEntry(still->output(), "stream=width", "v:0"), "320");
}

// Two halves: the folder vanishes under a running job, and then a later job finds it missing at
// the start.
TEST_F(OneSentence, AnOutputFolderRemovedDuringAJobIsSaidAndComesBack)
{
    const QString out = TestSupport::useFreshOutputFolder();
    ConverterJob::Settings s;
    s.hardware = false;
    const JobPtr job = ConverterJob::batch(s, {TestSupport::sampleClip()}).value(0);
    {
        // The folder goes while ffmpeg writes into it.
        FaultSupport::ScopedSetting fake("ffmpegPath", FaultSupport::ffmpegThen("rm -rf \"$(dirname \"$last\")\""));
        EXPECT_EQ(FaultSupport::run(job),
                  Job::Status::failed("The output folder " + out + " was removed while the job was running."));
    }
    // The next job makes the folder again.
    const JobPtr next = ConverterJob::batch(s, {TestSupport::sampleClip()}).value(0);
    // Removed after the job was made, so the folder has to be created when the job runs and not
    // when batch plans it.
    ASSERT_TRUE(QDir(out).removeRecursively());
    EXPECT_EQ(FaultSupport::run(next).kind, Kind::done) << next->status().message.toStdString();
    // The clip lasts 2 s, so a file that was only begun would miss this range.
    EXPECT_NEAR(TestSupport::probeDuration(next->output()), 2.0, 0.1);
}

// The input name takes 245 + 4 = 249 bytes, within the usual limit of 255 for one name. The 11
// bytes of "-compressed" push the output past it.
TEST_F(OneSentence, AnOutputNameTooLongIsSaidBeforeTheWork)
{
    const QString out = TestSupport::useFreshOutputFolder();
    // 245 bytes and ".mp4" fit; with "-compressed" the output's name doesn't.
    const QString input = TestSupport::freshDir("long") + "/" + QString(245, 'a') + ".mp4";
    ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), input));
    const QString marker = TestSupport::freshDir("ran") + "/ffmpeg ran";
    // The marker appears after any run of ffmpeg, even one that fails, so its absence proves that
    // none took place. Single quotes are needed because its name holds a space.
    FaultSupport::ScopedSetting fake("ffmpegPath", FaultSupport::ffmpegThen("touch '" + marker + "'"));
    CompressorJob::Settings s;
    s.hardware = false;
    const JobPtr job = CompressorJob::batch(s, {input}).value(0);
    EXPECT_EQ(FaultSupport::run(job),
              Job::Status::failed("The name " + QFileInfo(job->output()).fileName()
                                  + " is too long for the file system of the output folder. "
                                    "Give the source file a shorter name and try again."));
    EXPECT_FALSE(QFileInfo::exists(marker)) << "ffmpeg ran before the name was found too long";
    EXPECT_EQ(TestSupport::filesIn(out), QStringList());
}

// Uses a store of its own in a fresh folder, so the absurd values never reach the shared settings.
TEST_F(OneSentence, AStoredSizeBeyondReasonReadsAsTheDefault)
{
    SettingsStore store(TestSupport::freshDir("store") + "/settings.json");
    // 2e9 still fits a 32-bit int, whose top is 2,147,483,647, so converting the number wouldn't
    // turn it away; the readers need a range check.
    for (const char* key : {"rf.size", "gif.width", "thumb.tileWidth", "thumb.columns", "thumb.rows"})
        store.setValue(key, 2e9);
    // Compares with a default-built Settings instead of a number, so a changed default needs no
    // change here.
    EXPECT_EQ(ReframeJob::Settings::read(store).shortSide, ReframeJob::Settings().shortSide);
    EXPECT_EQ(GifSettings::read(store).width, GifSettings().width);
    const ThumbnailSettings thumbs = ThumbnailSettings::read(store);
    EXPECT_EQ(thumbs.tileWidth, ThumbnailSettings().tileWidth);
    EXPECT_EQ(thumbs.columns, ThumbnailSettings().columns);
    EXPECT_EQ(thumbs.rows, ThumbnailSettings().rows);
    // Sizes the screens offer still read as themselves.
    store.setValue("rf.size", 720);
    // Stored as a double on purpose: a whole number that comes back as 640.0 must still read as
    // the int 640.
    store.setValue("gif.width", 640.0);
    EXPECT_EQ(ReframeJob::Settings::read(store).shortSide, 720);
    EXPECT_EQ(GifSettings::read(store).width, 640);
}
