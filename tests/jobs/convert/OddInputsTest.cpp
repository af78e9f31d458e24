// What a user throws at the conversion tools by mistake: empty files, text with a video
// extension, sound where a picture is needed, awkward names. Every case ends with a clear
// message or a correct file, and the input is left as it was.
#include "ConvertTestSupport.h"

#include "Engine/jobs/AudioExtractorJob.h"
#include "Engine/jobs/CompressorJob.h"
#include "Engine/jobs/ConverterJob.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/jobs/MergeJob.h"
#include "Engine/jobs/QuickEditJob.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ConvertTest;

namespace {

// Each test gets its own fixture object, so the override below is applied again before every case
// and doesn't depend on the order the tests run in.
class OddInputsTest : public ::testing::Test {
protected:
    // With hardware encoders reported as unusable, jobs that leave their hardware option at its
    // default take the same path whatever machine runs the suite.
    void SetUp() override { HardwareEncoder::setUsableForTesting(false); }
};

using TestSupport::writeFile;

// Hashes the whole content, so two equal digests taken before and after a job show that the input
// still holds the same bytes.
QByteArray digest(const QString& path)
{
    return QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha1);
}

QuickEditJob::Settings rotated()
{
    QuickEditJob::Settings s;
    s.rotation = 90;
    return s;
}

MergeJob::Settings merging(MergeJob::Mode mode)
{
    MergeJob::Settings s;
    s.mode = mode;
    return s;
}

ConverterJob::Settings converting(const QString& preset)
{
    ConverterJob::Settings s;
    s.presetID = preset;
    return s;
}

// A refusal to check. With `raw` left out the message has to equal `expected` exactly; with it,
// the message is split at the first blank line and each part is checked on its own.
struct Case {
    JobPtr job;
    QString expected; // the whole message, or its leading sentence when `raw` is given
    QString raw = {}; // a part of what ffprobe said, after the sentence
};

// Runs each job and checks four things: it reports an error, the wording fits, no output file
// exists, and the inputs keep their digests. The ASSERT leaves only this function, so a job that
// wrongly succeeds skips the cases after it while the calling test goes on.
void expectRefused(const QList<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job->title().toStdString());
        // Filled in the order of inputs(), because the loop at the end pairs digest and input by
        // index. A merge has two entries here, the other jobs one.
        QList<QByteArray> before;
        for (const QString& input : c.job->inputs())
            before << digest(input);
        const auto error = runWork(c.job);
        ASSERT_TRUE(error.has_value());
        if (!c.raw.isEmpty()) {
            // Section 0 is the text before the first blank line and section 1 onward is all the
            // rest: "A.\n\nB\n\nC" gives "A." and then "B\n\nC".
            EXPECT_EQ(error->section("\n\n", 0, 0), c.expected) << error->toStdString();
            EXPECT_TRUE(error->section("\n\n", 1).contains(c.raw)) << error->toStdString();
        } else {
            // Full equality also proves that nothing from ffprobe was appended.
            EXPECT_EQ(*error, c.expected);
        }
        EXPECT_FALSE(QFileInfo::exists(c.job->output()));
        for (qsizetype i = 0; i < c.job->inputs().size(); ++i)
            EXPECT_EQ(digest(c.job->inputs()[i]), before[i]);
    }
}

} // namespace

TEST_F(OddInputsTest, EmptyAndNonMediaFilesAreRefused)
{
    const QString dir = TestSupport::freshDir("odd bad");
    const QString empty = writeFile(dir + "/empty.mp4", {});
    const QString text = writeFile(dir + "/notes.mp4", "just some words\n");
    const QString clip = TestSupport::sampleClip();
    // A folder that ends in .mp4 can't be told from a video by its extension, so the job has to
    // look at what the path really is.
    const QString folder = TestSupport::freshDir("odd folder.mp4");
    // Every tool answers the same: one sentence naming the file, ffprobe's words after it.
    const QString unreadable = QStringLiteral("notes.mp4 isn't a video or audio file that FFmpeg can read.");
    // FFmpeg's MP4 reader says this when it finds no index. The text file gets that reader through
    // its .mp4 extension, so another extension would change the words.
    const QString raw = QStringLiteral("moov atom not found");
    // The file "gone.mp4" is never created. The two joins put the bad clip second and then first,
    // so the message has to name the right one and not simply the first input.
    expectRefused({
        {ConverterJob::batch({}, {empty}).first(), "empty.mp4 is empty."},
        {ConverterJob::batch({}, {text}).first(), unreadable, raw},
        {ConverterJob::batch({}, {folder}).first(), QFileInfo(folder).fileName() + " is a folder, not a media file."},
        {CompressorJob::batch({}, {empty}).first(), "empty.mp4 is empty."},
        {CompressorJob::batch({}, {text}).first(), unreadable, raw},
        {AudioExtractorJob::batch({}, {text}).first(), unreadable, raw},
        {QuickEditJob::batch(rotated(), {empty}).first(), "empty.mp4 is empty."},
        {QuickEditJob::batch(rotated(), {dir + "/gone.mp4"}).first(), "gone.mp4 has been moved or deleted."},
        // A join names the clip it couldn't read.
        {MergeJob::job(merging(MergeJob::Mode::reencode), {clip, text}), unreadable, raw},
        {MergeJob::job(merging(MergeJob::Mode::fast), {empty, clip}), "empty.mp4 is empty."},
    });
}

TEST_F(OddInputsTest, MissingPictureOrSoundIsNamed)
{
    const QString tone = TestSupport::sampleTone();
    const QString silent = TestSupport::silentVideo("odd silent.mp4");
    // Muting a file that holds only sound would leave no stream to write, so a refusal is expected
    // in place of an empty result.
    QuickEditJob::Settings muted;
    muted.mute = true;
    expectRefused({
        {ConverterJob::batch(converting("mp3"), {silent}).first(), "odd silent.mp4 has no audio track."},
        {QuickEditJob::batch(muted, {tone}).first(),
         "sample tone.wav has no video, so removing its audio would leave nothing."},
    });
    // Sound into an audio format is what the Converter is for.
    const JobPtr audio = ConverterJob::batch(converting("flac"), {tone}).first();
    // runWork returns the error message, so nullopt means success. The ASSERT matters because the
    // probe below needs the finished file.
    ASSERT_EQ(runWork(audio), std::nullopt);
    EXPECT_EQ(TestSupport::probeEntry(audio->output(), "stream=codec_name", "a:0").trimmed(), "flac");
}

// A podcast through the video tools: converted into a video format's container, compressed,
// sped up or made louder, it comes out as a file holding only its sound.
TEST_F(OddInputsTest, SoundOnlyFilesComeOutAsSoundOnlyFiles)
{
    TestSupport::useFreshOutputFolder("odd sound");
    // Lowering the tone by 20 dB leaves headroom for the 6 dB boost further down. A clipped peak
    // would rise by less than 6 dB and spoil the comparison.
    const QString podcast = TestSupport::makeMedia(
        "podcast.mp3", {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=6", "-af", "volume=-20dB",
                        "-c:a", "libmp3lame", "-b:a", "96k"});
    // A remux keeps the codec it finds, so this source is already AAC, which is what the remux
    // case expects to see.
    const QString m4a = TestSupport::makeMedia(
        "podcast.m4a", {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=6", "-af", "volume=-20dB",
                        "-c:a", "aac"});
    QuickEditJob::Settings faster;
    faster.speed = 2.0;
    QuickEditJob::Settings louder;
    louder.volumeDB = 6;
    QuickEditJob::Settings turned; // a picture edit only: the sound passes through
    turned.rotation = 90;
    turned.maxHeight = 720;
    CompressorJob::Settings compress;
    compress.hardware = false;
    ConverterJob::Settings capped = converting("mp4-h264");
    capped.maxHeight = 480;
    // Hides the Case of the namespace above inside this test. These jobs should succeed, so it
    // holds facts about the output and no message.
    struct Case {
        JobPtr job;
        QString codec;   // of the one audio stream
        double duration; // seconds
        QString ext;
    };
    // The order counts: the last check reads entries 8 and 9, the louder and the turned job, by
    // index. A case inserted before them would make it compare other files. The sped-up job
    // expects 6 s / 2 = 3 s.
    const Case cases[] = {
        {ConverterJob::batch(capped, {podcast}).first(), "aac", 6, "mp4"},
        {ConverterJob::batch(converting("mp4-hevc"), {podcast}).first(), "aac", 6, "mp4"},
        {ConverterJob::batch(converting("mkv-h264"), {podcast}).first(), "aac", 6, "mkv"},
        {ConverterJob::batch(converting("mov-prores"), {podcast}).first(), "pcm_s16le", 6, "mov"},
        {ConverterJob::batch(converting("webm-vp9"), {podcast}).first(), "opus", 6, "webm"},
        {ConverterJob::batch(converting("remux-mp4"), {m4a}).first(), "aac", 6, "mp4"},
        {CompressorJob::batch(compress, {podcast}).first(), "aac", 6, "mp4"},
        {QuickEditJob::batch(faster, {podcast}).first(), "aac", 3, "mp4"},
        {QuickEditJob::batch(louder, {podcast}).first(), "aac", 6, "mp4"},
        {QuickEditJob::batch(turned, {podcast}).first(), "aac", 6, "mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job->title().toStdString());
        ASSERT_EQ(runWork(c.job), std::nullopt);
        EXPECT_EQ(QFileInfo(c.job->output()).suffix(), c.ext);
        // Zero video streams are required even where a height cap, a rotation or a video preset
        // was asked for.
        EXPECT_EQ(streamCount(c.job->output(), "v"), 0);
        EXPECT_EQ(streamCount(c.job->output(), "a"), 1);
        EXPECT_EQ(TestSupport::probeEntry(c.job->output(), "stream=codec_name", "a:0").trimmed(), c.codec);
        // Lossy audio is stored in whole frames, about 23 ms each for AAC at 44.1 kHz, so the
        // length can't be expected to match exactly.
        EXPECT_NEAR(TestSupport::probeDuration(c.job->output()), c.duration, 0.1);
    }
    // The volume change is heard: 6 dB louder than the same re-encode without it.
    EXPECT_NEAR(maxVolume(cases[8].job->output()) - maxVolume(cases[9].job->output()), 6.0, 0.3);
}

TEST_F(OddInputsTest, AwkwardNamesWorkInEveryTool)
{
    const QString dir = TestSupport::freshDir("odd names");
    // The characters mean something to FFmpeg: a leading dash starts an option, % a sequence
    // pattern, and brackets, commas, semicolons, quotes and backslashes are filter syntax.
    // Unescaped, the name reads -it's 100% "über" [cut], a\b; c=d.mp4, which needs a file system
    // that allows double quotes and backslashes.
    const QString name = QStringLiteral("-it's 100% \"über\" [cut], a\\b; c=d.mp4");
    const QString in = dir + "/" + name;
    // QFile::copy refuses to overwrite, so this relies on the folder being fresh.
    ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), in));
    const QString other = dir + "/plain.mp4";
    ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), other));
    const QByteArray before = digest(in);
    CompressorJob::Settings compress;
    compress.hardware = false;
    // The awkward file comes first in both joins, as the name check below expects the output to
    // start with its name. Both clips are copies of one sample, so their streams match.
    const QList<JobPtr> jobs{
        ConverterJob::batch(converting("mkv-h264"), {in}).first(),
        CompressorJob::batch(compress, {in}).first(),
        AudioExtractorJob::batch({"m4a", true}, {in}).first(),
        QuickEditJob::batch(rotated(), {in}).first(),
        MergeJob::job(merging(MergeJob::Mode::reencode), {in, other}),
        MergeJob::job(merging(MergeJob::Mode::fast), {in, other}),
    };
    for (const JobPtr& job : jobs) {
        SCOPED_TRACE(job->title().toStdString());
        ASSERT_EQ(runWork(job), std::nullopt);
        // completeBaseName drops only the last suffix and keeps the rest of the name. Just the
        // start is compared, since what follows differs from tool to tool.
        EXPECT_TRUE(QFileInfo(job->output()).fileName().startsWith(QFileInfo(name).completeBaseName()))
            << job->output().toStdString();
        // A floor that rules out a stub. It is the same for the joins, although they hold two
        // clips.
        EXPECT_GT(TestSupport::probeDuration(job->output()), 1.5);
    }
    EXPECT_EQ(digest(in), before);
}

TEST_F(OddInputsTest, PercentInAnImageNameIsNotASequence)
{
    // "shot%d.png" must be that file, not shot1.png beside it.
    const QString wanted = TestSupport::makeMedia("shot%d.png",
        {"-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1", "-update", "1"});
    const QString decoy = TestSupport::makeMedia("shot1.png", {"-f", "lavfi", "-i", "color=blue:s=32x32", "-frames:v", "1"});
    // Without "-update 1" FFmpeg would number its output and write shot1.png in place of the name
    // with %d. These checks stop the test if the two files aren't both there.
    ASSERT_TRUE(QFileInfo::exists(wanted));
    ASSERT_TRUE(QFileInfo::exists(decoy));
    // A mirror image keeps its dimensions, so one expected size serves all three jobs.
    QuickEditJob::Settings flip;
    flip.flipH = true;
    const QList<JobPtr> jobs{
        ConverterJob::batch(converting("mkv-h264"), {wanted}).first(),
        QuickEditJob::batch(flip, {wanted}).first(),
        MergeJob::job(merging(MergeJob::Mode::reencode), {wanted, wanted}),
    };
    for (const JobPtr& job : jobs) {
        SCOPED_TRACE(job->title().toStdString());
        ASSERT_EQ(runWork(job), std::nullopt);
        // The decoy is 32x32, so its size here would mean that %d had been expanded to 1.
        EXPECT_EQ(frameSize(job->output()), "64x48");
    }
}
