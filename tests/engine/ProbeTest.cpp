/*
 * Checks how an ffprobe report becomes a ProbeResult, and how time codes are written and read. The
 * ProbeParse tests hand literal JSON to Probe::parse, so odd field types can be tried without
 * media or a process. The ProbeRun tests send files from scratch folders through Probe::run, where
 * the right answer is known from how each file was made. The TimeCode tests are tables of inputs
 * and expected results, with an empty optional standing for rejected text.
 */
#include "EngineTestUtil.h"

#include "Engine/ffmpeg/Probe.h"
#include "Engine/core/TimeCode.h"
#include "Engine/core/ToolError.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <cmath>

using EngineTest::errorText;

namespace {
QString writeFile(const QString& name, const QByteArray& data)
{
    return TestSupport::writeFile(TestSupport::freshDir("probe") + "/" + name, data);
}
} // namespace

// Two decoys come before the real picture: cover art marked attached_pic, and a stream whose
// codec_type is a number. The h264 stream must be reported although it is third in the list. Of
// the two audio streams the first one, aac with 2 channels, is taken.
TEST(ProbeParse, PicksStreamsAndFieldsByTheirJsonTypes)
{
    const QByteArray json = R"({
      "streams": [
        {"codec_type": "video", "codec_name": "mjpeg", "width": 600, "height": 600, "disposition": {"attached_pic": 1}},
        {"codec_type": 7, "codec_name": "bogus"},
        {"codec_type": "video", "codec_name": "h264", "width": 1920, "height": "1080", "avg_frame_rate": "30000/1001",
         "side_data_list": [{"displaymatrix": "x"}, {"rotation": -90.7}], "tags": {"rotate": "90"}},
        {"codec_type": "audio", "codec_name": "aac", "channels": 2, "sample_rate": "48000"},
        {"codec_type": "audio", "codec_name": "mp3", "channels": 1}
      ],
      "format": {"duration": "12.500000", "bit_rate": "N/A", "size": "+1234", "format_name": "mov,mp4",
                 "format_long_name": "QuickTime / MOV"}
    })";
    const ProbeResult r = Probe::parse(json);
    EXPECT_EQ(r.duration, 12.5);
    EXPECT_EQ(r.width, 1920);
    EXPECT_EQ(r.height, std::nullopt); // a string is not an integer
    EXPECT_EQ(r.frameRate, "30000/1001");
    EXPECT_EQ(r.videoCodec, "h264");
    EXPECT_EQ(r.rotation, -90); // side data wins over the tag, fraction dropped
    EXPECT_EQ(r.audioCodec, "aac");
    EXPECT_EQ(r.audioChannels, 2);
    EXPECT_EQ(r.sampleRate, "48000");
    // "N/A" is no number, so the field stays empty instead of becoming 0. The size "+1234" is
    // accepted with its plus sign.
    EXPECT_EQ(r.bitRate, std::nullopt);
    EXPECT_EQ(r.sizeBytes, 1234);
    // The long name is preferred; format_name serves only when there is no long one, as the "wav"
    // case in the next test shows.
    EXPECT_EQ(r.formatName, "QuickTime / MOV");
    // Keys sorted, one member per line.
    EXPECT_LT(r.prettyJSON.indexOf("\"format\""), r.prettyJSON.indexOf("\"streams\""));
    EXPECT_TRUE(r.prettyJSON.contains("\n"));
}

TEST(ProbeParse, RotationSourcesAndOddReports)
{
    struct Case {
        const char* json;
        int rotation;
    };
    // The tag counts only as a string that is wholly an integer, so "9 0" and the bare number 90
    // both give 0. Side data is the reverse: its rotation must be a number, and the string "90"
    // leaves the tag's 180 in force. A list with a member that isn't an object, here the 1, is
    // dropped whole, even though a usable 90 follows.
    const Case cases[] = {
        {R"({"streams":[{"codec_type":"video","tags":{"rotate":"90"}}]})", 90},
        {R"({"streams":[{"codec_type":"video","tags":{"rotate":"-270"}}]})", -270},
        {R"({"streams":[{"codec_type":"video","tags":{"rotate":"9 0"}}]})", 0},
        {R"({"streams":[{"codec_type":"video","tags":{"rotate":90}}]})", 0},
        {R"({"streams":[{"codec_type":"video","side_data_list":[{"rotation":"90"}],"tags":{"rotate":"180"}}]})", 180},
        {R"({"streams":[{"codec_type":"video","side_data_list":[1,{"rotation":90}],"tags":{"rotate":"180"}}]})", 180},
        {R"({"streams":[{"codec_type":"video"}]})", 0},
        {R"({"streams":[{"codec_type":"audio","tags":{"rotate":"90"}}]})", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Probe::parse(c.json).rotation, c.rotation) << c.json;

    // The last text is valid JSON, but the stray 3 makes the whole streams list unusable, so not
    // even the width of 5 from its good member is reported.
    for (const char* bad : {"not json", "[1,2]", "", "{\"streams\": [{\"codec_type\":\"video\",\"width\":5}, 3]}"}) {
        const ProbeResult r = Probe::parse(bad);
        // The optionals are tested for presence, so a stored 0 would fail here too.
        EXPECT_FALSE(r.duration || r.width || r.height || r.videoCodec || r.audioCodec || r.formatName) << bad;
        EXPECT_EQ(r.rotation, 0);
        EXPECT_TRUE(QJsonDocument::fromJson(r.prettyJSON.toUtf8()).isObject()) << bad;
    }
    // simplified() turns each run of white space into one space, which keeps the check independent
    // of line breaks and indentation.
    EXPECT_EQ(Probe::parse("{}").prettyJSON.simplified(), "{ }");

    // The duration is read as a floating-point number, so "1e1" is 10. Bit rate and size must be
    // plain integers: the fraction in "12.5" and the leading space in " 12" each leave the field
    // empty.
    const ProbeResult numbers = Probe::parse(R"({"format":{"duration":"1e1","bit_rate":"12.5","size":" 12"}})");
    EXPECT_EQ(numbers.duration, 10.0);
    EXPECT_EQ(numbers.bitRate, std::nullopt);
    EXPECT_EQ(numbers.sizeBytes, std::nullopt);
    EXPECT_EQ(Probe::parse(R"({"format":{"duration":"12s","format_name":"wav"}})").duration, std::nullopt);
    EXPECT_EQ(Probe::parse(R"({"format":{"duration":"12s","format_name":"wav"}})").formatName, "wav");
}

TEST(ProbeRun, RealFilesMatchWhatFfprobeSays)
{
    const ProbeResult clip = Probe::run(TestSupport::sampleClip());
    // A missing duration counts as 0, outside 1.9 to 2.1, and so fails the check without reading
    // an empty optional.
    EXPECT_NEAR(clip.duration.value_or(0), 2.0, 0.1);
    EXPECT_EQ(clip.width, 320);
    EXPECT_EQ(clip.height, 240);
    EXPECT_EQ(clip.frameRate, "30/1");
    EXPECT_EQ(clip.videoCodec, "h264");
    EXPECT_EQ(clip.audioCodec, "aac");
    EXPECT_EQ(clip.sampleRate, "48000");
    EXPECT_GT(clip.sizeBytes.value_or(0), 0);
    EXPECT_GT(clip.bitRate.value_or(0), 0);
    EXPECT_EQ(clip.rotation, 0);

    // A phone-style clip: the rotation is stored as a display matrix.
    const QString upright = TestSupport::makeMedia("upright.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=0.5", "-c:v", "libx264", "-preset", "ultrafast"});
    const QString rotated = TestSupport::makeMedia("rotated.mp4", {"-i", upright, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    const ProbeResult phone = Probe::run(rotated);
    // Only the amount of the turn is fixed here. Its sign is compared with a separate query in the
    // next check, so the test needs no convention of its own for the direction.
    EXPECT_EQ(std::abs(phone.rotation), 90);
    EXPECT_EQ(QString::number(phone.rotation), TestSupport::probeEntry(rotated, "stream_side_data=rotation", "v:0"));
    EXPECT_EQ(phone.width, 160); // stored size, before rotation
    EXPECT_EQ(phone.audioCodec, std::nullopt);

    // Music with cover art: the picture stream is not the video.
    const QString cover = TestSupport::makeMedia("cover.png", {"-f", "lavfi", "-i", "color=red:size=64x64", "-frames:v", "1"});
    const QString song = TestSupport::makeMedia("song with cover.mp3",
        {"-f", "lavfi", "-i", "sine=duration=1", "-i", cover, "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame",
         "-c:v", "png", "-disposition:v", "attached_pic", "-id3v2_version", "3"});
    const ProbeResult music = Probe::run(song);
    EXPECT_EQ(music.audioCodec, "mp3");
    EXPECT_FALSE(music.width || music.height || music.videoCodec || music.frameRate);
    EXPECT_TRUE(music.prettyJSON.contains("attached_pic"));
}

TEST(ProbeRun, AFileWithoutStreams)
{
    const ProbeResult r = Probe::run(writeFile("chapters.txt", ";FFMETADATA1\ntitle=Only words\n"));
    EXPECT_EQ(r.formatName, "FFmpeg metadata in text");
    // 13 bytes for the header line and 17 for the title line, newlines included.
    EXPECT_EQ(r.sizeBytes, 30);
    EXPECT_FALSE(r.duration || r.width || r.videoCodec || r.audioCodec || r.audioChannels || r.bitRate);
    EXPECT_EQ(r.rotation, 0);
    EXPECT_TRUE(r.prettyJSON.contains("Only words"));
}

TEST(ProbeRun, UnreadableInputsGiveTheSentence)
{
    const QString dir = TestSupport::freshDir("odd");
    const QStringList paths = {
        writeFile("notes.txt", "hello, not media\n"),
        writeFile("empty.mp4", QByteArray()),
        dir + "/does not exist.mov",
        dir,
    };
    for (const QString& p : paths)
        EXPECT_EQ(errorText([&] { Probe::run(p); }), "ffprobe couldn't read this file.") << p.toStdString();

    // Set only after the loop, which needs a working ffprobe to get its sentence. The clip is
    // readable, so the error must now speak of the tool and not of the file.
    EngineTest::ScopedSetting missing("ffprobePath", "/nonexistent/ffprobe");
    EXPECT_TRUE(errorText([] { Probe::run(TestSupport::sampleClip()); }).startsWith("ffprobe wasn't found. "));
}

TEST(ProbeRun, OddNamesAreFilesNotOptions)
{
    const QString dir = TestSupport::freshDir("names");
    const QStringList names = {"-x.mp4", "it's \"quoted\" 100% a;b,c.mp4", "caf\u00e9 \u65e5\u672c.mp4",
                               "file:fake.mp4", "-i.mp4"};
    const QString previous = QDir::currentPath();
    // The names are passed without a folder so that "-x.mp4" really begins with a dash; behind a
    // directory it would no longer look like an option. The current directory belongs to the whole
    // process, hence the change back at the end.
    QDir::setCurrent(dir);
    for (const QString& n : names) {
        ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), dir + "/" + n));
        // Relative, as a user-typed path might be.
        const ProbeResult r = Probe::run(n);
        EXPECT_EQ(r.videoCodec, "h264") << n.toStdString();
    }
    QDir::setCurrent(previous);
}

TEST(TimeCode, FormatTable)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding happens in the seconds field alone: 59.999 becomes 60.00 and doesn't carry into the
    // minutes. Hours are neither wrapped at 24 nor held to two digits. Negative, NaN and infinite
    // values all give zero.
    const Case cases[] = {
        {3725.5, "01:02:05.50"}, {0, "00:00:00.00"}, {59.999, "00:00:60.00"}, {65.25, "00:01:05.25"},
        {-5, "00:00:00.00"}, {std::nan(""), "00:00:00.00"}, {86400, "24:00:00.00"}, {360000, "100:00:00.00"},
        {INFINITY, "00:00:00.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeCode::format(c.seconds), c.text) << c.seconds;
}

TEST(TimeCode, ParseTable)
{
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // Empty parts between colons are skipped, so "1::30" is 90 and ":45:" is 45, but "::" has
    // nothing left and is rejected. At most three parts are allowed, and a part may exceed 59:
    // "0:75" is 75. White space is accepted around the text, not inside it.
    const Case cases[] = {
        {"1:30", 90}, {"1:02:03.5", 3723.5}, {"90", 90}, {"0:75", 75}, {"5.5", 5.5}, {"1::30", 90},
        {" \t1:30\t ", 90}, {":45:", 45}, {"1:2:3:4", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
        {"-1", std::nullopt}, {"1:-30", std::nullopt}, {"1: 30", std::nullopt}, {"abc", std::nullopt},
        {"1,5", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"::", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeCode::parse(c.text), c.seconds) << c.text;
}

TEST(ProbeRun, PercentNamesAreNotSequencePatterns)
{
    const QString dir = TestSupport::freshDir("pct");
    const QString still = TestSupport::makeMedia("red.png", {"-f", "lavfi", "-i", "color=red:size=16x16", "-frames:v", "1"});
    // ffmpeg's image reader normally takes %d and %03d as a pattern for numbered files. The loop
    // makes no numbered files, so the width of 16 has to come from the file that literally bears
    // the name.
    for (const QString& n : {QString("shot %d.png"), QString("take %03d.png"), QString("100% sure.png")}) {
        ASSERT_TRUE(QFile::copy(still, dir + "/" + n));
        EXPECT_EQ(Probe::run(dir + "/" + n).width, 16) << n.toStdString();
    }
}
