/*
 * Tests joining clips at two levels: the text and arguments built for ffmpeg, checked against
 * made-up probes, and whole jobs run on small clips. A fast join needs matching formats and passes
 * ffmpeg a list of files, so the tests cover the comparison, the escaping of paths and the removal
 * of the list. A re-encode brings the clips to one size, frame rate and sound format in a filter
 * graph and fills in silence for clips without sound.
 */
#include "ConvertTestSupport.h"

#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/jobs/MergeJob.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ConvertTest;

namespace {

class MergeJobTest : public ::testing::Test {
protected:
    // Keeps the re-encodes on software encoders, so the runs don't depend on the machine's GPU.
    void SetUp() override { HardwareEncoder::setUsableForTesting(false); }
};

MergeJob::Settings mode(MergeJob::Mode m)
{
    MergeJob::Settings s;
    s.mode = m;
    return s;
}

// Makes a one-second clip. The tone is a second input, so its codec option follows both inputs,
// and its 44100 Hz rate lets the re-encode test see a change to 48000.
QString clip(const QString& name, const QString& size, int rate, bool sound, const QStringList& codec = {"-c:v", "libx264"})
{
    QStringList args{"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=%2:duration=1").arg(size).arg(rate)};
    if (sound)
        args << "-f" << "lavfi" << "-i" << "sine=frequency=330:duration=1:sample_rate=44100" << "-c:a" << "aac";
    args << codec << "-preset" << "ultrafast" << "-shortest";
    return TestSupport::makeMedia(name, args);
}

} // namespace

TEST_F(MergeJobTest, SettingsModesNamesAndTitles)
{
    SettingsStore store(TestSupport::freshDir("merge-settings") + "/s.json");
    EXPECT_EQ(MergeJob::Settings::read(store).mode, MergeJob::Mode::reencode);
    store.setValue("merge.mode", "Fast join (identical formats only)");
    EXPECT_EQ(MergeJob::Settings::read(store).mode, MergeJob::Mode::fast);
    // A shortened form of the text isn't recognised and gives the default, re-encode.
    store.setValue("merge.mode", "Fast");
    EXPECT_EQ(MergeJob::Settings::read(store).mode, MergeJob::Mode::reencode);

    EXPECT_EQ(MergeJob::outputExtension(MergeJob::Mode::reencode, "/a.mkv"), "mp4");
    // A fast join keeps the first file's extension, letter case included, and uses mp4 when there
    // is none.
    EXPECT_EQ(MergeJob::outputExtension(MergeJob::Mode::fast, "/a.MKV"), "MKV");
    EXPECT_EQ(MergeJob::outputExtension(MergeJob::Mode::fast, "/noext"), "mp4");
    EXPECT_EQ(MergeJob::title(3), "Merge 3 files");
    EXPECT_EQ(MergeJob::job(mode(MergeJob::Mode::fast), {"/one.mov"}), nullptr);
    const JobPtr job = MergeJob::job(mode(MergeJob::Mode::fast), {"/x/mergename.mkv", "/x/b.mkv"});
    ASSERT_TRUE(job);
    EXPECT_EQ(QFileInfo(job->output()).fileName(), "mergename-merged.mkv");
    EXPECT_EQ(job->inputs(), (QStringList{"/x/mergename.mkv", "/x/b.mkv"}));
}

TEST_F(MergeJobTest, ConcatListEscapesApostrophesAndRefusesLineBreaks)
{
    // Nothing can be escaped inside ffmpeg's single quotes, so an apostrophe closes the quote,
    // follows as \' and opens a new one: Director's becomes Director'\''s. The doubled backslash
    // is C++ escaping.
    EXPECT_EQ(MergeJob::concatList({"/Volumes/Media/one.mov", "/Volumes/Media/Director's cut.mov"}),
              "file '/Volumes/Media/one.mov'\nfile '/Volumes/Media/Director'\\''s cut.mov'");
    EXPECT_EQ(MergeJob::concatList({"/a/\"quoted\" 100% é.mp4", "/b"}), "file '/a/\"quoted\" 100% é.mp4'\nfile '/b'");
    // Entries in the list are separated by line breaks, so a path that contains one can't be
    // written as a single entry. The good path comes first to show that the message names the bad
    // one.
    for (const QString bad : {"/tmp/two\nlines.mp4", "/tmp/carriage\rreturn.mp4"}) {
        EXPECT_EQ(TestSupport::toolErrorOf([&] { MergeJob::concatList({"/tmp/ok.mp4", bad}); }),
                  "Fast join can't use " + QFileInfo(bad).fileName()
                      + " because its path contains a line break. Rename it, or use Re-encode.");
    }
}

TEST_F(MergeJobTest, ReencodeGraph)
{
    const QStringList files{"/m/a.mov", "/m/b.mov"};
    const QList<ProbeResult> probes{probe(10, "h264", "aac", 1920, 1080), probe(20, "h264", {}, 640, 480)};
    const auto cmd = MergeJob::reencodeCommand(mode(MergeJob::Mode::reencode), files, probes, "/out/a-merged.mp4");
    // The first clip sets the size, 1920x1080. The second, 640x480, scales by 2.25 to 1440x1080
    // and gets 240 pixels of padding left and right. It has no sound, so its audio comes from
    // input 2, the silence added after the two files. The segments have to match in size and sound
    // layout before concat can join them.
    const QString graph
        = "[0:v:0]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30,"
          "format=yuv420p[v0];[0:a:0]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a0];[1:v:0]scale="
          "1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30,format="
          "yuv420p[v1];[2:a]aformat=sample_fmts=fltp:channel_layouts=stereo[a1];[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]";
    // The silence lasts 20 seconds, like the clip it stands in for, and the total is 10 + 20 = 30.
    EXPECT_EQ(cmd.arguments, QStringList({"-i", "/m/a.mov", "-i", "/m/b.mov", "-f", "lavfi", "-t", "20.000", "-i",
                                          "anullsrc=r=48000:cl=stereo", "-filter_complex", graph, "-map", "[v]", "-map",
                                          "[a]"})
                                 + OutputPreset::byID("mp4-h264").codecArgs(0.65) + QStringList{"/out/a-merged.mp4"});
    EXPECT_EQ(cmd.duration, 30);

    // Silent clips 0 and 2 get inputs 3 and 4; odd and missing sizes.
    const auto three = MergeJob::reencodeCommand(
        mode(MergeJob::Mode::reencode), {"/a", "/b", "/c"},
        {probe(1.5, "h264", {}, 1081, 721), probe({}, "h264", "aac"), probe({}, "h264", {})}, "/o");
    const QString g = three.arguments.value(three.arguments.indexOf("-filter_complex") + 1);
    EXPECT_TRUE(g.contains("[3:a]aformat=sample_fmts=fltp:channel_layouts=stereo[a0]"));
    EXPECT_TRUE(g.contains("[4:a]aformat=sample_fmts=fltp:channel_layouts=stereo[a2]"));
    // 1081x721 is brought down to even numbers, which yuv420p needs.
    EXPECT_TRUE(g.contains("scale=1080:720:"));
    // Three files take six arguments, so the silent inputs start at index 6 with six arguments
    // each. The third clip has no known length and gets one second of silence, which the total
    // below leaves out.
    EXPECT_EQ(three.arguments.mid(6, 12), (QStringList{"-f", "lavfi", "-t", "1.500", "-i", "anullsrc=r=48000:cl=stereo",
                                                       "-f", "lavfi", "-t", "1.000", "-i", "anullsrc=r=48000:cl=stereo"}));
    EXPECT_EQ(three.duration, 1.5);
    // With no size known the graph falls back to 1920x1080, and with no length known there is no
    // total.
    const auto unsized = MergeJob::reencodeCommand(mode(MergeJob::Mode::reencode), {"/a", "/b"},
                                                   {probe({}, "h264", "aac"), probe({}, "h264", "aac")}, "/o");
    EXPECT_TRUE(unsized.arguments.join(' ').contains("scale=1920:1080:"));
    EXPECT_FALSE(unsized.duration);
}

TEST_F(MergeJobTest, FastJoinRefusesMismatchedClips)
{
    const QStringList files{"/m/first.mp4", "/m/second.mp4"};
    // Fills in the fields that probe isn't given here. The silent case gets a sample rate and
    // channels too, yet its expected message speaks of missing sound alone.
    auto withRate = [](ProbeResult p, const QString& rate) {
        p.frameRate = rate;
        p.sampleRate = "48000";
        p.audioChannels = 2;
        return p;
    };
    const ProbeResult base = withRate(probe(2, "h264", "aac", 320, 240), "30/1");
    struct Case {
        ProbeResult second;
        QString detail; // empty: accepted
    };
    ProbeResult mono = base;
    mono.audioChannels = 1;
    ProbeResult slowRate = base;
    slowRate.sampleRate = "44100";
    // Each refused row differs from base in one checked property. The 29.97 is 30000 / 1001
    // rounded, and that row's longer duration isn't reported as a difference.
    const Case cases[] = {
        {base, ""},
        {withRate(probe(3, "h264", "aac", 320, 240), "30000/1001"), "runs at 29.97 fps and first.mp4 runs at 30 fps"},
        {withRate(probe(2, "h264", "aac", 640, 360), "30/1"), "is 640×360 and first.mp4 is 320×240"},
        {withRate(probe(2, "hevc", "aac", 320, 240), "30/1"), "has HEVC video and first.mp4 has H264 video"},
        {withRate(probe(2, "h264", {}, 320, 240), "30/1"), "has no sound and first.mp4 has AAC sound"},
        {mono, "has 1-channel sound and first.mp4 has 2-channel sound"},
        {slowRate, "has sound at 44100 Hz and first.mp4 has sound at 48000 Hz"},
    };
    for (const Case& c : cases) {
        const QString message = TestSupport::toolErrorOf([&] { MergeJob::checkIdentical(files, {base, c.second}); });
        EXPECT_EQ(message, c.detail.isEmpty() ? QString()
                                              : "Fast join needs identical formats, but second.mp4 " + c.detail
                                                    + ". Use Re-encode instead.");
    }
}

TEST_F(MergeJobTest, FastJoinCopiesIdenticalClips)
{
    const QString dir = TestSupport::freshDir("merge fast");
    const QString a = dir + "/part one.mp4";
    // The name mixes an apostrophe, quotes, a percent sign and a non-ASCII letter, so the list
    // escaping is tried on ffmpeg itself.
    const QString b = dir + "/Director's \"cut\" 100% é.mp4";
    ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), a));
    ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), b));
    const JobPtr job = MergeJob::job(mode(MergeJob::Mode::fast), {a, b});
    EXPECT_EQ(QFileInfo(job->output()).fileName(), "part one-merged.mp4");
    ASSERT_EQ(runWork(job), std::nullopt);
    EXPECT_NEAR(TestSupport::probeDuration(job->output()), 4.0, 0.2);
    EXPECT_EQ(streamCount(job->output(), "v"), 1);
    EXPECT_EQ(streamCount(job->output(), "a"), 1);
}

TEST_F(MergeJobTest, FastJoinOfDifferentSizesFailsWithoutOutput)
{
    const QString a = clip("merge big.mp4", "320x240", 30, true);
    const QString b = clip("merge small.mp4", "160x120", 30, true);
    const JobPtr job = MergeJob::job(mode(MergeJob::Mode::fast), {a, b});
    // The message names the clip that differs, then the first clip it was compared with.
    EXPECT_EQ(runWork(job), QString("Fast join needs identical formats, but merge small.mp4 is 160×120 and merge big.mp4 "
                                    "is 320×240. Use Re-encode instead."));
    EXPECT_FALSE(QFileInfo::exists(job->output()));
}

TEST_F(MergeJobTest, ReencodeNormalisesSizeRateAndSound)
{
    // First clip odd-sized (lossless codec allows it), 25 fps, with sound; second smaller, 15 fps, silent.
    const QString first = clip("merge odd.mkv", "321x241", 25, true, {"-c:v", "ffv1"});
    const QString second = clip("merge silent.mp4", "160x120", 15, false);
    const JobPtr job = MergeJob::job(mode(MergeJob::Mode::reencode), {first, second});
    EXPECT_EQ(QFileInfo(job->output()).fileName(), "merge odd-merged.mp4");
    ASSERT_EQ(runWork(job), std::nullopt);
    const QString out = job->output();
    // 321x241 becomes 320x240: the first clip still sets the size, less the odd row and column.
    EXPECT_EQ(frameSize(out), "320x240");
    // Neither clip was made at 30 fps, so this rate has to come from the re-encode.
    EXPECT_EQ(TestSupport::probeEntry(out, "stream=avg_frame_rate", "v:0").trimmed(), "30/1");
    EXPECT_EQ(TestSupport::probeEntry(out, "stream=codec_name", "v:0").trimmed(), "h264");
    EXPECT_EQ(TestSupport::probeEntry(out, "stream=codec_name", "a:0").trimmed(), "aac");
    EXPECT_EQ(TestSupport::probeEntry(out, "stream=sample_rate", "a:0").trimmed(), "48000");
    EXPECT_NEAR(TestSupport::probeDuration(out), 2.0, 0.2);
    // The silent clip's second is filled with silence, so the sound runs to the end.
    EXPECT_NEAR(TestSupport::probeEntry(out, "stream=duration", "a:0").toDouble(), 2.0, 0.2);
}

TEST_F(MergeJobTest, ReencodeRefusesAudioFiles)
{
    const JobPtr job = MergeJob::job(mode(MergeJob::Mode::reencode), {TestSupport::sampleClip(), TestSupport::sampleTone()});
    EXPECT_EQ(runWork(job), QString("Re-encode merge needs video files. Use Fast join for audio-only files."));
    EXPECT_FALSE(QFileInfo::exists(job->output()));
}

TEST_F(MergeJobTest, UnreadableClipFailsBeforeAnyListIsWritten)
{
    // Names are compared before and after, so lists already in the temporary folder don't matter.
    const QString before = QDir::temp().entryList({"quorvane-*.txt"}).join(',');
    const JobPtr job = MergeJob::job(mode(MergeJob::Mode::fast), {TestSupport::sampleClip(), "/no/such/clip.mp4"});
    EXPECT_TRUE(runWork(job).has_value());
    EXPECT_EQ(QDir::temp().entryList({"quorvane-*.txt"}).join(','), before);
}

TEST_F(MergeJobTest, FastJoinLeavesNoListBehind)
{
    // A temporary folder of its own, so other tests' lists running alongside don't count.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    const QString temp = TestSupport::freshDir("merge temp");
    // Set before the job is made and run, as Qt looks up TMPDIR for its temporary folder on Unix.
    qputenv("TMPDIR", QFile::encodeName(temp));
    const JobPtr job = MergeJob::job(mode(MergeJob::Mode::fast), {TestSupport::sampleClip(), TestSupport::sampleClip()});
    const std::optional<QString> error = runWork(job);
    // Put the variable back before the assertion below, since a failed ASSERT returns from the
    // test and would leave the changed folder to later tests. An unset variable reads as empty and
    // is unset again.
    if (oldTemp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
    ASSERT_EQ(error, std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(job->output()));
    // Hidden files count too, so a list with a leading dot would also be found.
    EXPECT_EQ(QDir(temp).entryList(QDir::Files | QDir::Hidden), QStringList());
}
