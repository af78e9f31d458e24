/*
 * Checks that pulling the sound out of a file keeps one audio track and no picture. The first test
 * compares the ffmpeg argument list without running anything; the others make small media files,
 * build a job with batch(), run it with runWork() and probe the result. runWork() gives no value
 * on success and the error text on failure, so it has to come before any look at the output.
 */
#include "ConvertTestSupport.h"

#include "Engine/jobs/AudioExtractorJob.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ConvertTest;

TEST(AudioExtractorJobTest, SettingsAndArguments)
{
    SettingsStore store(TestSupport::freshDir("ax-settings") + "/s.json");
    auto s = AudioExtractorJob::Settings::read(store);
    EXPECT_EQ(s.presetID, "mp3");
    EXPECT_FALSE(s.normalize);

    s.normalize = true;
    const auto cmd = AudioExtractorJob::command(s, "/in/talk.mov", probe(8, "h264", "aac"), "/out/talk-audio.mp3");
    // The filter chain resamples before and after loudnorm. The last step matters because loudnorm
    // can hand on audio at 192 kHz, which is brought down to 48000 here.
    EXPECT_EQ(cmd.arguments, (QStringList{"-i", "/in/talk.mov", "-map", "0:a:0", "-af",
                                          "aresample=192000,loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000"}
                              + OutputPreset::byID("mp3").codecArgs(0.65) + QStringList{"/out/talk-audio.mp3"}));
    EXPECT_EQ(cmd.duration, 8);
    EXPECT_EQ(AudioExtractorJob::title("/in/talk.mov"), "Extract audio from talk.mov");

    // A name that matches no row uses the mp4-h264 row, still with the first audio stream only.
    s = {"gone", false};
    // The probe has neither a duration nor a video stream, and the command is still built. Without
    // normalising there is no -af at all.
    EXPECT_EQ(AudioExtractorJob::command(s, "/i", probe({}, {}, "mp3"), "/o").arguments,
              (QStringList{"-i", "/i", "-map", "0:a:0"} + OutputPreset::byID("mp4-h264").codecArgs(0.65)
               + QStringList{"/o"}));
}

TEST(AudioExtractorJobTest, KeepsOnlyTheFirstAudioTrack)
{
    // The two tracks differ in sample rate, 44100 and 22050, so the rate of the result tells which
    // one was kept.
    const QString in = TestSupport::makeMedia("ax two tracks.mkv",
        {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15:duration=1", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=1:sample_rate=44100", "-f", "lavfi", "-i",
         "sine=frequency=880:duration=1:sample_rate=22050", "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264",
         "-preset", "ultrafast", "-c:a", "pcm_s16le"});
    const JobPtr job = AudioExtractorJob::batch({"m4a", false}, {in}).first();
    EXPECT_TRUE(job->output().endsWith("/ax two tracks-audio.m4a"));
    ASSERT_EQ(runWork(job), std::nullopt);
    EXPECT_EQ(streamCount(job->output(), "v"), 0);
    EXPECT_EQ(streamCount(job->output(), "a"), 1);
    EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=sample_rate", "a:0").trimmed(), "44100");
    EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=codec_name", "a:0").trimmed(), "aac");
}

TEST(AudioExtractorJobTest, AudioFileConvertsWithTheSuffix)
{
    const QString song = TestSupport::makeMedia("song.wav", {"-f", "lavfi", "-i", "sine=duration=1:sample_rate=48000"});
    const JobPtr job = AudioExtractorJob::batch({"flac", false}, {song}).first();
    EXPECT_EQ(QFileInfo(job->output()).fileName(), "song-audio.flac");
    ASSERT_EQ(runWork(job), std::nullopt);
    EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=codec_name", "a:0").trimmed(), "flac");
}

TEST(AudioExtractorJobTest, SilentVideoFailsBeforeFFmpeg)
{
    const QString silent = TestSupport::silentVideo("silent screen.mp4");
    const JobPtr job = AudioExtractorJob::batch({"mp3", false}, {silent}).first();
    EXPECT_EQ(runWork(job), QString("silent screen.mp4 has no audio track."));
    // The refusal must come before an output file is created, so no empty result is left behind.
    EXPECT_FALSE(QFileInfo::exists(job->output()));
}
