/*
 * Checks watermark jobs from stored settings to finished files. The first tests need no encoding:
 * they read settings, compare the ffmpeg arguments and mark sizes worked out from hand-made probe
 * results, and look at the names a batch gives its jobs. The later ones build real photos and
 * clips, mostly send them through a JobQueue, wait for it to finish and then inspect the statuses,
 * the output folder and the pixels. Outputs go to a fresh folder set before the batch is built,
 * because jobs take their output paths at that point.
 */
#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/core/AppSettings.h"
#include "Engine/image/ImageTools.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Engine/jobs/WatermarkJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace ImageTest;

namespace {

// Stands in for probing a real file, so sizes can be tested with missing dimensions or a rotation.
// The duration of 2 seconds is the value the command test expects back.
ProbeResult videoProbe(std::optional<int> width, std::optional<int> height, int rotation = 0)
{
    ProbeResult p;
    p.videoCodec = QStringLiteral("h264");
    p.width = width;
    p.height = height;
    p.rotation = rotation;
    p.duration = 2.0;
    return p;
}

using TestSupport::useFreshOutputFolder;
using TestSupport::filesIn;

// Turns hardware encoding off so that the encoder doesn't depend on the computer; the command test
// expects libx264.
WatermarkJob::Settings softwareSettings()
{
    WatermarkJob::Settings s;
    s.hardware = false;
    return s;
}

// Every frame of a video as 8-bit grey, one QByteArray per frame.
QList<QByteArray> greyFrames(const QString& path, int width, int height)
{
    // Raw grey video has one byte per pixel and no headers, so the output can be cut into frames
    // by size alone. The width and height passed in must match the video, or the cuts drift from
    // frame to frame.
    const QByteArray all
        = TestSupport::runFFmpeg({ "-v", "error", "-i", path, "-vf", "format=gray", "-f", "rawvideo", "pipe:1" }).standardOutput;
    QList<QByteArray> frames;
    const int size = width * height;
    // An incomplete frame at the end is dropped, and no output gives an empty list.
    for (int at = 0; at + size <= all.size(); at += size)
        frames << all.mid(at, size);
    return frames;
}

} // namespace

TEST(WatermarkJob, SettingsReadTheirKeysWithDefaults)
{
    // The file doesn't exist yet, so every value read below is a default.
    SettingsStore store(TestSupport::freshDir("wmsettings") + "/s.json");
    WatermarkJob::Settings s = WatermarkJob::Settings::read(store);
    EXPECT_EQ(s.kind, WatermarkJob::Kind::text);
    EXPECT_EQ(s.text, QString::fromUtf8("\u00A9 My Studio"));
    EXPECT_EQ(s.position, WatermarkPosition::bottomRight);
    EXPECT_EQ(s.textSize, 5);
    EXPECT_EQ(s.logoSize, 15);
    EXPECT_DOUBLE_EQ(s.opacity, 0.8);
    EXPECT_TRUE(s.hardware);
    EXPECT_TRUE(store.keys().isEmpty()); // reading writes no defaults

    store.setValue("wm.kind", "Logo");
    store.setValue("wm.position", "Top left");
    store.setValue("wm.opacity", 0.35);
    // A stored empty text is kept; the default text is for a missing key.
    store.setValue("wm.text", "");
    s = WatermarkJob::Settings::read(store);
    EXPECT_EQ(s.kind, WatermarkJob::Kind::logo);
    EXPECT_EQ(s.position, WatermarkPosition::topLeft);
    EXPECT_EQ(s.text, "");
    // Values that name no known choice read as the defaults, bottom right and text, and not as the
    // choices stored before them.
    store.setValue("wm.position", "Upper left");
    store.setValue("wm.kind", "Sticker");
    s = WatermarkJob::Settings::read(store);
    EXPECT_EQ(s.position, WatermarkPosition::bottomRight);
    EXPECT_EQ(s.kind, WatermarkJob::Kind::text);

    QStringList titles;
    for (const WatermarkPosition& p : WatermarkPosition::allCases())
        titles << p.rawValue();
    // These titles are also the strings kept in the settings file, as "Top left" above shows.
    // Changing one would make a saved position read as bottom right.
    EXPECT_EQ(titles, (QStringList { "Top left", "Top right", "Center", "Bottom left", "Bottom right" }));
}

TEST(WatermarkJob, ReadinessNeedsTextOrAnExistingLogo)
{
    WatermarkJob::Settings s;
    // Text made of blanks alone doesn't count, though blanks around real text are fine.
    s.text = " \t ";
    EXPECT_FALSE(s.isReady());
    s.text = " leading blank";
    EXPECT_TRUE(s.isReady());
    s.kind = WatermarkJob::Kind::logo;
    s.logoPath = "";
    EXPECT_FALSE(s.isReady());
    // The usable text set above no longer matters once the kind is logo. Settings that aren't
    // ready give an empty batch instead of jobs that would fail.
    s.logoPath = TestSupport::scratchDir() + "/no-such-logo.png";
    EXPECT_FALSE(s.isReady());
    EXPECT_TRUE(WatermarkJob::batch(s, { "/x/a.jpg" }).isEmpty());
    // Readiness asks for an existing file and doesn't prove that it decodes; UnreadableLogos
    // relies on this to get jobs with a bad logo.
    s.logoPath = makePicture(TestSupport::freshDir("ready") + "/logo.png", { 10, 10 });
    EXPECT_TRUE(s.isReady());
}

TEST(WatermarkJob, GraphSizesAndOpacityText)
{
    WatermarkJob::Settings s = softwareSettings();
    // In the graph below W and H are the video's size, w and h the mark's. Both margins come from
    // the height: 1080 × 0.04 = 43.2 px.
    const ProbeResult hd = videoProbe(1920, 1080);
    // Defaults: text, bottom right, 0.8.
    EXPECT_EQ(WatermarkJob::filterGraph({}, s.opacity, s.position),
              "[1:v]format=rgba,colorchannelmixer=aa=0.80[mark];[0:v][mark]overlay=x=W-w-H*0.04:y=H-h-H*0.04[v]");
    const FFmpegCommand text = WatermarkJob::videoCommand(s, "/in/clip.mov", "/tmp/mark.png", hd, "/out/clip-watermarked.mp4");
    // The order of the inputs matters: the graph calls the video 0 and the mark 1. The question
    // mark in 0:a? makes sound optional, so a silent clip doesn't fail. The graph sits at index 5,
    // where other checks look for it.
    EXPECT_EQ(text.arguments.mid(0, 10),
              (QStringList { "-i", "/in/clip.mov", "-i", "/tmp/mark.png", "-filter_complex",
                             WatermarkJob::filterGraph({}, 0.8, WatermarkPosition::bottomRight), "-map", "[v]", "-map", "0:a?" }));
    EXPECT_EQ(text.arguments.last(), "/out/clip-watermarked.mp4");
    EXPECT_TRUE(text.arguments.contains("libx264"));
    EXPECT_EQ(text.duration, 2.0);

    s.kind = WatermarkJob::Kind::logo;
    // 1920 × 0.15 = 288. A quarter turn in either direction swaps the sides, so the width shown is
    // 1080 and the logo 162. With no dimensions known the result is the same as for 1920.
    EXPECT_EQ(WatermarkJob::logoWidth(hd, 0.15), 288);
    EXPECT_EQ(WatermarkJob::logoWidth(videoProbe(1920, 1080, 90), 0.15), 162);
    EXPECT_EQ(WatermarkJob::logoWidth(videoProbe(1920, 1080, -270), 0.15), 162);
    EXPECT_EQ(WatermarkJob::logoWidth(videoProbe({}, {}), 0.15), 288);
    // Widths go down to an even number: 20 × 0.15 = 3 becomes 2, and 1000 × 0.051 = 51 becomes 50.
    EXPECT_EQ(WatermarkJob::logoWidth(videoProbe(20, 10), 0.15), 2);
    EXPECT_EQ(WatermarkJob::logoWidth(videoProbe(1000, 10), 0.051), 50);
    const FFmpegCommand logo = WatermarkJob::videoCommand(s, "/in/clip.mov", "/tmp/mark.png", hd, "/out/x.mp4");
    // The -2 lets ffmpeg work out the height from the logo's shape and keep it even.
    EXPECT_TRUE(logo.arguments[5].startsWith("[1:v]scale=288:-2,format=rgba")) << logo.arguments[5].toStdString();

    // Text follows the height as shown: 1080 × 0.05 = 54, or 1920 × 0.05 = 96 after a quarter
    // turn. A missing height counts as 1080.
    EXPECT_DOUBLE_EQ(WatermarkJob::textFontSize(hd, 0.05), 54);
    EXPECT_DOUBLE_EQ(WatermarkJob::textFontSize(videoProbe(1920, {}), 0.05), 54);
    EXPECT_DOUBLE_EQ(WatermarkJob::textFontSize(videoProbe(1920, 1080, 90), 0.05), 96);
    EXPECT_EQ(WatermarkJob::opacityText(0.35), "0.35");
    EXPECT_EQ(WatermarkJob::opacityText(0.356), "0.36");
    EXPECT_EQ(WatermarkJob::opacityText(1), "1.00");
}

TEST(WatermarkJob, BatchNamesTitlesAndKinds)
{
    const QString out = useFreshOutputFolder();
    const QString dir = TestSupport::freshDir("names");
    // None of these files is created; kinds, names and titles come from the paths alone.
    const QStringList inputs { dir + "/holiday.jpg", dir + "/Screen.PNG", dir + "/clip.MOV", dir + "/loop.gif",
                               dir + "/odd name 'quoted' %d.tif", dir + "/noextension" };
    EXPECT_TRUE(WatermarkJob::isPhoto(inputs[0]));
    EXPECT_TRUE(WatermarkJob::isPhoto(inputs[1]));
    EXPECT_FALSE(WatermarkJob::isPhoto(inputs[2]));
    EXPECT_TRUE(WatermarkJob::isPhoto(dir + "/x.heic"));
    // A name without an extension is treated as a video, which is why its output below ends in
    // mp4.
    EXPECT_FALSE(WatermarkJob::isPhoto(inputs[5]));
    const QList<JobPtr> jobs = WatermarkJob::batch(softwareSettings(), inputs);
    ASSERT_EQ(jobs.size(), 6);
    QStringList names, titles;
    for (const JobPtr& job : jobs) {
        names << QFileInfo(job->output()).fileName();
        titles << job->title();
        EXPECT_EQ(QFileInfo(job->output()).absolutePath(), out);
    }
    EXPECT_EQ(names, (QStringList { "holiday-watermarked.jpg", "Screen-watermarked.png", "clip-watermarked.mp4",
                                    "loop-watermarked.png", "odd name 'quoted' %d-watermarked.tif", "noextension-watermarked.mp4" }));
    EXPECT_EQ(titles[0], "Watermark holiday.jpg");
    EXPECT_EQ(titles[2], "Watermark clip.MOV");
    // The job keeps the input path as given, with its capitals, while the output's extension is in
    // lower case.
    EXPECT_EQ(jobs[1]->inputs(), QStringList { inputs[1] });
}

// The mark is on every frame, at the top-left margin, at half strength.
TEST(WatermarkJob, VideoOverlayOnEveryFrameAtPlaceAndOpacity)
{
    useFreshOutputFolder();
    const QString dir = TestSupport::freshDir("overlay");
    // A black picture lets the brightness of the mark be read straight from the frames. The tone
    // is there to show that sound survives.
    const QString clip = TestSupport::makeMedia("black clip.mov",
        { "-f", "lavfi", "-i", "color=c=black:size=320x240:rate=10:duration=1", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
          "-c:a", "aac", "-shortest" });
    QImage white(100, 50, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(dir + "/logo.png"));

    WatermarkJob::Settings s = softwareSettings();
    s.kind = WatermarkJob::Kind::logo;
    s.logoPath = dir + "/logo.png";
    s.logoSize = 15; // 320 × 0.15 = 48 wide, 24 high
    s.opacity = 0.5;
    s.position = WatermarkPosition::topLeft;
    // A temporary folder of its own, to see the rendered mark go.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // TMPDIR belongs to the whole process, so it is changed just around batch(). Only paths chosen
    // while the jobs are built follow it.
    const QString tmp = TestSupport::freshDir("tmp");
    qputenv("TMPDIR", tmp.toUtf8());
    const QList<JobPtr> jobs = WatermarkJob::batch(s, { clip });
    qputenv("TMPDIR", oldTmp);
    ASSERT_EQ(jobs.size(), 1);
    JobQueue queue;
    queue.append(jobs);
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return jobs[0]->status().isFinished(); }, 60000));
    ASSERT_EQ(jobs[0]->status().kind, Job::Status::Kind::done) << jobs[0]->status().message.toStdString();
    const QString output = jobs[0]->output();
    EXPECT_EQ(TestSupport::probeEntry(output, "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(TestSupport::probeEntry(output, "stream=codec_name", "a:0"), "aac");

    const QList<QByteArray> frames = greyFrames(output, 320, 240);
    // One second at 10 frames per second makes about 10 frames; the limit leaves room for one lost
    // at the end.
    ASSERT_GE(frames.size(), 9);
    // Margin 240 × 0.04 = 9.6, placed on the chroma grid at 8.
    for (int i = 0; i < frames.size(); ++i) {
        // Rows are 320 bytes long. The cast to quint8 is needed because char may be signed, which
        // would turn bright pixels negative.
        const auto at = [&](int x, int y) { return int(quint8(frames[i][y * 320 + x])); };
        // The mark covers x 8 to 55 and y 8 to 31, so these three points lie in its middle and
        // near two opposite corners. Half white over black is 125.5 in limited video range and
        // 127.5 in full range; both fall within 112 to 140.
        EXPECT_NEAR(at(32, 20), 126, 14) << "frame " << i;   // half-white over black
        EXPECT_NEAR(at(12, 12), 126, 14) << "frame " << i;
        EXPECT_NEAR(at(52, 29), 126, 14) << "frame " << i;
        // Black may read as 16 in limited video range, hence a limit of 30 and not 0.
        EXPECT_LT(at(4, 4), 30) << "frame " << i;            // margin stays black
        EXPECT_LT(at(62, 20), 30) << "frame " << i;          // right of the mark
        EXPECT_LT(at(32, 38), 30) << "frame " << i;          // below the mark
        EXPECT_LT(at(300, 220), 30) << "frame " << i;
    }
    // The rendered mark is gone once the job is over.
    EXPECT_TRUE(filesIn(tmp).isEmpty());
}

// Photos and videos, a file with no video and a broken photo, through the shared queue.
TEST(WatermarkJob, MixedBatchThroughTheQueue)
{
    const QString out = useFreshOutputFolder();
    const QString dir = TestSupport::freshDir("mixed");
    const QString photo = makePicture(dir + "/holiday.jpg", { 400, 300 });
    const QString shot = makePicture(dir + "/Screen Shot.PNG", { 300, 200 });
    const QString clip = TestSupport::sampleClip();
    // Sound only: the extension isn't a photo's, so this becomes a video job and fails for lack of
    // a picture stream.
    const QString tone = TestSupport::makeMedia("tone only.m4a", { "-f", "lavfi", "-i", "sine=frequency=300:duration=1", "-c:a", "aac" });
    const QString broken = TestSupport::writeFile(dir + "/broken.jpg", "not a jpeg");

    const QList<JobPtr> jobs = WatermarkJob::batch(softwareSettings(), { photo, shot, clip, tone, broken });
    ASSERT_EQ(jobs.size(), 5);
    JobQueue queue;
    queue.append(jobs);
    queue.start();
    // Waits for an empty queue and not for success, as two of the jobs are meant to fail without
    // holding up the others.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.hasPending() && !queue.isRunning(); }, 90000));

    QStringList outcomes;
    // Puts a message in place of each failure, so a single comparison covers results and order,
    // and a mismatch shows the reason.
    for (const JobPtr& job : jobs)
        outcomes << (job->status().kind == Job::Status::Kind::done ? QStringLiteral("done") : job->status().message);
    EXPECT_EQ(outcomes, (QStringList { "done", "done", "done", "tone only.m4a has no video.", "Couldn't read broken.jpg." }));
    EXPECT_EQ(sniffFormat(out + "/holiday-watermarked.jpg"), "jpeg");
    EXPECT_EQ(load(out + "/holiday-watermarked.jpg").size(), QSize(400, 300));
    EXPECT_EQ(sniffFormat(out + "/Screen Shot-watermarked.png"), "png");
    // simplified() turns line breaks and repeated blanks into single spaces, so the layout of the
    // probe's output doesn't matter.
    EXPECT_EQ(TestSupport::probeEntry(out + "/sample clip-watermarked.mp4", "stream=width,height", "v:0").simplified(), "320 240");
    EXPECT_NEAR(TestSupport::probeDuration(out + "/sample clip-watermarked.mp4"), 2.0, 0.15);
    // Three jobs succeed, so a fourth file would be something a failed job left behind.
    EXPECT_EQ(filesIn(out).size(), 3); // no partial files
}

// Quotes, percent signs, non-ASCII letters and a leading dash reach ffmpeg and the
// encoders as plain paths; the text itself never enters the filter graph.
TEST(WatermarkJob, OddNamesAndOddText)
{
    const QString out = useFreshOutputFolder();
    const QString dir = TestSupport::freshDir("odd");
    const QString photo = makePicture(dir + "/-dash 'quote' %d ünï.jpg", { 200, 150 });
    // Brackets and semicolons separate parts of an ffmpeg filter graph, and quotes group text in
    // it, so this path would break a graph it was pasted into.
    const QString clip = dir + "/-clip \"it's\" 100% [x];.mov";
    ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), clip));
    WatermarkJob::Settings s = softwareSettings();
    // The text imitates graph syntax, with an output label and a second filter. The graph must
    // still equal one built without knowing the text.
    s.text = "it's 100% [v]; drawtext=text='x':fontsize=99, \\ é";
    const QString graph = WatermarkJob::videoCommand(s, clip, "/tmp/mark.png", videoProbe(320, 240), "/tmp/x.mp4").arguments[5];
    EXPECT_EQ(graph, WatermarkJob::filterGraph({}, s.opacity, s.position)); // the text is in the picture only
    const QList<JobPtr> jobs = WatermarkJob::batch(s, { photo, clip });
    JobQueue queue;
    queue.append(jobs);
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.hasPending() && !queue.isRunning(); }, 60000));
    for (const JobPtr& job : jobs)
        EXPECT_EQ(job->status().kind, Job::Status::Kind::done) << job->status().message.toStdString();
    EXPECT_EQ(filesIn(out).size(), 2);
    EXPECT_TRUE(QFileInfo::exists(out + "/-dash 'quote' %d ünï-watermarked.jpg"));
    EXPECT_TRUE(QFileInfo::exists(out + "/-clip \"it's\" 100% [x];-watermarked.mp4"));
}

TEST(WatermarkJob, UnreadableLogos)
{
    const QString out = useFreshOutputFolder();
    const QString dir = TestSupport::freshDir("badlogo");
    // The file exists but holds no picture, so the settings count as ready and the batch does make
    // its jobs.
    const QString bad = TestSupport::writeFile(dir + "/logo.png", "not an image");
    const QString photo = makePicture(dir + "/p.jpg", { 64, 64 });
    WatermarkJob::Settings s = softwareSettings();
    s.kind = WatermarkJob::Kind::logo;
    s.logoPath = bad;
    QList<JobPtr> jobs = WatermarkJob::batch(s, { photo, TestSupport::sampleClip() });
    // A logo that disappears after queuing: the video job asks for one.
    WatermarkJob::Settings gone = s;
    // Built with makeVideo directly, because batch() returns nothing for a logo that doesn't
    // exist.
    gone.logoPath = dir + "/gone.png";
    jobs << WatermarkJob::makeVideo(gone, TestSupport::sampleClip(), out + "/gone.mp4");
    JobQueue queue;
    queue.append(jobs);
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.hasPending() && !queue.isRunning(); }, 60000));
    // The same bad logo gives different texts: the photo job reports it in general words, the
    // video job by file name. The missing logo gets the third text.
    EXPECT_EQ(jobs[0]->status().message, "Couldn't read the logo image.");
    EXPECT_EQ(jobs[1]->status().message, "Couldn't decode logo.png.");
    EXPECT_EQ(jobs[2]->status().message, "Choose a logo first.");
    EXPECT_TRUE(filesIn(out).isEmpty());
}

// A logo stored sideways with an orientation tag is stamped upright on photos, as the
// preview and the video mark show it.
TEST(WatermarkJob, SidewaysLogoStampsUpright)
{
    const QString dir = TestSupport::freshDir("sidelogo");
    const QString logo = makePicture(dir + "/logo.jpg", { 60, 30 }, Qt::white);
    addExif(logo, 6); // upright: 30 wide, 60 high
    QImage dark(400, 400, QImage::Format_RGB32);
    dark.fill(Qt::black);
    ASSERT_TRUE(dark.save(dir + "/dark.png"));
    WatermarkJob::Settings s = softwareSettings();
    s.kind = WatermarkJob::Kind::logo;
    s.logoPath = logo;
    // 400 × 0.25 = 100 wide. Upright the logo is twice as high as wide, so 200 high; taken
    // sideways it would be only 50.
    s.logoSize = 25; // 100 wide
    s.opacity = 1;
    s.position = WatermarkPosition::topLeft;
    WatermarkJob::stampPhoto(s, dir + "/dark.png", dir + "/stamped.png");
    const QImage stamped(dir + "/stamped.png");
    QRect box;
    // The red corner has to count as part of the mark: qGray weighs pure red as 255 × 11 / 32 =
    // 87, which is above the limit of 60.
    for (int y = 0; y < stamped.height(); ++y)
        for (int x = 0; x < stamped.width(); ++x)
            if (qGray(stamped.pixel(x, y)) > 60)
                box |= QRect(x, y, 1, 1);
    // The margin is 400 × 0.04 = 16 on both axes.
    EXPECT_EQ(box, QRect(16, 16, 100, 200));
    // The red corner of the stored picture is the upright logo's top right.
    EXPECT_TRUE(near(stamped.pixelColor(110, 20), QColor(255, 0, 0), 60));

    // The video mark made from the same logo has the same shape.
    ImageTools::convert(logo, dir + "/mark.png", ImageFormat::png, 0, 1.0);
    // 60 × 30 as stored must come out as 30 × 60, so the conversion has turned the pixels as the
    // tag asks.
    EXPECT_EQ(QImage(dir + "/mark.png").size(), QSize(30, 60));
}
