/*
 * Runs stabilizer jobs on generated clips and checks the commands, settings and file names behind
 * them. The fixture cases make a clip, turn it into jobs with batch, drive these through a real
 * JobQueue, then judge the result by probing it, decoding frames or measuring its motion again.
 * They share the encoder switch, the output folder and the temporary folder, which is searched for
 * leftover command files. The StabilizerJobCommand cases start no queue and compare argument lists
 * and values directly.
 */
#include "ShakyClip.h"
#include "TestSupport.h"

#include "Engine/analysis/Stabilizer.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/jobs/StabilizerJob.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cmath>
#include <unistd.h>

namespace {

// Window x and y in pixels and its angle in radians, written as expressions of the frame number n.
// Rounding makes the window step by whole pixels; x stays within 80 ± 16 and y within 70 ± 8. At n
// = 0 they give x = 80 and y = 70 + round(8 * 0.84) = 77.
const ShakyClip::Camera handShake {"80+round(10*sin(n*0.9)+6*sin(n*2.3))", "70+round(8*sin(n*1.3+1))", "0.015*sin(n*1.1)"};

// Owns the queue the jobs run in. The output folder is made fresh before each test, so files of an
// earlier one can't change the names that batch picks.
class StabilizerJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps the jobs on software encoding, so the outcome doesn't depend on the machine's
        // graphics hardware.
        HardwareEncoder::setUsableForTesting(false);
        output = TestSupport::useFreshOutputFolder();
    }

    // Runs the jobs through a real queue to their end; each job's progress values in order.
    QList<QVector<double>> run(const QList<JobPtr>& jobs)
    {
        QList<QVector<double>> progress;
        for (int i = 0; i < jobs.size(); ++i) {
            progress.append(QVector<double>());
            // Connected before the queue starts, so the first values aren't missed. The slot looks
            // its list up by index on every call, because a later append may move the lists and
            // leave a reference taken here dangling.
            QObject::connect(jobs[i].get(), &Job::progressChanged, &queue,
                             [&progress, i](double p) { progress[i].append(p); });
        }
        queue.append(jobs);
        queue.start();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return finished(); }, 240000));
        return progress;
    }
    // The jobs' states alone aren't enough: the queue can still be running when its last job has
    // finished, so both must hold. With an empty queue the answer depends on isRunning alone.
    bool finished() const
    {
        for (const JobPtr& job : queue.jobs())
            if (!job->status().isFinished())
                return false;
        return !queue.isRunning();
    }
    // Command files still lying in the temporary folder. The tests expect an empty list after
    // success, failure and cancelling alike.
    static QStringList commandFiles() { return QDir(QDir::tempPath()).entryList({"quorvane-*.txt"}, QDir::Files); }

    // One frame of a file as grey bytes at this size.
    static QByteArray greyFrame(const QString& path, double at, const QString& filter, int width, int height)
    {
        // With -ss before -i FFmpeg seeks in the input, so at is a time in the clip itself. The
        // filter must produce exactly width by height.
        const auto out = TestSupport::runFFmpeg({"-v", "error", "-ss", QString::number(at), "-i", path, "-frames:v", "1",
                                                 "-vf", filter, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
        // Grey raw video has one byte per pixel and no header, so a 160 by 90 frame is 14400
        // bytes. A failed decode shows up here as a wrong size.
        EXPECT_EQ(out.standardOutput.size(), width * height);
        return out.standardOutput;
    }
    // Average distance in grey levels, from 0 for equal pictures to 255 for black against white.
    // Only the length both arrays share is compared, and two empty arrays give 0.
    static double meanDifference(const QByteArray& a, const QByteArray& b)
    {
        double sum = 0;
        // Through uchar first, since a plain char may be signed: grey 200 would read as -56 and
        // spoil the difference.
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
            sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
        return sum / std::max<qsizetype>(1, std::min(a.size(), b.size()));
    }

    JobQueue queue;
    QString output;
};

// Measures the same clip before and after the job, so the test judges the remaining shake and not
// the filter's text.
TEST_F(StabilizerJobTest, SteadiesAShakyClip)
{
    const QString clip = ShakyClip::make("hand held.mp4", handShake, 3.0);
    const QList<JobPtr> jobs = StabilizerJob::batch({}, {clip});
    const QList<QVector<double>> progress = run(jobs);
    // Asserted, because the checks below need a finished output file; the job's own message
    // explains a failure.
    ASSERT_EQ(jobs[0]->status().kind, Job::Status::Kind::done) << jobs[0]->status().message.toStdString();
    EXPECT_EQ(QFileInfo(jobs[0]->output()).fileName(), "hand held-stabilized.mp4");
    EXPECT_EQ(TestSupport::probeEntry(jobs[0]->output(), "stream=width,height", "v:0"), "320\n180");
    EXPECT_NEAR(TestSupport::probeDuration(jobs[0]->output()), 3.0, 0.1);

    const Stabilizer::Motion before = Stabilizer::measure(clip, {});
    const Stabilizer::Motion after = Stabilizer::measure(jobs[0]->output(), {});
    // The motion is given in fractions of the picture size, so the size is passed along to get the
    // shift in pixels.
    const ShakyClip::Shake in = ShakyClip::shake(before.dx, before.dy, before.da, 320, 180);
    const ShakyClip::Shake out = ShakyClip::shake(after.dx, after.dy, after.da, 320, 180);
    // Makes sure the input really shakes; a nearly still clip would make the ratios below
    // meaningless. With an input shift of 8 px the output must stay under 2 px.
    EXPECT_GT(in.shift, 5.0);
    EXPECT_LT(out.shift, 0.25 * in.shift) << "input " << in.shift << " px, output " << out.shift << " px";
    EXPECT_LT(out.turn, 0.25 * in.turn) << "input " << in.turn << " rad, output " << out.turn << " rad";

    // 0 to 0.4 while measuring, on to 1 while encoding, never backwards.
    const QVector<double>& p = progress[0];
    ASSERT_FALSE(p.isEmpty());
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    // The clip has about 90 frames and measuring reports once per frame, so more than ten values
    // have to fall into the first stretch.
    EXPECT_GT(std::count_if(p.begin(), p.end(), [](double v) { return v > 0 && v < 0.4; }), 10);
    // A single value strictly between 0.4 and 1 is enough here, as the number of reports during
    // encoding depends on how fast it runs.
    EXPECT_GT(std::count_if(p.begin(), p.end(), [](double v) { return v > 0.4 && v < 1; }), 0);
    EXPECT_EQ(p.last(), 1.0);
    EXPECT_EQ(commandFiles(), QStringList());
}

// The source on the left, the steadied picture on the right, each half the width, with
// the sound kept.
TEST_F(StabilizerJobTest, SideBySideComparison)
{
    const QString clip = ShakyClip::make("compare.mp4", handShake, 2.0,
                                         {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"}, {"-c:a", "aac"});
    StabilizerJob::Settings settings;
    settings.output = StabilizerJob::Output::comparison;
    const QList<JobPtr> jobs = StabilizerJob::batch(settings, {clip});
    run(jobs);
    ASSERT_EQ(jobs[0]->status().kind, Job::Status::Kind::done) << jobs[0]->status().message.toStdString();
    const QString result = jobs[0]->output();
    EXPECT_EQ(QFileInfo(result).fileName(), "compare-stabilized-compare.mp4");
    // Each half is 160 wide, and 320x180 scaled to that width is 90 high, so the two side by side
    // make 320x90.
    EXPECT_EQ(TestSupport::probeEntry(result, "stream=width,height", "v:0"), "320\n90");
    EXPECT_EQ(TestSupport::probeEntry(result, "stream=codec_name", "a"), "aac");

    // Two moments are compared, so a chance match between the steadied and the shaking picture at
    // one of them can't decide the test.
    for (double at : {0.5, 1.2}) {
        const QByteArray source = greyFrame(clip, at, "scale=160:90", 160, 90);
        const QByteArray left = greyFrame(result, at, "crop=160:90:0:0", 160, 90);
        const QByteArray right = greyFrame(result, at, "crop=160:90:160:0", 160, 90);
        // The left half went through scaling and another encode, so it is close to the source but
        // not equal.
        EXPECT_LT(meanDifference(source, left), 12.0) << at;
        // Relative to the left half's error, which stands for the encoding loss: if that is 3 grey
        // levels, the right half must differ by more than 6. This catches a graph that shows the
        // source twice.
        EXPECT_GT(meanDifference(source, right), 2 * meanDifference(source, left)) << at;
    }
}

// Looks through /proc for a direct child of this process named ffmpeg. A child that has ended but
// hasn't been waited for still has its entry there, so it counts too.
bool ffmpegChildRunning()
{
    const QString self = QString::number(getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        // Folders that aren't processes have no such file, and a process may end between the
        // listing and the open.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(stat.readAll());
        // The name stands in brackets and may contain brackets or spaces itself, so the last
        // closing one marks its end.
        const qsizetype close = text.lastIndexOf(')');
        const QString comm = text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1);
        // Skips the bracket and the space after it, leaving the state first and the parent's id
        // second. For "412 (ffmpeg) S 400 ..." rest starts with "S", "400", and value(1) is the
        // parent 400. value gives an empty string when the line is too short.
        const QStringList rest = text.mid(close + 2).split(' ');
        if (comm == "ffmpeg" && rest.value(1) == self)
            return true;
    }
    return false;
}

TEST_F(StabilizerJobTest, CancelDuringMeasurementLeavesNothing)
{
    // Thirty seconds, about 900 frames, leave enough measuring time for the cancel to land in it.
    const QString clip = ShakyClip::make("long shake.mp4", handShake, 30.0);
    const QList<JobPtr> jobs = StabilizerJob::batch({}, {clip});
    double seen = 0;
    QObject::connect(jobs[0].get(), &Job::progressChanged, &queue, [&](double p) { seen = p; });
    queue.append(jobs);
    queue.start();
    // Also ends when the job finishes early, so a failing job doesn't use up the whole minute.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seen > 0.01 || jobs[0]->status().isFinished(); }, 60000));
    // From 0.4 on the job would be encoding, and the cancel below would test the wrong stage.
    ASSERT_LT(seen, 0.4);
    queue.cancelAll();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished(); }, 60000));
    EXPECT_EQ(jobs[0]->status().kind, Job::Status::Kind::cancelled);
    EXPECT_LT(jobs[0]->progress(), 0.4);
    EXPECT_FALSE(ffmpegChildRunning());
    EXPECT_EQ(commandFiles(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(jobs[0]->output()));
}

// Both jobs go through one queue, which also shows that the first failure doesn't keep the second
// job from running. A single frame has no predecessor to measure against.
TEST_F(StabilizerJobTest, FilesWithoutPictureFail)
{
    const QString tone = TestSupport::makeMedia("tone.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
    const QString single = TestSupport::makeMedia(
        "single.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-frames:v", "1", "-c:v", "libx264"});
    const QList<JobPtr> jobs = StabilizerJob::batch({}, {tone, single});
    run(jobs);
    EXPECT_EQ(jobs[0]->status(), Job::Status::failed("tone.m4a has no video."));
    EXPECT_EQ(jobs[1]->status(), Job::Status::failed("single.mp4 is too short to stabilize."));
    EXPECT_EQ(commandFiles(), QStringList());
}

// Checks the command for both output kinds. "G" takes the place of the steadying filter, so its
// position in the graph is easy to find.
TEST(StabilizerJobCommand, Arguments)
{
    struct Row {
        const char* name;
        StabilizerJob::Output output;
        std::optional<int> width, height;
        int rotation;
        // Expected width of one half: the upright width halved, even and at least 2. Turned by -90
        // degrees, 1920x1080 is 1080 wide and gives 540; 6 halves to 3 and becomes 2; 3 is raised
        // to 2; an unknown size gives 960.
        int half;
    };
    const Row rows[] = {
        {"landscape", StabilizerJob::Output::comparison, 1920, 1080, 0, 960},
        {"portrait", StabilizerJob::Output::comparison, 1920, 1080, -90, 540},
        {"unknown", StabilizerJob::Output::comparison, std::nullopt, std::nullopt, 0, 960},
        {"tiny", StabilizerJob::Output::comparison, 6, 4, 0, 2},
        {"narrow", StabilizerJob::Output::comparison, 3, 4, 0, 2},
        {"stabilized", StabilizerJob::Output::stabilized, 1920, 1080, 0, 960},
    };
    for (const Row& row : rows) {
        ProbeResult probe;
        probe.width = row.width;
        probe.height = row.height;
        probe.rotation = row.rotation;
        probe.duration = 12.5;
        EXPECT_EQ(StabilizerJob::halfWidth(probe), row.half) << row.name;
        StabilizerJob::Settings settings;
        settings.output = row.output;
        settings.hardware = false;
        const FFmpegCommand c = StabilizerJob::command(settings, "/m/in.mov", "G", probe, "/o/out.mp4");
        EXPECT_EQ(c.duration, 12.5);
        EXPECT_EQ(c.arguments.mid(0, 2), QStringList({"-i", "/m/in.mov"})) << row.name;
        EXPECT_EQ(c.arguments.last(), "/o/out.mp4");
        EXPECT_TRUE(c.arguments.contains("libx264")) << row.name;
        if (row.output == StabilizerJob::Output::comparison) {
            const QString n = QString::number(row.half);
            // The source is split, one copy steadied, and both scaled alike, since hstack needs
            // equal heights; the -2 keeps the height even. Naming [v] with -map switches off
            // FFmpeg's own choice of streams, so the sound must be mapped too, and its question
            // mark lets silent clips pass.
            EXPECT_EQ(c.arguments.mid(2, 6),
                      QStringList({"-filter_complex",
                                   "[0:v]split[a][b];[b]G,scale=" + n + ":-2,setsar=1[s];[a]scale=" + n
                                       + ":-2,setsar=1[o];[o][s]hstack[v]",
                                   "-map", "[v]", "-map", "0:a?"}))
                << row.name;
        } else {
            EXPECT_EQ(c.arguments.mid(2, 2), QStringList({"-vf", "G"}));
            // With a plain -vf FFmpeg picks the streams itself, so the sound needs no mapping.
            EXPECT_FALSE(c.arguments.contains("-map"));
        }
    }
}

// On a machine with a working VAAPI encoder the picture is uploaded at the end of either graph.
TEST(StabilizerJobCommand, HardwareEncodingUploadsAtTheEnd)
{
    ProbeResult probe;
    probe.width = 1280;
    probe.height = 720;
    StabilizerJob::Settings settings;
    // The encoder is named here instead of being looked up, and building a command opens no
    // device, so no VAAPI hardware is needed.
    settings.encoders = {std::nullopt, {"h264_vaapi"}, "/dev/dri/renderD128"};
    FFmpegCommand c = StabilizerJob::command(settings, "/m/in.mov", "G", probe, "/o/out.mp4");
    EXPECT_EQ(c.fullArguments().mid(0, 2), QStringList({"-vaapi_device", "/dev/dri/renderD128"}));
    // The steadying and stacking filters work on frames in main memory while the encoder takes
    // frames in graphics memory, so the upload must be the last step.
    EXPECT_EQ(c.arguments.mid(2, 2), QStringList({"-vf", "G,format=nv12,hwupload"}));
    EXPECT_TRUE(c.arguments.contains("h264_vaapi"));
    settings.output = StabilizerJob::Output::comparison;
    c = StabilizerJob::command(settings, "/m/in.mov", "G", probe, "/o/out.mp4");
    // Index 3 is the graph, after -i, the input path and -filter_complex.
    EXPECT_TRUE(c.arguments.value(3).endsWith("[o][s]hstack,format=nv12,hwupload[v]")) << c.arguments.value(3).toStdString();
    // The switch wins over the encoder that is still listed in the settings.
    settings.hardware = false;
    c = StabilizerJob::command(settings, "/m/in.mov", "G", probe, "/o/out.mp4");
    EXPECT_TRUE(c.arguments.value(3).endsWith("[o][s]hstack[v]"));
    EXPECT_TRUE(c.arguments.contains("libx264"));
}

TEST(StabilizerJobCommand, SettingsTitlesAndNames)
{
    SettingsStore store(TestSupport::freshDir("stab-settings") + "/s.json");
    // An empty store gives the defaults.
    StabilizerJob::Settings s = StabilizerJob::Settings::read(store);
    EXPECT_EQ(s.strength, StabilizerJob::Strength::medium);
    EXPECT_TRUE(s.zoom);
    EXPECT_EQ(s.output, StabilizerJob::Output::stabilized);
    // Choices are stored as the titles the user sees, so rewording a title makes values already
    // stored unknown.
    store.setValue(StabilizerJob::strengthKey, "Strong");
    store.setValue(StabilizerJob::zoomKey, false);
    store.setValue(StabilizerJob::outputKey, "Side-by-side comparison");
    s = StabilizerJob::Settings::read(store);
    EXPECT_EQ(s.strength, StabilizerJob::Strength::strong);
    EXPECT_FALSE(s.zoom);
    EXPECT_EQ(s.output, StabilizerJob::Output::comparison);
    // Unknown titles fall back to the defaults, not to the value read before.
    store.setValue(StabilizerJob::strengthKey, "Extreme");
    store.setValue(StabilizerJob::outputKey, "Both");
    s = StabilizerJob::Settings::read(store);
    EXPECT_EQ(s.strength, StabilizerJob::Strength::medium);
    EXPECT_EQ(s.output, StabilizerJob::Output::stabilized);

    EXPECT_EQ(StabilizerJob::settingsFor(StabilizerJob::Strength::light).smoothing, 0.4);
    EXPECT_EQ(StabilizerJob::settingsFor(StabilizerJob::Strength::light).margin, 0.05);
    EXPECT_EQ(StabilizerJob::settingsFor(StabilizerJob::Strength::medium).smoothing, 0.8);
    EXPECT_EQ(StabilizerJob::settingsFor(StabilizerJob::Strength::strong).margin, 0.11);

    TestSupport::useFreshOutputFolder("names");
    const QStringList inputs = {"/m/clip.mov", "/m/clip.mov"};
    const QList<JobPtr> jobs = StabilizerJob::batch({}, inputs);
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0]->title(), "Stabilize clip.mov");
    EXPECT_EQ(QFileInfo(jobs[0]->output()).fileName(), "clip-stabilized.mp4");
    // Neither output has been written yet, so the number comes from names already taken within the
    // batch, not from files on disk.
    EXPECT_EQ(QFileInfo(jobs[1]->output()).fileName(), "clip-stabilized (1).mp4");
    StabilizerJob::Settings compare;
    compare.output = StabilizerJob::Output::comparison;
    EXPECT_EQ(QFileInfo(StabilizerJob::batch(compare, {"/m/clip.mov"})[0]->output()).fileName(),
              "clip-stabilized-compare.mp4");
}

} // namespace
