/*
 * Checks cropping and reshaping from stored settings to finished pictures. Early tests compare
 * settings, titles and ffmpeg arguments built from made-up probe results, so they need no media.
 * Later ones pass generated clips through batch, run each job in the test's thread, then check
 * frame size, sound and single pixels. The clips have a green band on red, so a pixel's colour
 * tells which part of the source it came from. Hardware encoding is switched off before each test,
 * and one test supplies its own encoder list instead.
 */
#include "ConvertTestSupport.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/Tool.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/jobs/CropJob.h"
#include "Engine/jobs/ToolPresetKeys.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ConvertTest;

namespace {

class CropJobTest : public ::testing::Test {
protected:
    void SetUp() override { HardwareEncoder::setUsableForTesting(false); }
};

// Quality, format and hardware choice keep their defaults, so tests that need others set them on
// the result.
CropJob::Settings shaped(AspectPreset aspect, FitMethod method, int shortSide = 0, bool whiteBars = false)
{
    CropJob::Settings s;
    s.aspect = aspect;
    s.method = method;
    s.shortSide = shortSide;
    s.whiteBars = whiteBars;
    return s;
}

// 320x180 red, with a green band over the middle third and a quiet tone.
QString bandClip()
{
    // Static, so the clip is made once and shared by the tests in this program. The band covers x
    // 104 to 215, leaving 104 red pixels on each side.
    static const QString p = TestSupport::makeMedia(
        "crop band.mp4",
        {"-f", "lavfi", "-i", "color=red:s=320x180:r=25:d=1,drawbox=x=104:y=0:w=112:h=180:color=lime:t=fill", "-f", "lavfi",
         "-i", "sine=frequency=440:duration=1:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-shortest"});
    return p;
}

// The band clip stored sideways: 320x180 with a quarter-turn rotation, shown 180x320.
QString rotatedClip()
{
    // Stream copy leaves the encoded frames as they are and adds just the rotation tag, so a crop
    // planned from the stored 320x180 would come out wrong.
    static const QString p
        = TestSupport::makeMedia("crop rotated.mp4", {"-i", bandClip(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    return p;
}

// Shift 16 picks red, 8 green and 0 blue: 0xfe0000 with shift 16 gives 254.
int channel(unsigned rgb, int shift)
{
    return int((rgb >> shift) & 0xff);
}
// The wide limits allow for colours shifted by lossy encoding and the conversion to YUV and back.
// Blue is not looked at, as the clip's two colours differ in red and green.
bool isRed(unsigned rgb)
{
    return channel(rgb, 16) > 180 && channel(rgb, 8) < 90;
}
bool isGreen(unsigned rgb)
{
    return channel(rgb, 8) > 180 && channel(rgb, 16) < 90;
}
bool isBlack(unsigned rgb)
{
    return channel(rgb, 16) < 30 && channel(rgb, 8) < 30 && channel(rgb, 0) < 30;
}
bool isWhite(unsigned rgb)
{
    return channel(rgb, 16) > 225 && channel(rgb, 8) > 225 && channel(rgb, 0) > 225;
}

} // namespace

TEST_F(CropJobTest, SettingsDefaultsAndStoredRawValues)
{
    SettingsStore store(TestSupport::freshDir("crop-settings") + "/s.json");
    CropJob::Settings s = CropJob::Settings::read(store);
    EXPECT_EQ(s.aspect, AspectPreset::vertical);
    EXPECT_EQ(s.method, FitMethod::crop);
    EXPECT_FALSE(s.whiteBars);
    EXPECT_EQ(s.shortSide, 0);
    EXPECT_EQ(s.formatID, "mp4-h264");
    EXPECT_TRUE(s.hardware);
    // Reading must not write the defaults back into the store.
    EXPECT_TRUE(store.keys().isEmpty());

    // Aspect and method are stored as their raw text, so "21:9" has to map to cinema and "Blurred
    // fill" to blur.
    store.setValue("crop.aspect", "21:9");
    store.setValue("crop.method", "Blurred fill");
    store.setValue("crop.whiteBars", true);
    store.setValue("crop.size", 720);
    store.setValue("crop.format", "mp4-hevc");
    s = CropJob::Settings::read(store);
    EXPECT_EQ(s.aspect, AspectPreset::cinema);
    EXPECT_EQ(s.method, FitMethod::blur);
    EXPECT_TRUE(s.whiteBars);
    EXPECT_EQ(s.shortSide, 720);
    EXPECT_EQ(s.barColor(), "white");
    EXPECT_EQ(s.preset().id, "mp4-hevc");

    // Values the pickers don't offer read as the defaults.
    store.setValue("crop.aspect", "9x16");
    store.setValue("crop.method", "crop");
    // The store held 720 and mp4-hevc just before, so getting 0 and mp4-h264 back proves the
    // fallback. mov-prores is a format the converter accepts, but it isn't among those offered for
    // cropping.
    store.setValue("crop.size", 999);
    store.setValue("crop.format", "mov-prores");
    s = CropJob::Settings::read(store);
    EXPECT_EQ(s.aspect, AspectPreset::vertical);
    EXPECT_EQ(s.method, FitMethod::crop);
    EXPECT_EQ(s.shortSide, 0);
    EXPECT_EQ(s.formatID, "mp4-h264");
    // List equality also fixes the order of the keys.
    EXPECT_EQ(presetKeys(Tool::crop),
              QStringList({"crop.aspect", "crop.method", "crop.whiteBars", "crop.size", "crop.format"}));
}

TEST_F(CropJobTest, TitlesSuffixesAndTheOneLandscapeCommand)
{
    struct Case {
        AspectPreset aspect;
        FitMethod method;
        const char* title;
        const char* suffix;
    };
    // Only the crop method says "Crop"; bars and blur say "Reshape". The suffix goes into a file
    // name, so 9:16 is written 9x16, and the free shape, having no ratio, uses "cropped".
    const Case cases[] = {
        {AspectPreset::vertical, FitMethod::crop, "Crop clip.mov to 9:16", "9x16"},
        {AspectPreset::portrait, FitMethod::bars, "Reshape clip.mov to 4:5", "4x5"},
        {AspectPreset::vertical, FitMethod::blur, "Reshape clip.mov to 9:16", "9x16"},
        {AspectPreset::free, FitMethod::crop, "Crop clip.mov to Free", "cropped"},
        {AspectPreset::cinema, FitMethod::crop, "Crop clip.mov to 21:9", "21x9"},
    };
    for (const Case& c : cases) {
        const CropJob::Settings s = shaped(c.aspect, c.method);
        EXPECT_EQ(CropJob::title(s, "/in/clip.mov"), c.title);
        EXPECT_EQ(CropJob::suffix(s), c.suffix);
    }
    // Bars and blur need a target shape to fill, which the free aspect doesn't give. Such settings
    // are invalid, and batch answers them with an empty list instead of jobs that would fail.
    EXPECT_FALSE(shaped(AspectPreset::free, FitMethod::bars).isValid());
    EXPECT_TRUE(CropJob::batch(shaped(AspectPreset::free, FitMethod::blur), {"/in/clip.mov"}).isEmpty());

    const FFmpegCommand cmd = CropJob::command(shaped(AspectPreset::vertical, FitMethod::crop), std::nullopt, "/in/clip.mov",
                                               probe(12.5, "h264", "aac", 1920, 1080), "/out/clip-9x16.mp4");
    // For 9:16 from 1920x1080 the exact width is 1080 * 9 / 16 = 607.5, taken down to the even
    // 606. The offset is even too: 656, not the 657 that would centre it exactly. yuv420p stores
    // colour for 2x2 blocks, so odd sizes and offsets don't fit it. setsar=1 marks the pixels as
    // square.
    QStringList expected {"-i", "/in/clip.mov", "-vf", "crop=606:1080:656:0,setsar=1"};
    expected << OutputPreset::byID("mp4-h264").codecArgs(0.7) << "/out/clip-9x16.mp4";
    EXPECT_EQ(cmd.arguments, expected);
    EXPECT_EQ(cmd.duration, 12.5);

    // The blurred fill maps its labelled picture and the sound, when there is any.
    const FFmpegCommand blur = CropJob::command(shaped(AspectPreset::vertical, FitMethod::blur), std::nullopt,
                                                "/in/clip.mov", probe(1, "h264", {}, 1920, 1080), "/out/x.mp4");
    const int map = int(blur.arguments.indexOf("-map"));
    ASSERT_GT(map, 0);
    // Starts two places before the first -map to take in the graph option and its value. Once -map
    // is used ffmpeg no longer picks streams by itself, so the sound has to be named as well. The
    // question mark in 0:a? makes it optional, which matters here because the probe reports no
    // audio.
    EXPECT_EQ(blur.arguments.mid(map - 2, 6),
              QStringList({"-filter_complex", CropMath::filter({{}, true, 1080, 1920}, FitMethod::blur, "black").graph,
                           "-map", "[v]", "-map", "0:a?"}));
}

TEST_F(CropJobTest, VaapiUploadsAfterTheWholeGraph)
{
    // This list is put into the settings by hand, so the test compares arguments alone and needs
    // no graphics device.
    const EncoderCapabilities vaapi {std::nullopt, {"h264_vaapi", "hevc_vaapi"}, "/dev/dri/renderD128"};
    struct Case {
        // The option that carries the graph differs by method, and graphEnd is the tail its value
        // must have.
        FitMethod method;
        const char* option;
        const char* graphEnd;
    };
    // The crop, pad and overlay filters work on frames in main memory, while the VAAPI encoder
    // takes frames on the device. Converting to nv12 and uploading must therefore come last. In
    // the blurred graph they must also stand before the [v] label, or the mapped picture would be
    // the one not uploaded.
    const Case cases[] = {
        {FitMethod::crop, "-vf", "crop=606:1080:656:0,setsar=1,format=nv12,hwupload"},
        {FitMethod::bars, "-vf", "color=black,setsar=1,format=nv12,hwupload"},
        {FitMethod::blur, "-filter_complex", "overlay=(W-w)/2:(H-h)/2,setsar=1,format=nv12,hwupload[v]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.method).toStdString());
        CropJob::Settings s = shaped(AspectPreset::vertical, c.method);
        s.formatID = "mp4-hevc";
        s.encoders = vaapi;
        const QStringList a
            = CropJob::command(s, std::nullopt, "/in/a.mov", probe(1, "h264", "aac", 1920, 1080), "/out/a.mp4")
                  .fullArguments();
        // The device has to be opened before the input and the filters that use it, so it leads
        // the command.
        EXPECT_EQ(a.mid(0, 2), (QStringList {"-vaapi_device", "/dev/dri/renderD128"}));
        // If the option is absent, indexOf gives -1 and this reads argument 0, which is
        // -vaapi_device, so the check fails instead of reading out of range.
        EXPECT_TRUE(a.value(a.indexOf(c.option) + 1).endsWith(c.graphEnd)) << a.join(' ').toStdString();
        EXPECT_EQ(a.value(a.indexOf("-c:v") + 1), "hevc_vaapi");
        // Asked not to: software, with the graph as it is.
        s.hardware = false;
        const QStringList soft
            = CropJob::command(s, std::nullopt, "/in/a.mov", probe(1, "h264", "aac", 1920, 1080), "/out/a.mp4")
                  .fullArguments();
        // An upload left in the graph would hand device frames to libx265, which can't read them.
        EXPECT_FALSE(soft.join(' ').contains("hwupload"));
        EXPECT_EQ(soft.value(soft.indexOf("-c:v") + 1), "libx265");
    }
}

TEST_F(CropJobTest, FilesWithoutAPictureAreRefusedByName)
{
    const QString dir = TestSupport::freshDir("crop-odd");
    const QString empty = TestSupport::writeFile(dir + "/empty.mp4");
    const QString text = TestSupport::writeFile(dir + "/notes.mp4", "not a video at all\n");
    const QString tone = TestSupport::sampleTone();
    struct Case {
        QString input;
        QString message;
    };
    // Three ways to have no usable picture: no bytes at all, bytes that aren't media, and real
    // media with sound only. Each has its own message, which starts with the bare file name.
    const Case cases[] = {
        {empty, "empty.mp4 is empty."},
        {text, "notes.mp4: ffprobe couldn't read this file."},
        {tone, QFileInfo(tone).fileName() + " has no video to crop."},
    };
    TestSupport::useFreshOutputFolder("crop-odd-out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // batch accepts the file and still returns one job. The refusal comes when the work runs,
        // and no output may remain.
        const QList<JobPtr> jobs = CropJob::batch(shaped(AspectPreset::square, FitMethod::crop), {c.input});
        ASSERT_EQ(jobs.size(), 1);
        EXPECT_EQ(runWork(jobs.first()), c.message);
        EXPECT_FALSE(QFileInfo::exists(jobs.first()->output()));
    }
    // A picture too small to crop says so, with its size.
    EXPECT_EQ(TestSupport::toolErrorOf([] {
                  CropJob::command(shaped(AspectPreset::square, FitMethod::crop), std::nullopt, "/in/dot.mp4",
                                   probe(1, "h264", {}, 1, 1), "/out/x.mp4");
              }),
              "dot.mp4 is 1 \u00d7 1 pixels, too small to crop. It needs at least 16 \u00d7 16 pixels.");
}

// Real runs: the output size, and the picture or the bars where they belong.
TEST_F(CropJobTest, OutputsHaveThePlannedSizeAndBarsWhereTheyBelong)
{
    // A point in the output frame, the colour test it must pass, and a label for the failure
    // message.
    struct Sample {
        int x, y;
        bool (*is)(unsigned);
        const char* what;
    };
    struct Case {
        const char* what;
        QString input;
        CropJob::Settings settings;
        // A box placed by hand, in fractions of the picture: a width of 0.25 on 320 pixels gives
        // the 80 expected below. Empty means the box is centred.
        std::optional<QRectF> hand;
        QString size;
        QList<Sample> samples;
    };
    // Sizes follow from the 320x180 source. A short side of 360 at 9:16 gives 360 * 16 / 9 = 640
    // lines. For 21:9 the frame is 180 * 21 / 9 = 420 wide, leaving (420 - 320) / 2 = 50 pixels of
    // bar on each side, so x 10 and 410 are bar. In the upright frame the 102-line picture leaves
    // 109 lines above and below, so y 20 and 300 are bar. The rotated clip is 180 wide as shown,
    // and 180 * 9 / 16 = 101.25 becomes 100 lines.
    const Case cases[] = {
        // The centred 9:16 box (100x180 at 108) lies inside the green band.
        {"centred crop",
         bandClip(),
         shaped(AspectPreset::vertical, FitMethod::crop),
         {},
         "100x180",
         {{2, 90, isGreen, "left edge"}, {97, 90, isGreen, "right edge"}}},
        {"crop scaled to a short side",
         bandClip(),
         shaped(AspectPreset::vertical, FitMethod::crop, 360),
         {},
         "360x640",
         {{4, 320, isGreen, "left edge"}, {355, 320, isGreen, "right edge"}}},
        // A box placed by hand over the red left part.
        {"hand-placed crop",
         bandClip(),
         shaped(AspectPreset::free, FitMethod::crop),
         QRectF(0, 0, 0.25, 1),
         "80x180",
         {{4, 90, isRed, "left"}, {76, 90, isRed, "right"}}},
        // Bars above and below the whole 16:9 picture (180x102 in 180x320).
        {"black bars",
         bandClip(),
         shaped(AspectPreset::vertical, FitMethod::bars),
         {},
         "180x320",
         {{90, 20, isBlack, "top bar"},
          {90, 300, isBlack, "bottom bar"},
          {90, 160, isGreen, "middle"},
          {4, 160, isRed, "left of picture"}}},
        {"white bars",
         bandClip(),
         shaped(AspectPreset::vertical, FitMethod::bars, 0, true),
         {},
         "180x320",
         {{90, 20, isWhite, "top bar"}, {90, 300, isWhite, "bottom bar"}, {90, 160, isGreen, "middle"}}},
        // Bars at the sides of a picture narrower than the shape.
        {"pillar bars",
         bandClip(),
         shaped(AspectPreset::cinema, FitMethod::bars),
         {},
         "420x180",
         {{10, 90, isBlack, "left bar"}, {410, 90, isBlack, "right bar"}, {210, 90, isGreen, "middle"}}},
        // The blurred fill: no black bars, the picture's colours above and below.
        {"blurred fill",
         bandClip(),
         shaped(AspectPreset::vertical, FitMethod::blur),
         {},
         "180x320",
         {{90, 10, isGreen, "top, blurred band"}, {90, 160, isGreen, "middle"}, {4, 160, isRed, "left of picture"}}},
        // Shown 180x320 upright, so a 9:16 crop keeps the whole picture, the band across its middle.
        {"rotated source",
         rotatedClip(),
         shaped(AspectPreset::vertical, FitMethod::crop),
         {},
         "180x320",
         {{90, 10, isRed, "top"}, {90, 160, isGreen, "middle"}, {90, 310, isRed, "bottom"}}},
        {"rotated source to 16:9",
         rotatedClip(),
         shaped(AspectPreset::wide, FitMethod::crop),
         {},
         "180x100",
         {{90, 50, isGreen, "middle"}}},
    };
    TestSupport::useFreshOutputFolder("crop-real");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<JobPtr> jobs = CropJob::batch(c.settings, {c.input}, c.hand);
        ASSERT_EQ(jobs.size(), 1);
        // A failed run ends the whole test here, so later cases aren't tried.
        ASSERT_EQ(runWork(jobs.first()), std::nullopt);
        const QString out = jobs.first()->output();
        // Only the start is compared, because several cases share a clip and a shape and write to
        // the same folder, so later ones get a number after the suffix.
        EXPECT_TRUE(
            QFileInfo(out).fileName().startsWith(QFileInfo(c.input).completeBaseName() + "-" + CropJob::suffix(c.settings)))
            << out.toStdString();
        EXPECT_EQ(QFileInfo(out).suffix(), "mp4");
        EXPECT_EQ(frameSize(out), c.size);
        EXPECT_EQ(streamCount(out, "a"), 1); // the sound comes along
        // Each sample decodes the first frame again in its own ffmpeg run; the second call is
        // reached only to print a wrong colour.
        for (const Sample& s : c.samples)
            EXPECT_TRUE(s.is(pixelAt(out, s.x, s.y))) << s.what << " " << std::hex << pixelAt(out, s.x, s.y);
    }
}

TEST_F(CropJobTest, SeveralFilesAreCentreCroppedAndNamesNeverCollide)
{
    const QString dir = TestSupport::freshDir("crop-batch");
    const QString a = dir + "/a.mp4", b = dir + "/b.mp4";
    ASSERT_TRUE(QFile::copy(bandClip(), a));
    ASSERT_TRUE(QFile::copy(bandClip(), b));
    const QString outDir = TestSupport::useFreshOutputFolder("crop-batch-out");
    // A hand rectangle over the red edge is ignored for several files.
    const auto s = shaped(AspectPreset::square, FitMethod::crop);
    // The second batch is built before any job has run, so its job for a.mp4 must avoid a name
    // that is promised but not yet on disk.
    QList<JobPtr> jobs = CropJob::batch(s, {a, b}, QRectF(0, 0, 0.2, 0.2));
    jobs += CropJob::batch(s, {a});
    ASSERT_EQ(jobs.size(), 3);
    for (const JobPtr& job : jobs)
        ASSERT_EQ(runWork(job), std::nullopt);
    // The numbered name comes first because a space sorts before a dot.
    EXPECT_EQ(TestSupport::filesIn(outDir), QStringList({"a-1x1 (1).mp4", "a-1x1.mp4", "b-1x1.mp4"}));
    EXPECT_EQ(frameSize(outDir + "/a-1x1.mp4"), "180x180");
    // The centred square starts at (320 - 180) / 2 = 70, so x 90 is source column 160, inside the
    // green band. The hand rectangle would have covered columns 0 to 63, which are all red.
    EXPECT_TRUE(isGreen(pixelAt(outDir + "/b-1x1.mp4", 90, 90)));
}

TEST_F(CropJobTest, NumbersStayPlainUnderAGermanLocale)
{
    // Holds the current default locale so it can be put back.
    const QLocale before;
    // German groups thousands with a dot, so a number formatted through the locale could turn 2560
    // into 2.560 and break the filter.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const FFmpegCommand cmd = CropJob::command(shaped(AspectPreset::wide, FitMethod::bars, 1440), std::nullopt,
                                               "/in/clip.mov", probe(1, "h264", {}, 12000, 9000), "/out/x.mp4");
    // Restored before the check, so a failure there can't leave later tests under German rules.
    QLocale::setDefault(before);
    // The short side of 1440 at 16:9 gives a width of 1440 * 16 / 9 = 2560. The picture is fitted
    // inside that with even sides, then padded equally around.
    EXPECT_TRUE(cmd.arguments.contains("scale=2560:1440:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=2560:"
                                       "1440:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1"));
}

TEST_F(CropJobTest, OddFileNamesCropAsTheyAre)
{
    const QString dir = TestSupport::freshDir("crop, it's odd: [x]");
    // Commas, semicolons, brackets, quotes and backslashes have a meaning in ffmpeg filter graphs,
    // and %03d is a pattern for numbered images. The name must reach ffmpeg as plain text.
    const QString input = dir + "/take 1, it's \\ odd; [x] %03d.mp4";
    ASSERT_TRUE(QFile::copy(bandClip(), input));
    TestSupport::useFreshOutputFolder("crop-odd-names");
    // All methods are tried because blur passes its graph through another option and maps its
    // streams. Each gives 180x180, the source's short side being 180.
    for (const FitMethod method : allFitMethods()) {
        SCOPED_TRACE(rawValue(method).toStdString());
        const QList<JobPtr> jobs = CropJob::batch(shaped(AspectPreset::square, method), {input});
        ASSERT_EQ(jobs.size(), 1);
        ASSERT_EQ(runWork(jobs.first()), std::nullopt);
        EXPECT_EQ(frameSize(jobs.first()->output()), "180x180");
        // The full name is expected with nothing escaped or replaced. The end is left open because
        // the methods share one suffix, and later outputs get a number.
        EXPECT_TRUE(QFileInfo(jobs.first()->output()).fileName().startsWith("take 1, it's \\ odd; [x] %03d-1x1"));
    }
}
