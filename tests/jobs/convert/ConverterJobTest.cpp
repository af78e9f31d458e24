/*
 * Checks the converter in two ways: by comparing stored settings, ffmpeg arguments and reserved
 * names without running anything, and by running real conversions and probing the files they make.
 * The real runs go from settings through batch to a job, whose work runs in the test's thread
 * before its output path is inspected. Hardware encoding is switched off before each test so that
 * expectations don't depend on the machine.
 */
#include "ConvertTestSupport.h"

#include "Engine/core/AppSettings.h"
#include "Engine/jobs/ConverterJob.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ConvertTest;

namespace {

class ConverterJobTest : public ::testing::Test {
protected:
    void SetUp() override { HardwareEncoder::setUsableForTesting(false); }
};

// Fields not passed here keep the struct's defaults, which is why the expected arguments below can
// use quality 0.65.
ConverterJob::Settings settingsFor(const QString& preset, int maxHeight = 0)
{
    ConverterJob::Settings s;
    s.presetID = preset;
    s.maxHeight = maxHeight;
    return s;
}

} // namespace

TEST_F(ConverterJobTest, DefaultsReadFromAnEmptyStoreAndStoredValuesWin)
{
    // The fresh folder holds no settings file, so the first read can return nothing but defaults.
    SettingsStore store(TestSupport::freshDir("conv-settings") + "/s.json");
    ConverterJob::Settings s = ConverterJob::Settings::read(store);
    EXPECT_EQ(s.presetID, "mp4-h264");
    EXPECT_EQ(s.maxHeight, 0);
    EXPECT_DOUBLE_EQ(s.quality, 0.65);
    EXPECT_TRUE(s.hardware);
    EXPECT_TRUE(store.keys().isEmpty()); // reading writes nothing

    // Each stored value differs from its default, so a key that was misspelled or not read would
    // show up as a default below.
    store.setValue("conv.preset", "webm-vp9");
    store.setValue("conv.maxHeight", 720);
    store.setValue("conv.quality", 0.2);
    store.setValue("useHardwareEncoding", false);
    s = ConverterJob::Settings::read(store);
    EXPECT_EQ(s.presetID, "webm-vp9");
    EXPECT_EQ(s.maxHeight, 720);
    EXPECT_DOUBLE_EQ(s.quality, 0.2);
    EXPECT_FALSE(s.hardware);
}

TEST_F(ConverterJobTest, ArgumentsFollowTheFormat)
{
    // One row per format: scaled says whether a height limit must reach the arguments, and
    // titleExt is the format name shown at the end of the title.
    struct Case {
        QString preset;
        int maxHeight;
        bool scaled;
        QString titleExt;
    };
    const Case cases[] = {
        {"mp4-h264", 0, false, "MP4"},
        {"mp4-h264", 1080, true, "MP4"},
        {"mov-prores", 480, true, "MOV"},
        {"remux-mp4", 1080, false, "MP4"}, // a remux never scales
        {"mp3", 720, false, "MP3"},        // nor does an audio format
        {"no-such-format", 0, false, "MP4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset.toStdString());
        const auto s = settingsFor(c.preset, c.maxHeight);
        const FFmpegCommand cmd = ConverterJob::command(s, "/in/clip.mov", probe(12.5, "h264", "aac"), "/out/clip.x");
        // The whole list is compared, so order counts: input, optional filter, codec arguments,
        // then the output path last. With mp4-h264 and 1080 the filter is scale=-2:'min(ih,1080)',
        // which takes a 2160-line picture down to 1080 but leaves 720 lines alone. The -2 derives
        // an even width from the aspect ratio, and the quotes keep the comma from ending the
        // filter.
        QStringList expected{"-i", "/in/clip.mov"};
        if (c.scaled)
            expected << "-vf" << QStringLiteral("scale=-2:'min(ih,%1)'").arg(c.maxHeight);
        expected << OutputPreset::byID(c.preset).codecArgs(0.65) << "/out/clip.x";
        EXPECT_EQ(cmd.arguments, expected);
        EXPECT_EQ(cmd.duration, 12.5);
        EXPECT_EQ(ConverterJob::title(s, "/in/clip.mov"), QStringLiteral("Convert clip.mov \u2192 ") + c.titleExt);
    }
    // No probe (or no duration): no progress fractions, same arguments.
    EXPECT_FALSE(ConverterJob::command(settingsFor("mp4-h264"), "/in/x", std::nullopt, "/o").duration);
    // An unknown id falls back to mp4-h264 instead of failing, so a stale stored value still
    // converts.
    EXPECT_EQ(settingsFor("no-such-format").preset(), OutputPreset::byID("mp4-h264"));
}

TEST_F(ConverterJobTest, BatchReservesNamesInListOrder)
{
    const QString dir = TestSupport::freshDir("conv-batch");
    // None of these inputs is created, so building the jobs must not need them. The first two
    // differ only in extension and would both become batchname.mp4.
    const QStringList inputs{dir + "/batchname.mov", dir + "/batchname.mkv", dir + "/other.wav"};
    const QList<JobPtr> jobs = ConverterJob::batch(settingsFor("mp4-hevc"), inputs);
    ASSERT_EQ(jobs.size(), 3);
    const QString out = AppSettings::outputDirectory();
    // No work has run and no output exists yet, so the " (1)" has to come from a name held by the
    // first job, not from a file on disk.
    EXPECT_EQ(jobs[0]->output(), out + "/batchname.mp4");
    EXPECT_EQ(jobs[1]->output(), out + "/batchname (1).mp4");
    EXPECT_EQ(jobs[2]->output(), out + "/other.mp4");
    EXPECT_EQ(jobs[1]->inputs(), QStringList{inputs[1]});
    EXPECT_EQ(jobs[2]->title(), QStringLiteral("Convert other.wav \u2192 MP4"));
}

TEST_F(ConverterJobTest, DefaultsMakeH264AacMp4)
{
    const QString in = TestSupport::sampleClip();
    const JobPtr job = ConverterJob::batch(ConverterJob::Settings{}, {in}).first();
    ASSERT_EQ(runWork(job), std::nullopt);
    const QString out = job->output();
    EXPECT_TRUE(out.endsWith("/sample clip.mp4"));
    EXPECT_EQ(TestSupport::probeEntry(out, "stream=codec_name", "v:0").trimmed(), "h264");
    EXPECT_EQ(TestSupport::probeEntry(out, "stream=codec_name", "a:0").trimmed(), "aac");
    EXPECT_TRUE(TestSupport::probeEntry(out, "format=format_name").contains("mp4"));
    EXPECT_EQ(frameSize(out), "320x240");
    EXPECT_NEAR(TestSupport::probeDuration(out), 2.0, 0.1);
}

TEST_F(ConverterJobTest, MaxResolutionShrinksButNeverEnlarges)
{
    // A limit of 360 halves 1280x720 to 640x360. The sample clip is only 240 lines high, so
    // min(240, 360) keeps it at 320x240.
    const QString big = TestSupport::makeMedia("conv 1280x720.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
         "-pix_fmt", "yuv420p"});
    struct Case {
        QString input;
        int maxHeight;
        QString size;
    };
    const Case cases[] = {
        {big, 360, "640x360"},
        {TestSupport::sampleClip(), 360, "320x240"},
    };
    for (const Case& c : cases) {
        const JobPtr job = ConverterJob::batch(settingsFor("mkv-h264", c.maxHeight), {c.input}).first();
        ASSERT_EQ(runWork(job), std::nullopt);
        EXPECT_EQ(frameSize(job->output()), c.size) << c.input.toStdString();
        // The generated clip has no sound, so it must give 0 here as well.
        EXPECT_EQ(streamCount(job->output(), "a"), streamCount(c.input, "a"));
    }
}

TEST_F(ConverterJobTest, AudioFormatDropsThePicture)
{
    // The limit of 360 is there to show that it does no harm when there is no picture to scale.
    const JobPtr job = ConverterJob::batch(settingsFor("flac", 360), {TestSupport::sampleClip()}).first();
    ASSERT_EQ(runWork(job), std::nullopt);
    EXPECT_TRUE(job->output().endsWith(".flac"));
    EXPECT_EQ(streamCount(job->output(), "v"), 0);
    EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=codec_name", "a:0").trimmed(), "flac");
}

TEST_F(ConverterJobTest, OddNamesConvert)
{
    const QString dir = TestSupport::freshDir("conv odd");
    // These names hold a leading dash, a percent sign, both kinds of quotes and a non-ASCII
    // letter, which could each be misread as an option, a placeholder or shell quoting.
    for (const QString name : {"-dash first.mov", "100% \"quoted\" it's été.mov"}) {
        const QString in = dir + "/" + name;
        ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), in));
        const JobPtr job = ConverterJob::batch(settingsFor("mkv-h264", 120), {in}).first();
        ASSERT_EQ(runWork(job), std::nullopt) << name.toStdString();
        // completeBaseName removes just the last extension, so the rest of the name must come
        // through unchanged.
        EXPECT_EQ(QFileInfo(job->output()).completeBaseName(), QFileInfo(name).completeBaseName());
        EXPECT_EQ(frameSize(job->output()), "160x120");
        // The source must still be there after the conversion.
        EXPECT_TRUE(QFileInfo::exists(in));
    }
}

TEST_F(ConverterJobTest, UnprobeableFileStillGoesToFFmpeg)
{
    const QString dir = TestSupport::freshDir("conv-bad");
    const QString bad = TestSupport::writeFile(dir + "/not media.mov", "this is not a video");
    // Text in a .mov file still yields a job. The failure appears when the work runs, and no
    // output file may be left behind.
    const JobPtr job = ConverterJob::batch(ConverterJob::Settings{}, {bad}).first();
    const auto error = runWork(job);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(QFileInfo::exists(job->output()));
}
