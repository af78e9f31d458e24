// The job builders of the section tools, without running ffmpeg.
#include "Engine/jobs/AudioEditorJob.h"
#include "Engine/jobs/GifJob.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/jobs/ThumbnailsJob.h"
#include "Engine/core/ToolError.h"
#include "Engine/jobs/TrimJob.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

// Stands in for ffprobe's answer, so the builders run without a media file. The defaults describe
// H.264 at 30 frames per second with AAC sound; nullopt for `audio` means no sound track, and for
// `duration` an unknown length.
ProbeResult probeWith(std::optional<double> duration, std::optional<QString> audio = QString("aac"),
                      std::optional<QString> rate = QString("30/1"))
{
    ProbeResult p;
    p.duration = duration;
    p.audioCodec = audio;
    p.videoCodec = QString("h264");
    p.frameRate = rate;
    return p;
}

} // namespace

TEST(TrimCommand, FastCutCopiesEveryVideoAndAudioStream)
{
    // -t takes a length and not an end: 12.5 - 5 = 7.5. The capital V leaves out cover pictures,
    // and the question marks let a file without video or without sound pass. Copied packets may
    // start before the cut, so make_zero shifts the timestamps to begin at zero.
    const FFmpegCommand cmd = TrimJob::command({.fast = true}, "/in/talk.m4a", 5, 12.5, "/out/talk-trimmed.m4a");
    EXPECT_EQ(cmd.arguments, (QStringList{"-ss", "5.000", "-i", "/in/talk.m4a", "-t", "7.500", "-map", "0:V?", "-map",
                                          "0:a?", "-dn", "-c", "copy", "-avoid_negative_ts", "make_zero",
                                          "/out/talk-trimmed.m4a"}));
    // Stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(cmd.duration);
    EXPECT_DOUBLE_EQ(*cmd.duration, 7.5);
}

TEST(TrimCommand, ReencodeUsesH264AtTheSharedQuality)
{
    // The expected list is the same for both values of `hardware`. Unlike the copy, a re-encode
    // maps just the first video and the first audio stream.
    for (bool hardware : {false, true}) {
        const FFmpegCommand cmd =
            TrimJob::command({.fast = false, .hardware = hardware}, "/in/a.mov", 1, 3, "/out/a-trimmed.mp4");
        QStringList expected{"-ss", "1.000", "-i", "/in/a.mov", "-t", "2.000", "-map", "0:V:0?", "-map", "0:a:0?"};
        expected << OutputPreset::byID("mp4-h264").codecArgs(0.65) << "/out/a-trimmed.mp4";
        EXPECT_EQ(cmd.arguments, expected);
    }
}

TEST(TrimCommand, ExtensionsTitlesAndSections)
{
    struct Case { QString source; bool fast; QString ext; };
    // A fast cut keeps the source's extension with its capitals and falls back to mp4 if there is
    // none. Just the last suffix counts, so x.tar.mkv gives mkv. A re-encode turns mov into mp4.
    for (const Case& c : {Case{"/a/clip.MOV", true, "MOV"}, Case{"/a/noext", true, "mp4"},
                          Case{"/a/clip.mov", false, "mp4"}, Case{"/a/x.tar.mkv", true, "mkv"}})
        EXPECT_EQ(TrimJob::outputExtension(c.source, c.fast), c.ext) << c.source.toStdString();

    // 3725.5 s is one hour (3600), two minutes (120) and 5.5 s, hence 01:02:05.50.
    EXPECT_EQ(TrimJob::title("/x/a.mov", 0, 3725.5), QString::fromUtf8("Trim a.mov (00:00:00.00\u201301:02:05.50)"));
    EXPECT_EQ(TrimJob::title("/x/clip.mov", 5, 12.5), QString::fromUtf8("Trim clip.mov (00:00:05.00\u201300:00:12.50)"));

    EXPECT_TRUE(TrimJob::isSection(0, 0.1));
    EXPECT_FALSE(TrimJob::isSection(2, 2));
    EXPECT_FALSE(TrimJob::isSection(3, 2));
    // NaN makes every ordering comparison false, so a check that merely rejected start >= end
    // would let it through.
    EXPECT_FALSE(TrimJob::isSection(NAN, 2));
    EXPECT_FALSE(TrimJob::isSection(0, NAN));
    // No job is made for an empty section or an empty source path; callers get a null pointer.
    EXPECT_EQ(TrimJob::make({}, "/x/a.mov", 4, 4), nullptr);
    EXPECT_EQ(TrimJob::make({}, QString(), 0, 4), nullptr);
}

TEST(AudioEditorCommand, FilterChains)
{
    // This filter trims silence at the start only. For the end, the sound is reversed, trimmed the
    // same way and reversed back, which is why the text appears twice in the chain.
    const QString silence = "silenceremove=start_periods=1:start_threshold=-50dB";
    struct Case { double length, fadeIn, fadeOut, volume; bool normalize, trim; QString chain; };
    // A fade-out starts at length minus fade: 30 - 2 = 28, and 3 - 5 is held at 0. After silence
    // trimming the length is no longer known, so the fade-out becomes a fade-in on reversed sound.
    // Volume comes before loudnorm, which evens out the result, and decimals are dropped: -6.7
    // gives -6 and 19.9 gives 19.
    const Case cases[] = {
        {30, 0, 0, 0, false, false, ""},
        {30, 0, 0, 3, false, false, "volume=3dB"},
        {30, 0, 0, -6, true, false, "volume=-6dB,aresample=192000,loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000"},
        {30, 1.5, 2, 0, false, false, "afade=t=in:st=0:d=1.500,afade=t=out:st=28.000:d=2.000"},
        {30, 1, 2, 0, false, true,
         silence + ",areverse," + silence + ",areverse,afade=t=in:st=0:d=1.000,areverse,afade=t=in:st=0:d=2.000,areverse"},
        {3, 0, 5, 0, false, false, "afade=t=out:st=0.000:d=5.000"},
        {30, 0, 0, -6.7, false, false, "volume=-6dB"},
        {30, 0, 0, 19.9, false, false, "volume=19dB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioEditorJob::filterChain(c.length, c.fadeIn, c.fadeOut, c.volume, c.normalize, c.trim), c.chain);
}

TEST(AudioEditorCommand, ArgumentsTitleAndNoAudio)
{
    AudioEditSettings s;
    s.presetID = "wav";
    const FFmpegCommand plain = AudioEditorJob::command(s, "/in/i.wav", 65, 77.5, "/out/i-edited.wav", probeWith(100));
    EXPECT_EQ(plain.arguments, (QStringList{"-ss", "65.000", "-i", "/in/i.wav", "-t", "12.500", "-map", "0:a:0", "-vn",
                                            "-c:a", "pcm_s16le", "/out/i-edited.wav"}));
    // The length is that of the section, 77.5 - 65, and not the 100 s of the whole file.
    EXPECT_DOUBLE_EQ(*plain.duration, 12.5);

    s.volumeDB = 3;
    const FFmpegCommand loud = AudioEditorJob::command(s, "/in/i.wav", 0, 1, "/o.wav", probeWith(100));
    // Eight arguments come before the filter: -ss, -i, -t and -map with a value each. Index 8 is
    // therefore the first place where -af can stand.
    EXPECT_EQ(loud.arguments.mid(8, 2), (QStringList{"-af", "volume=3dB"}));

    AudioEditSettings normal;
    normal.normalize = true;
    normal.presetID = "flac";
    ProbeResult stereo = probeWith(100);
    stereo.audioChannels = 2;
    EXPECT_EQ(AudioEditorJob::command(normal, "/in/i.wav", 0, 1, "/o.flac", stereo).arguments.mid(8),
              (QStringList{"-af", "aresample=192000,loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000", "-vn", "-c:a", "flac",
                           "/o.flac"}));

    // A stored video format would make a video file; the editor writes audio only.
    s.presetID = "mp4-h264";
    const FFmpegCommand fallback = AudioEditorJob::command(s, "/in/i.wav", 0, 1, "/o.mp3", probeWith(100));
    EXPECT_TRUE(fallback.arguments.contains("libmp3lame"));

    // toolErrorOf hands back the text of the error that command raises. The message has the file
    // name without its folder.
    EXPECT_EQ(TestSupport::toolErrorOf([&] { AudioEditorJob::command(s, "/in/clip.mov", 0, 1, "/o", probeWith(3, std::nullopt)); }),
              "clip.mov has no audio.");
    EXPECT_EQ(AudioEditorJob::title("/a/interview.wav", 65, 77.5), "Edit audio of interview.wav (00:01:05.00, 12.5 s)");
}

TEST(GifCommand, GraphAndArguments)
{
    // A GIF holds few colours, so the frames are split into two streams: one yields a palette for
    // this clip, the other is drawn with it. Height -1 keeps the proportions.
    EXPECT_EQ(GifJob::filterGraph(15, 480),
              "fps=15,scale=480:-1:flags=lanczos,split[s0][s1];[s0]palettegen=stats_mode=diff[p];"
              "[s1][p]paletteuse=dither=bayer:bayer_scale=5");
    EXPECT_TRUE(GifJob::filterGraph(24.9, 1080).startsWith("fps=24,scale=1080:-1:flags=lanczos,split[s0][s1];"));
    // Rates that aren't finite fall back to 15. The others are held between 5 and 30, and decimals
    // are dropped, as 24.9 becoming 24 shows above.
    EXPECT_EQ(GifJob::wholeFrameRate(NAN), 15);
    EXPECT_EQ(GifJob::wholeFrameRate(INFINITY), 15);
    EXPECT_EQ(GifJob::wholeFrameRate(2), 5);
    EXPECT_EQ(GifJob::wholeFrameRate(90), 30);

    // Here -t stands before -i, so it limits how much is read and not how much is written. The
    // length is 20 - 12.5 = 7.5, and "-loop 0" repeats the animation without end.
    const FFmpegCommand cmd = GifJob::command({}, "/in/clip.mov", 12.5, 20, "/out/clip.gif");
    EXPECT_EQ(cmd.arguments, (QStringList{"-ss", "12.500", "-t", "7.500", "-i", "/in/clip.mov", "-vf",
                                          GifJob::filterGraph(15, 480), "-loop", "0", "/out/clip.gif"}));
    EXPECT_DOUBLE_EQ(*cmd.duration, 7.5);
    EXPECT_EQ(GifJob::title("/in/clip.mov"), "GIF from clip.mov");
    EXPECT_EQ(GifJob::make({}, "/in/clip.mov", 0, 0), nullptr);
}

TEST(ThumbnailsCommand, SheetGraphsAndArguments)
{
    struct Case { double duration; int columns, rows, tile; QString graph; };
    // The interval is the duration divided by the number of tiles: 100 / (4 * 4) = 6.25 and 10 /
    // (8 * 10) = 0.125. One frame per interval then fills the grid once.
    const Case cases[] = {
        {100, 4, 4, 320, "fps=1/6.250,scale=320:-2,tile=4x4:padding=6:margin=6:color=black"},
        {10, 8, 10, 240, "fps=1/0.125,scale=240:-2,tile=8x10:padding=6:margin=6:color=black"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailsJob::sheetGraph(ThumbnailsJob::interval(c.duration, c.columns, c.rows), c.tile, c.columns,
                                            c.rows),
                  c.graph);

    // The default settings have to match the first case, four by four tiles of 320, because its
    // graph is reused below.
    const ThumbnailSettings s;
    const FFmpegCommand cmd = ThumbnailsJob::sheetCommand(s, "/in/v.mp4", "/out/v-sheet.jpg", probeWith(100));
    EXPECT_EQ(cmd.arguments, (QStringList{"-i", "/in/v.mp4", "-vf", cases[0].graph, "-frames:v", "1", "-q:v", "3",
                                          "-update", "1", "/out/v-sheet.jpg"}));
    EXPECT_DOUBLE_EQ(*cmd.duration, 100);
    EXPECT_TRUE(cmd.verify);

    // Covers no probe at all, a probe without a length and a length of zero. None of them gives a
    // usable interval; zero would put a division by zero into the fps filter.
    for (const std::optional<ProbeResult>& probe :
         {std::optional<ProbeResult>(), std::optional(probeWith(std::nullopt)), std::optional(probeWith(0))})
        EXPECT_EQ(TestSupport::toolErrorOf([&] { ThumbnailsJob::sheetCommand(s, "/in/v.mp4", "/o.jpg", probe); }),
                  "Couldn't read the duration of v.mp4.");
    EXPECT_EQ(ThumbnailsJob::sheetTitle("/in/v.mp4"), "Contact sheet from v.mp4");
}

TEST(ThumbnailsCommand, FrameTimesTitlesAndModes)
{
    // "-update 1" goes with a single picture: the output name is taken as it stands and not as a
    // numbered pattern.
    const FFmpegCommand cmd = ThumbnailsJob::frameCommand("/in/v.mp4", 83.25, "/out/v-frame.png", probeWith(100));
    EXPECT_EQ(cmd.arguments,
              (QStringList{"-ss", "83.250", "-i", "/in/v.mp4", "-frames:v", "1", "-update", "1", "/out/v-frame.png"}));
    EXPECT_FALSE(cmd.duration);
    EXPECT_EQ(ThumbnailsJob::frameTitle("/in/v.mp4", 83.25), "Frame at 00:01:23.25 from v.mp4");

    // Kept on the last frame's start; untouched without a duration.
    EXPECT_NEAR(ThumbnailsJob::frameTime(500, probeWith(6)), 6 - 1.5 / 30, 1e-9);
    // The time is held one and a half frames before the end: 6 - 1.5 / 25 = 5.94. The last frame
    // starts at 5.96, so a seek to 5.94 lands on it, where a seek to 6 would find nothing.
    EXPECT_NEAR(ThumbnailsJob::frameTime(500, probeWith(6, QString("aac"), QString("25/1"))), 6 - 1.5 / 25, 1e-9);
    // A rate of 0/0 can't be divided, so 30 frames per second is assumed.
    EXPECT_NEAR(ThumbnailsJob::frameTime(500, probeWith(6, QString("aac"), QString("0/0"))), 6 - 1.5 / 30, 1e-9);
    EXPECT_DOUBLE_EQ(ThumbnailsJob::frameTime(2, probeWith(6)), 2);
    EXPECT_DOUBLE_EQ(ThumbnailsJob::frameTime(-3, probeWith(6)), 0);
    // NaN becomes 0 even without a probe, while 500 stays as it is because there is no length to
    // hold it against.
    EXPECT_DOUBLE_EQ(ThumbnailsJob::frameTime(NAN, std::nullopt), 0);
    EXPECT_DOUBLE_EQ(ThumbnailsJob::frameTime(500, std::nullopt), 500);

    EXPECT_EQ(ThumbnailModes::fromTitle("Contact sheet"), ThumbnailMode::sheet);
    EXPECT_EQ(ThumbnailModes::fromTitle("Single frame"), ThumbnailMode::frame);
    // Titles are matched with their capitals; an unknown one gives nullopt and no default mode.
    EXPECT_EQ(ThumbnailModes::fromTitle("single frame"), std::nullopt);
    EXPECT_EQ(ThumbnailModes::title(ThumbnailMode::frame), "Single frame");
}
