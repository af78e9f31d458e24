/*
 * Checks how a size goal becomes a video bit rate, which encoder is picked, and whether real
 * output lands near the goal. Table tests call command() and encoderArgs() directly and compare
 * arguments, with made-up probe results in place of files. The later tests run whole jobs on
 * generated media and measure the output. The encoder list and the hardware switch are shared by
 * the process, so the fixture sets them before each test.
 */
#include "ConvertTestSupport.h"

#include "Engine/jobs/CompressorJob.h"
#include "Engine/ffmpeg/EncoderSupport.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ConvertTest;

namespace {

class CompressorJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HardwareEncoder::setUsableForTesting(false);
        // No value means that the encoder list is unknown; the choice then goes by the settings
        // alone, as the first rows of the EncoderChoice table show. TearDown() does the same so
        // that a list does not reach later tests.
        EncoderSupport::shared().setEncoders(std::nullopt);
    }
    void TearDown() override { EncoderSupport::shared().setEncoders(std::nullopt); }
};

CompressorJob::Settings sizeMode(double mb)
{
    CompressorJob::Settings s;
    s.mode = CompressorJob::Mode::size;
    s.targetMB = mb;
    return s;
}

QStringList rates(const QStringList& args)
{
    // A missing flag makes indexOf() return -1, so the lookup reads element 0, the "-i". The
    // comparison then fails with a readable difference instead of a crash.
    return {args.value(args.indexOf("-b:v") + 1), args.value(args.indexOf("-maxrate") + 1),
            args.value(args.indexOf("-bufsize") + 1)};
}

} // namespace

TEST_F(CompressorJobTest, SettingsAndModeTexts)
{
    SettingsStore store(TestSupport::freshDir("comp-settings") + "/s.json");
    auto s = CompressorJob::Settings::read(store);
    EXPECT_EQ(s.mode, CompressorJob::Mode::percent);
    EXPECT_EQ(s.percent, 40);
    EXPECT_EQ(s.targetMB, 25);
    EXPECT_EQ(s.maxHeight, 0);
    EXPECT_FALSE(s.hevc);
    EXPECT_TRUE(s.hardware);
    store.setValue("comp.mode", "Target size");
    EXPECT_EQ(CompressorJob::Settings::read(store).mode, CompressorJob::Mode::size);
    store.setValue("comp.mode", "nonsense");
    EXPECT_EQ(CompressorJob::Settings::read(store).mode, CompressorJob::Mode::percent);
    EXPECT_EQ(CompressorJob::modeText(CompressorJob::Mode::percent), "Percent of original");
}

TEST_F(CompressorJobTest, BitRatesFromTheTarget)
{
    struct Case {
        CompressorJob::Settings settings;
        ProbeResult probe;
        qint64 fileBytes;
        QStringList expected;
    };
    // Left at its defaults, which are percent mode and 40 percent.
    CompressorJob::Settings percent40;
    ProbeResult hundredMB = probe(60, "h264", "aac");
    hundredMB.sizeBytes = 100000000;
    // The numbers fit this sum: 25 MB is 200,000,000 bits, 4 percent is held back, and 192,000,000
    // over 120 s gives 1,600,000. Taking off 128,000 for audio leaves 1,472,000. The peak rate is
    // 1.5 times that and the buffer twice. Over 3600 s the sum goes below zero, so the floor of
    // 150,000 applies. In the truncated rows the exact rate is a hair under 4,992,000. Peak and
    // buffer are taken from it before cutting: twice 4,991,999 would be 9,983,998, not 9,983,999.
    const Case cases[] = {
        {sizeMode(25), probe(120, "h264", "aac"), 0, {"1472000", "2208000", "2944000"}},
        {sizeMode(25), probe(3600, "h264", "aac"), 0, {"150000", "225000", "300000"}},         // the floor
        {sizeMode(25), probe(120, "h264", std::nullopt), 0, {"1600000", "2400000", "3200000"}}, // no audio allowance
        {percent40, hundredMB, 0, {"4991999", "7487999", "9983999"}},                           // truncated
        {percent40, probe(60, "h264", "aac"), 0, {"150000", "225000", "300000"}},               // size unknown
        {percent40, probe(60, "h264", "aac"), 100000000, {"4991999", "7487999", "9983999"}},    // size from the file
    };
    for (const Case& c : cases) {
        // The file size passed here stands in when the probe has none. With both unknown, percent
        // mode has nothing to take a share of and ends at the floor.
        const auto cmd = CompressorJob::command(c.settings, "/in/a.mov", c.probe, c.fileBytes, "/out/a-compressed.mp4");
        EXPECT_EQ(rates(cmd.arguments), c.expected);
        EXPECT_EQ(cmd.duration, c.probe.duration);
    }
    // The whole list of the worked example (hardware asked for, none usable: software).
    const auto cmd = CompressorJob::command(sizeMode(25), "/in/a.mov", probe(120, "h264", "aac"), 0, "/out/o.mp4");
    EXPECT_EQ(cmd.arguments,
              (QStringList{"-i", "/in/a.mov", "-c:v", "libx264", "-preset", "medium", "-b:v", "1472000", "-maxrate",
                           "2208000", "-bufsize", "2944000", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
                           "-movflags", "+faststart", "/out/o.mp4"}));
    auto scaled = sizeMode(25);
    scaled.maxHeight = 720;
    // mid(2, 2) skips "-i" and the input. In the filter, min() keeps a smaller picture from being
    // enlarged, -2 gives an even width in proportion, and the quotes stop the comma from splitting
    // the filter.
    EXPECT_EQ(CompressorJob::command(scaled, "/i", probe(10, "h264", {}), 0, "/o").arguments.mid(2, 2),
              (QStringList{"-vf", "scale=-2:'min(ih,720)'"}));
}

TEST_F(CompressorJobTest, EncoderChoice)
{
    struct Case {
        bool hevc;
        bool hardware;
        bool hardwareUsable;
        std::optional<QSet<QString>> encoders;
        QStringList expected;
    };
    // A build without libx264 and libx265. In the last two rows the VAAPI encoder is used even
    // though hardware was not asked for, since it is the one left for that codec.
    const QSet<QString> noSoftware{"aac", "h264_vaapi", "hevc_vaapi"};
    const Case cases[] = {
        {false, false, false, std::nullopt, {"-c:v", "libx264", "-preset", "medium"}},
        {true, false, false, std::nullopt, {"-c:v", "libx265", "-preset", "medium", "-tag:v", "hvc1"}},
        {false, true, true, std::nullopt, {"-c:v", "h264_vaapi"}},
        {true, true, true, std::nullopt, {"-c:v", "hevc_vaapi", "-tag:v", "hvc1"}},
        {true, true, false, std::nullopt, {"-c:v", "libx265", "-preset", "medium", "-tag:v", "hvc1"}},
        {true, false, false, noSoftware, {"-c:v", "hevc_vaapi", "-tag:v", "hvc1"}},
        {false, false, false, noSoftware, {"-c:v", "h264_vaapi"}},
    };
    for (const Case& c : cases) {
        CompressorJob::Settings s;
        s.hevc = c.hevc;
        s.hardware = c.hardware;
        // Encoder knowledge travels inside the settings, so a row can describe a different machine
        // without changing the shared state.
        s.encoders.encoders = c.encoders;
        if (c.hardwareUsable) {
            s.encoders.hardware = {"h264_vaapi", "hevc_vaapi"};
            s.encoders.device = "/dev/dri/renderD128";
        }
        EXPECT_EQ(CompressorJob::encoderArgs(s), c.expected) << c.hevc << c.hardware << c.hardwareUsable;
    }
}

TEST_F(CompressorJobTest, MissingDurationIsRefused)
{
    // The bit rate is a division by the duration, so zero has to be refused just like a missing
    // value.
    for (const auto& duration : {std::optional<double>(), std::optional<double>(0.0)}) {
        EXPECT_EQ(TestSupport::toolErrorOf([&] {
                      CompressorJob::command(sizeMode(25), "/in/still frame.mov", probe(duration, "png", {}), 0, "/o");
                  }),
                  "Couldn't read the duration of still frame.mov.");
    }
}

TEST_F(CompressorJobTest, AbsurdTargetIsRefused)
{
    EXPECT_EQ(TestSupport::toolErrorOf([] {
                  // 1e15 MB in a millionth of a second comes to roughly 1e28 bits per second. That
                  // is far beyond a 64-bit integer, and converting such a double is undefined in
                  // C++, so it must be refused before the conversion.
                  CompressorJob::command(sizeMode(1e15), "/in/tiny.mov", probe(1e-6, "h264", {}), 0, "/o");
              }),
              "Couldn't work out a bit rate for tiny.mov: the target size is too large for its length.");
}

TEST_F(CompressorJobTest, StillImageHasNoDuration)
{
    const QString still = TestSupport::makeMedia("comp still.png", {"-f", "lavfi", "-i", "color=red:s=64x64", "-frames:v", "1"});
    const JobPtr job = CompressorJob::batch(sizeMode(1), {still}).first();
    EXPECT_EQ(runWork(job), QString("Couldn't read the duration of comp still.png."));
    EXPECT_FALSE(QFileInfo::exists(job->output()));
}

TEST_F(CompressorJobTest, LandsNearTheTargetSize)
{
    // Noise and a low CRF make the source large and hard to compress. A simple picture could come
    // out well below the goal and would say nothing about the rate.
    const QString in = TestSupport::makeMedia("comp source.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=4,noise=alls=30:allf=t", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=4:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "10",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    // By the sum above, 3,200,000 bits less 4 percent over 4 s is 768,000 per second; without
    // 128,000 for audio, the video gets 640,000, well above the floor.
    auto settings = sizeMode(0.4); // 400 kB over 4 s
    settings.hardware = false;
    const JobPtr job = CompressorJob::batch(settings, {in}).first();
    EXPECT_TRUE(job->output().endsWith("/comp source-compressed.mp4"));
    EXPECT_EQ(job->title(), "Compress comp source.mp4");
    ASSERT_EQ(runWork(job), std::nullopt);
    const double size = double(QFileInfo(job->output()).size());
    // Rate control is not exact, so ten percent either way is accepted.
    EXPECT_NEAR(size, 400000.0, 40000.0);
    EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=codec_name", "v:0").trimmed(), "h264");
    EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=codec_name", "a:0").trimmed(), "aac");
}

TEST_F(CompressorJobTest, PercentModeShrinksAndCapsHeight)
{
    const QString in = TestSupport::makeMedia("comp percent.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
         "-crf", "12", "-pix_fmt", "yuv420p"});
    CompressorJob::Settings settings;
    settings.percent = 30;
    settings.maxHeight = 240;
    const JobPtr job = CompressorJob::batch(settings, {in}).first();
    ASSERT_EQ(runWork(job), std::nullopt);
    EXPECT_EQ(frameSize(job->output()), "320x240");
    EXPECT_EQ(streamCount(job->output(), "a"), 0);
    // Thirty percent is asked for and forty allowed, which leaves room for container overhead and
    // rate control on a short clip.
    EXPECT_LT(QFileInfo(job->output()).size(), QFileInfo(in).size() * 0.4);
}
