/*
 * Checks reframing from its stored settings to the finished file. The plain tests feed fixed
 * numbers through the chain a job follows: geometry sizes the crop, Reframer turns the target
 * positions into a path and then into crop commands, and graph and command put these into ffmpeg's
 * arguments. The others make jobs with batch and call their work directly through runJob, without
 * a queue, so that progress, cancelling and errors can be seen one by one. Those that run jobs
 * also move TMPDIR to a folder with an awkward name, which must be empty again at the end.
 */
#include "../../analysis/reframe/ReframeFixtures.h"

#include "Engine/analysis/Reframer.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/jobs/ReframeJob.h"
#include "Engine/process/ModelFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class ReframeJobTest : public ::testing::Test {
protected:
    // Hardware encoding is off for the whole fixture; the one test that wants it passes its own
    // encoder list to command.
    void SetUp() override { HardwareEncoder::setUsableForTesting(false); }
};

// The ways a run can end: error set, cancelled set, or neither when the work returned normally.
// The two are never set together.
struct Outcome {
    std::optional<QString> error; // none: done
    bool cancelled = false;
    QList<double> progress;
};

// Calls the work on the test's own thread and turns what it throws into an Outcome. The callback
// gets the stop source as well, so a test can cancel from inside a progress report at an exact
// point.
Outcome runJob(const JobPtr& job, const std::function<void(double, std::stop_source&)>& onProgress = {})
{
    Outcome outcome;
    std::stop_source stop;
    try {
        job->work()(
            [&](double f) {
                outcome.progress << f;
                if (onProgress)
                    onProgress(f, stop);
            },
            stop.get_token());
    } catch (const CancelledError&) {
        // Caught before the general handler, which would otherwise record a cancel as an error.
        outcome.cancelled = true;
    } catch (...) {
        outcome.error = describeError(std::current_exception());
    }
    return outcome;
}

// A scratch TMPDIR holding every character the filter graph gives a meaning to.
struct AwkwardTemp {
    // Members are initialised in order and before the constructor's body, so this holds the old
    // value by the time TMPDIR changes.
    QByteArray saved = qgetenv("TMPDIR");
    // The doubled backslash is a single one in the name. Together with the colon, comma, quote,
    // brackets and semicolon it breaks any graph that uses the path unescaped.
    QString dir = TestSupport::freshDir("tmp") + "/odd: a,b'c\\d [e];f";
    AwkwardTemp()
    {
        QDir().mkpath(dir);
        qputenv("TMPDIR", dir.toUtf8());
    }
    ~AwkwardTemp() { qputenv("TMPDIR", saved); }
};

// A short side of 0 leaves the crop at its own size, so the expected output follows from the
// source alone: 720 lines give 404 × 720.
ReframeJob::Settings keepResolution()
{
    ReframeJob::Settings s;
    s.shortSide = 0;
    s.hardware = false;
    return s;
}

} // namespace

TEST_F(ReframeJobTest, SettingsReadDefaultsAndStoredValues)
{
    SettingsStore store(TestSupport::freshDir("rf-settings") + "/s.json");
    ReframeJob::Settings s = ReframeJob::Settings::read(store);
    EXPECT_EQ(s.shape, AspectPreset::vertical);
    EXPECT_EQ(s.motion, ReframeJob::Motion::balanced);
    EXPECT_TRUE(s.includeBodies);
    EXPECT_EQ(s.shortSide, 1080);
    EXPECT_EQ(s.formatID, "mp4-h264");
    // Reading must not write the defaults back; otherwise a later change of a default would not
    // reach users who never chose a value.
    EXPECT_TRUE(store.keys().isEmpty());

    store.setValue(ReframeJob::shapeKey, "4:5");
    store.setValue(ReframeJob::motionKey, "Smooth");
    store.setValue(ReframeJob::bodiesKey, false);
    // Zero is a valid choice, to keep the resolution, and must not be taken for a missing value
    // that reads as 1080.
    store.setValue(ReframeJob::sizeKey, 0);
    store.setValue(ReframeJob::formatKey, "mp4-hevc");
    s = ReframeJob::Settings::read(store);
    EXPECT_EQ(s.shape, AspectPreset::portrait);
    EXPECT_EQ(s.motion, ReframeJob::Motion::smooth);
    EXPECT_FALSE(s.includeBodies);
    EXPECT_EQ(s.shortSide, 0);
    EXPECT_EQ(s.formatID, "mp4-hevc");

    // Texts naming no case read as the defaults.
    store.setValue(ReframeJob::shapeKey, "9x16");
    store.setValue(ReframeJob::motionKey, "balanced");
    s = ReframeJob::Settings::read(store);
    EXPECT_EQ(s.shape, AspectPreset::vertical);
    EXPECT_EQ(s.motion, ReframeJob::Motion::balanced);

    struct Case {
        ReframeJob::Motion motion;
        double deadZone, smoothing, maxSpeed;
    };
    // From responsive to smooth the dead zone and the smoothing grow while the top speed falls.
    // The doubles are compared exactly, so these must be the very constants cameraMotion returns.
    for (const Case& c : {Case {ReframeJob::Motion::responsive, 0.08, 0.25, 0.9},
                          Case {ReframeJob::Motion::balanced, 0.18, 0.5, 0.5},
                          Case {ReframeJob::Motion::smooth, 0.28, 1.0, 0.3}}) {
        const Reframer::Motion m = ReframeJob::cameraMotion(c.motion);
        EXPECT_EQ(m.deadZone, c.deadZone);
        EXPECT_EQ(m.smoothing, c.smoothing);
        EXPECT_EQ(m.maxSpeed, c.maxSpeed);
    }
}

TEST_F(ReframeJobTest, GeometryAndGraph)
{
    // The box is the crop's share of the source, ow × oh the output, and sw × sh the whole source
    // scaled so that the crop comes out at the output size.
    struct Case {
        const char* name;
        double ratio;
        int w, h, shortSide;
        double boxWidth, boxHeight;
        int ow, oh, sw, sh;
        QString graph; // for a crop that stays centred
    };
    // In the first row, 1080 × 9/16 = 607.5 goes down to the even 606, and 606 / 1920 = 0.315625.
    // The scaled width is 1080 / 0.315625 = 3421.8, made 3422, and the centred crop starts at
    // (3422 - 1080) / 2 = 1171. Working from the exact 9:16 share would give another width, so the
    // rounding of the crop has to come first.
    const Case cases[] = {
        {"1080p to 9:16 at 1080", 9.0 / 16, 1920, 1080, 1080, 0.315625, 1, 1080, 1920, 3422, 1920,
         "scale=3422:1920,crop@rf=1080:1920:1171:0:exact=1,setsar=1"},
        {"keep crop resolution", 9.0 / 16, 1920, 1080, 0, 0.315625, 1, 606, 1080, 1920, 1080,
         "scale=1920:1080,crop@rf=606:1080:657:0:exact=1,setsar=1"},
        {"portrait to 9:16: the whole frame", 9.0 / 16, 1080, 1920, 1080, 1, 1, 1080, 1920, 1080, 1920,
         "scale=1080:1920,crop@rf=1080:1920:0:0:exact=1,setsar=1"},
        {"square at 720", 1, 1280, 720, 720, 0.5625, 1, 720, 720, 1280, 720,
         "scale=1280:720,crop@rf=720:720:280:0:exact=1,setsar=1"},
        {"4:5 at 1080", 0.8, 1920, 1080, 1080, 0.45, 1, 1080, 1350, 2400, 1350,
         "scale=2400:1350,crop@rf=1080:1350:660:0:exact=1,setsar=1"},
    };
    for (const Case& c : cases) {
        const ReframeJob::Geometry g = ReframeJob::geometry(c.ratio, c.w, c.h, c.shortSide);
        EXPECT_DOUBLE_EQ(g.boxWidth, c.boxWidth) << c.name;
        EXPECT_DOUBLE_EQ(g.boxHeight, c.boxHeight) << c.name;
        EXPECT_EQ(g.outputWidth, c.ow) << c.name;
        EXPECT_EQ(g.outputHeight, c.oh) << c.name;
        EXPECT_EQ(g.scaledWidth, c.sw) << c.name;
        EXPECT_EQ(g.scaledHeight, c.sh) << c.name;
        // One target in the middle of the frame gives the camera no reason to move, so the crop
        // stays centred.
        const QList<Reframer::Point> centres = Reframer::path({Reframer::Point {0.5, 0.5}}, 5, 10, 30,
                                                              ReframeJob::cameraMotion(ReframeJob::Motion::balanced),
                                                              g.boxWidth, g.boxHeight);
        const Reframer::Commands cmd =
            Reframer::commands(centres, 30, g.scaledWidth, g.scaledHeight, g.outputWidth, g.outputHeight);
        // An empty command text is what makes graph leave out sendcmd; the file path passed to it
        // then isn't used.
        EXPECT_EQ(cmd.text, "") << c.name;
        EXPECT_EQ(ReframeJob::graph(g, cmd, "/tmp/unused.txt"), c.graph) << c.name;
    }
    // A moving crop reads its command file, the path escaped for the graph.
    const ReframeJob::Geometry g = ReframeJob::geometry(9.0 / 16, 1920, 1080, 1080);
    // The path is escaped twice, for the option value and then for the graph. The colon becomes \:
    // and then \\:, and the quote becomes \' and then \\\'. The comma matters to the graph alone,
    // so it gets a single backslash.
    EXPECT_EQ(ReframeJob::graph(g, {"0.0167 crop@rf x 1174;", 1171, 0}, "/tmp/a:b,c'd/quorvane-1.txt"),
              R"(sendcmd=f=/tmp/a\\:b\,c\\\'d/quorvane-1.txt,scale=3422:1920,crop@rf=1080:1920:1171:0:exact=1,)"
              "setsar=1");
}

TEST_F(ReframeJobTest, TitlesSuffixesAndTheFreeShape)
{
    EXPECT_EQ(ReframeJob::title(AspectPreset::vertical, "/x/interview.mov"), "Reframe interview.mov to 9:16");
    // A colon has no place in many file systems' names, so 9:16 is written 9x16 here while the
    // title keeps the colon.
    EXPECT_EQ(ReframeJob::suffix(AspectPreset::vertical), "reframed-9x16");
    EXPECT_EQ(ReframeJob::suffix(AspectPreset::wide), "reframed-16x9");
    EXPECT_EQ(ReframeJob::suffix(AspectPreset::cinema), "reframed-21x9");

    const QString out = TestSupport::useFreshOutputFolder("rf-names");
    // Occupies the first choice of name, so the numbering has to start at (1).
    TestSupport::writeFile(out + "/talk-reframed-9x16.mp4", "taken");
    ReframeJob::Settings s;
    // The first two inputs differ in extension alone and would share an output name. Neither
    // output exists yet, so batch must also keep clear of names it has just given out. The sources
    // don't exist either: planning doesn't read them.
    const QList<JobPtr> jobs = ReframeJob::batch(s, {"/in/talk.mp4", "/in/talk.mov", "/in/b.mp4"});
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(QFileInfo(jobs[0]->output()).fileName(), "talk-reframed-9x16 (1).mp4");
    EXPECT_EQ(QFileInfo(jobs[1]->output()).fileName(), "talk-reframed-9x16 (2).mp4");
    EXPECT_EQ(QFileInfo(jobs[2]->output()).fileName(), "b-reframed-9x16.mp4");
    EXPECT_EQ(jobs[2]->title(), "Reframe b.mp4 to 9:16");

    s.shape = AspectPreset::free;
    // The free shape has no fixed ratio to reframe to, so batch returns an empty list rather than
    // a job that fails.
    EXPECT_TRUE(ReframeJob::batch(s, {"/in/talk.mp4"}).isEmpty());
}

// Runs the whole chain on real video: detection, camera path, command file and encode. The face
// detector then judges the result.
TEST_F(ReframeJobTest, AFaceMovingAcrossTheFrameStaysInTheVerticalOutput)
{
    REQUIRE_MODELS();
    const double seconds = 6;
    const QString clip = ReframeFixtures::pannedFace("moving face.mp4", seconds);
    TestSupport::useFreshOutputFolder("rf-real");
    // Has to be in place before the job runs and live until the last check, because its destructor
    // puts TMPDIR back.
    const AwkwardTemp temp;

    const QList<JobPtr> jobs = ReframeJob::batch(keepResolution(), {clip});
    ASSERT_EQ(jobs.size(), 1);
    const Outcome outcome = runJob(jobs[0]);
    ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
    ASSERT_FALSE(outcome.cancelled);

    // The shape's size: a 9:16 crop of 720 lines.
    const QString output = jobs[0]->output();
    // 720 × 9/16 = 405, taken down to the even 404.
    EXPECT_EQ(TestSupport::probeEntry(output, "stream=width", "v:0").trimmed(), "404");
    EXPECT_EQ(TestSupport::probeEntry(output, "stream=height", "v:0").trimmed(), "720");
    EXPECT_NEAR(TestSupport::probeDuration(output), seconds, 0.2);

    // Her face is in the output in at least 95 % of its sampled frames.
    const QList<Reframer::Target> seen = Reframer::track(output, 404, 720, seconds, 5, false, {}, {});
    const auto inView = std::count_if(seen.begin(), seen.end(), [](const Reframer::Target& t) { return t.has_value(); });
    // With 30 samples, at least 29 must show the face. An empty list would give 0 / 0, which is
    // NaN and fails the comparison as well.
    EXPECT_GE(double(inView) / seen.size(), 0.95) << inView << " of " << seen.size();

    // Progress: (i + 1) / n × 0.45 while tracking, then 0.45 … 1 while encoding.
    const QList<double>& p = outcome.progress;
    // 30 reports from tracking and at least one from the encode; it must hold before the loop
    // below reads the first 30.
    ASSERT_GE(p.size(), 31);
    // The first report is 1/30 × 0.45 = 0.015 and the thirtieth is 0.45, where the encode takes
    // over.
    for (int i = 0; i < 30; ++i)
        EXPECT_NEAR(p[i], (i + 1) / 30.0 * 0.45, 1e-9) << i;
    // Progress may stand still but not go back; the tiny allowance is for rounding.
    for (qsizetype i = 1; i < p.size(); ++i)
        EXPECT_GE(p[i], p[i - 1] - 1e-12) << i;
    // The encode must report along the way, not jump from 0.45 to the end.
    EXPECT_GT(std::count_if(p.begin(), p.end(), [](double f) { return f > 0.45 && f < 1; }), 0);
    EXPECT_NEAR(p.back(), 1.0, 0.02);

    // The command file was used and is gone.
    EXPECT_EQ(TestSupport::filesIn(temp.dir), QStringList());
}

TEST_F(ReframeJobTest, CancelDuringTrackingStartsNoEncodeAndLeavesNothing)
{
    REQUIRE_MODELS();
    const QString clip = ReframeFixtures::pannedFace("cancel me.mp4", 6);
    TestSupport::useFreshOutputFolder("rf-cancel");
    const AwkwardTemp temp;
    const QList<JobPtr> jobs = ReframeJob::batch(keepResolution(), {clip});
    int samples = 0;
    // Asks for the stop inside the tenth report, while tracking is under way: 10/30 × 0.45 = 0.15.
    const Outcome outcome = runJob(jobs[0], [&](double, std::stop_source& stop) {
        if (++samples == 10)
            stop.request_stop();
    });
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.error);
    // Stopped before the next sample; the encode never began.
    EXPECT_EQ(outcome.progress.size(), 10);
    EXPECT_LT(outcome.progress.back(), 0.45);
    EXPECT_FALSE(QFileInfo::exists(jobs[0]->output()));
    EXPECT_EQ(TestSupport::filesIn(temp.dir), QStringList());
}

// Failures show up when the work runs, not in batch, which still returns a job for an input it
// can't use.
TEST_F(ReframeJobTest, FailuresAreClearSentences)
{
    TestSupport::useFreshOutputFolder("rf-fail");
    const AwkwardTemp temp;
    // No picture.
    const QString tone = TestSupport::sampleTone();
    // The error is optional, so a run that wrongly succeeded compares unequal to the sentence
    // instead of crashing the test.
    EXPECT_EQ(runJob(ReframeJob::batch(keepResolution(), {tone})[0]).error,
              "Couldn't read the video in " + QFileInfo(tone).fileName() + ".");

    // A missing model.
    const QString clip = TestSupport::sampleClip();
    {
        const QByteArray saved = qgetenv("TARVEL_MODELS_DIR");
        qputenv("TARVEL_MODELS_DIR", TestSupport::freshDir("no-models").toUtf8());
        const Outcome outcome = runJob(ReframeJob::batch(keepResolution(), {clip})[0]);
        // Put back before the check. runJob catches what the work throws, so this line is reached
        // after a failure too, and later tests find their models again.
        qputenv("TARVEL_MODELS_DIR", saved);
        EXPECT_EQ(outcome.error, "The face detection model isn't installed. Run Tarvel's set-up again to install it.");
    }
    if (ReframeFixtures::modelsInstalled()) {
        // Readable index, no decodable picture: a failure, not a centred crop called done.
        const QString broken = ReframeFixtures::brokenClip(TestSupport::freshDir("rf-broken") + "/cut.mp4");
        const QList<JobPtr> jobs = ReframeJob::batch(keepResolution(), {broken});
        EXPECT_EQ(runJob(jobs[0]).error,
                  "Auto Reframe couldn't decode the video in cut.mp4. Try converting it with the Converter first.");
        EXPECT_FALSE(QFileInfo::exists(jobs[0]->output()));
    }
    EXPECT_EQ(TestSupport::filesIn(temp.dir), QStringList());
}

// Looks at the arguments alone and runs no ffmpeg, so the paths and the VAAPI device needn't exist
// on the machine.
TEST_F(ReframeJobTest, TheEncodeFollowsTheFormatAndTheMachine)
{
    ProbeResult probe;
    probe.duration = 10;
    const ReframeJob::Geometry g = ReframeJob::geometry(9.0 / 16, 1920, 1080, 1080);
    // The crop starts at x = 1171 and y = 0; the non-empty text makes the graph begin with
    // sendcmd.
    const Reframer::Commands moving {"0.0167 crop@rf x 1174;", 1171, 0};
    ReframeJob::Settings s;
    s.encoders = {QSet<QString> {"libx264", "libx265", "aac"}, {}, {}};
    s.hardware = false;
    const QString vf = "sendcmd=f=/t/c.txt,scale=3422:1920,crop@rf=1080:1920:1171:0:exact=1,setsar=1";
    FFmpegCommand c = ReframeJob::command(s, "/in/talk.mov", probe, g, moving, "/t/c.txt", "/out/talk.mp4");
    // The order is part of the check: the input comes first and the filter follows as an option of
    // the output.
    EXPECT_EQ(c.fullArguments().mid(0, 4), QStringList({"-i", "/in/talk.mov", "-vf", vf}));
    EXPECT_TRUE(c.arguments.contains("libx264"));
    EXPECT_EQ(c.arguments.last(), "/out/talk.mp4");
    // Taken from the probe, which has nothing but its duration set here.
    EXPECT_EQ(c.duration, 10);

    // HEVC on a machine with a working VAAPI encoder: frames go up to the device last.
    s.formatID = "mp4-hevc";
    s.hardware = true;
    s.encoders = {std::nullopt, {"h264_vaapi", "hevc_vaapi"}, "/dev/dri/renderD128"};
    c = ReframeJob::command(s, "/in/talk.mov", probe, g, moving, "/t/c.txt", "/out/talk.mp4");
    // The device has to be named ahead of the input. Scale and crop work on frames in ordinary
    // memory, so the conversion to nv12 and the upload must end the chain, right before the
    // encoder that needs them on the device.
    EXPECT_EQ(c.fullArguments().mid(0, 6), QStringList({"-vaapi_device", "/dev/dri/renderD128", "-i", "/in/talk.mov",
                                                        "-vf", vf + ",format=nv12,hwupload"}));
    EXPECT_TRUE(c.arguments.contains("hevc_vaapi"));
}
