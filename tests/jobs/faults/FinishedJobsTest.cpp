// A finished job is a good file, for every tool that runs ffmpeg: an output folder that
// fills up, and an ffmpeg that ends well after a write that was cut short, leave nothing
// and say why.
#include "Engine/core/AppSettings.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/PartialFile.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/jobs/AudioEditorJob.h"
#include "Engine/jobs/AudioExtractorJob.h"
#include "Engine/jobs/CompressorJob.h"
#include "Engine/jobs/ConverterJob.h"
#include "Engine/jobs/CropJob.h"
#include "Engine/jobs/GifJob.h"
#include "Engine/jobs/MergeJob.h"
#include "Engine/jobs/QuickEditJob.h"
#include "Engine/jobs/ReframeJob.h"
#include "Engine/jobs/SceneExportJob.h"
#include "Engine/jobs/StabilizerJob.h"
#include "Engine/jobs/ThumbnailsJob.h"
#include "Engine/jobs/TrimJob.h"
#include "Engine/jobs/WatermarkJob.h"
#include "FaultSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using Kind = Job::Status::Kind;

namespace {

// Pairs a name for the failure trace with a factory. The job is made on demand, not when the list
// is built, because each test first puts its own output folder in place.
struct Tool {
    const char* name;
    std::function<JobPtr(const QString& clip)> make;
};

// One job per ffmpeg tool, on a 2 s clip with sound, writing into the output folder in use.
QList<Tool> ffmpegTools()
{
    // Where batch returns a list, value(0) gives a null JobPtr for an empty one instead of an
    // invalid access, and the tests' ASSERT_TRUE(job) then reports which tool made no job.
    return {
        {"Converter",
         [](const QString& clip) {
             ConverterJob::Settings s;
             s.hardware = false;
             return ConverterJob::batch(s, {clip}).value(0);
         }},
        {"Compressor",
         [](const QString& clip) {
             CompressorJob::Settings s;
             s.hardware = false;
             return CompressorJob::batch(s, {clip}).value(0);
         }},
        {"Audio Extractor", [](const QString& clip) { return AudioExtractorJob::batch({}, {clip}).value(0); }},
        {"Audio Editor", [](const QString& clip) { return AudioEditorJob::make({}, clip, 0, 2); }},
        {"Trim",
         [](const QString& clip) {
             TrimSettings s;
             s.fast = false;
             s.hardware = false;
             // Takes the middle second of the 2 s clip, so neither end of the cut falls on an end
             // of the source.
             return TrimJob::make(s, clip, 0.5, 1.5);
         }},
        {"Merge",
         [](const QString& clip) {
             MergeJob::Settings s;
             s.hardware = false;
             // The same clip serves as both inputs, so one sample file is enough for a merge.
             return MergeJob::job(s, {clip, clip});
         }},
        {"Quick Edit",
         [](const QString& clip) {
             QuickEditJob::Settings s;
             s.hardware = false;
             // A quarter turn gives the job a real change to make to the picture.
             s.rotation = 90;
             return QuickEditJob::batch(s, {clip}).value(0);
         }},
        {"GIF Maker", [](const QString& clip) { return GifJob::make({}, clip, 0, 1); }},
        {"Thumbnails sheet", [](const QString& clip) { return ThumbnailsJob::makeSheets({}, {clip}).value(0); }},
        {"Thumbnails frame", [](const QString& clip) { return ThumbnailsJob::makeFrame(clip, 1.0); }},
        {"Watermark",
         [](const QString& clip) {
             WatermarkJob::Settings s;
             s.hardware = false;
             return WatermarkJob::batch(s, {clip}).value(0);
         }},
        {"Crop & Resize",
         [](const QString& clip) {
             CropJob::Settings s;
             s.hardware = false;
             return CropJob::batch(s, {clip}).value(0);
         }},
        {"Auto Reframe",
         [](const QString& clip) {
             ReframeJob::Settings s;
             s.hardware = false;
             // Zero keeps the resolution of the crop instead of scaling it to a chosen short side.
             s.shortSide = 0;
             return ReframeJob::batch(s, {clip}).value(0);
         }},
        {"Stabilizer",
         [](const QString& clip) {
             StabilizerJob::Settings s;
             s.hardware = false;
             return StabilizerJob::batch(s, {clip}).value(0);
         }},
        {"Scene clip",
         [](const QString& clip) {
             SceneExportJob::Settings s;
             s.hardware = false;
             return SceneExportJob::clips(s, clip, {{1, 0, 1}}, 30).value(0);
         }},
        {"Scene still",
         [](const QString& clip) {
             return SceneExportJob::stills(clip, {{1, 0, 1}}).value(0);
         }},
    };
}

class FinishedJobs : public ::testing::Test {
protected:
    // Runs before each test and holds for jobs made with default settings too, so results don't
    // depend on the graphics hardware of the machine.
    void SetUp() override { HardwareEncoder::setUsableForTesting(false); }
};

} // namespace

// The counterpart of the fault tests below: without it, a check that turned down good files would
// go unnoticed, since those tests expect failures anyway.
TEST_F(FinishedJobs, EveryToolRunsCleanOnAGoodDisk)
{
    // The checks pass the files they should: every tool's output is published.
    for (const Tool& tool : ffmpegTools()) {
        SCOPED_TRACE(tool.name);
        // A new folder for each tool, set before the job is made, lets the listing below be
        // compared with exactly one name.
        const QString out = TestSupport::useFreshOutputFolder();
        const JobPtr job = tool.make(TestSupport::sampleClip());
        ASSERT_TRUE(job);
        EXPECT_EQ(FaultSupport::run(job), Job::Status::done(job->status().message)) << job->status().message.toStdString();
        // Comparing the whole listing, rather than looking for the output, also catches a partial
        // or scratch file left beside it.
        EXPECT_EQ(TestSupport::filesIn(out), QStringList {QFileInfo(job->output()).fileName()});
    }
}

// Needs a real file system with no room left, so the write errors come from the kernel and not
// from a script.
TEST_F(FinishedJobs, AFullOutputFolderSaysSoAndLeavesNothing)
{
    for (const Tool& tool : ffmpegTools()) {
        SCOPED_TRACE(tool.name);
        // Made afresh in each round and before the job, since it sets the output folder. Its
        // destructor unmounts at the end of the round, so one tool's leftovers can't reach the
        // next.
        FaultSupport::FullFolder full;
        // The skip returns from the whole test, not just from this round, so no later tool is
        // tried without the mount.
        if (!full.ready())
            GTEST_SKIP() << full.why().toStdString();
        const JobPtr job = tool.make(TestSupport::sampleClip());
        ASSERT_TRUE(job);
        // The full sentence is compared, path included, so a job that passed on ffmpeg's own error
        // text would fail here.
        EXPECT_EQ(FaultSupport::run(job), Job::Status::failed("The disk holding " + full.path() + " is full."));
        // The filler is the guard's own file and must be the one thing left; a partial output
        // would show up as a second name.
        EXPECT_EQ(TestSupport::filesIn(full.path()), QStringList {FaultSupport::FullFolder::fillerName});
    }
}

TEST_F(FinishedJobs, AWriteCutShortIsNeverPublishedThoughFFmpegEndsWell)
{
    // ffmpeg 5.1 exits 0 when it can't write the index at the end; this stand-in's writes
    // stop at 1 KB (as on a full disk) and it exits 0 whatever happened.
    const QString standIn = FaultSupport::ffmpegCutShort();
    // One script serves the whole loop, as it keeps no state between runs.
    for (const Tool& tool : ffmpegTools()) {
        SCOPED_TRACE(tool.name);
        const QString out = TestSupport::useFreshOutputFolder();
        const JobPtr job = tool.make(TestSupport::sampleClip());
        ASSERT_TRUE(job);
        // Set after the job is made, so the test relies on the ffmpeg path being looked up when
        // the job runs. The guard ends with the round, and the next tool is made with the normal
        // path again.
        FaultSupport::ScopedSetting fake("ffmpegPath", standIn);
        const Job::Status status = FaultSupport::run(job);
        EXPECT_EQ(status.kind, Kind::failed) << status.message.toStdString();
        // Just the output's file name is required, which leaves the rest of the wording free to
        // differ between tools.
        EXPECT_TRUE(status.message.contains(QFileInfo(job->output()).fileName())) << status.message.toStdString();
        // Here the folder must be completely empty: neither the cut output nor a temporary file
        // may stay.
        EXPECT_EQ(TestSupport::filesIn(out), QStringList());
    }
}
