// Outputs and child processes under faults: other programs, other Tarvel processes,
// killed children, full disks, pipes and playlists handed in as media.
#include "EngineTestUtil.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/PartialFile.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/ffmpeg/ToolJob.h"
#include "Engine/preview/FrameGrabber.h"
#include "Engine/preview/WaveformReader.h"
#include "Engine/process/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using EngineTest::ScopedSetting;
using EngineTest::writeScript;
using Kind = Job::Status::Kind;
using TestSupport::waitUntil;

namespace {

// A copy of the sample clip into its own folder, so nothing else shares its name.
JobPtr copyJob(const QString& input, const QString& output)
{
    // The job lists its input and requires a probe, so the builder below gets the clip's duration
    // when the probe found one.
    return ToolJob::make("Copy " + QFileInfo(input).fileName(), output, {input}, ToolJob::Probing::required,
                         [input, output](const std::optional<ProbeResult>& probe) {
                             // The probe result is an optional and is checked before its duration
                             // is read. The literal input options stand before "-i" because ffmpeg
                             // applies options to the input or output that follows them.
                             return FFmpegCommand {FFmpeg::literalInputOptions(input)
                                                       + QStringList {"-i", input, "-c", "copy", output},
                                                   probe ? probe->duration : std::nullopt, {}};
                         });
}

// Waits for both the job's end and the queue's stop, since a caller may look at the folder right
// after. EXPECT is used because gtest's ASSERT macros can't return from a function with a result;
// after a timeout the unfinished status goes back and the caller's comparison fails as well.
Job::Status runToEnd(JobQueue& queue, const JobPtr& job)
{
    queue.append({job});
    queue.start();
    EXPECT_TRUE(waitUntil([&] { return job->status().isFinished() && !queue.isRunning(); }, 120000));
    return job->status();
}

// Runs the job's work on the calling thread with no queue, so a failure reaches the caller as an
// exception instead of a status. The default stop token belongs to no stop source and can never
// ask for a stop.
void runWork(const JobPtr& job, std::stop_token stop = {})
{
    job->work()([](double) {}, stop);
}

// A fake ffmpeg: writes some bytes to its last argument (the output), then does `then`.
QString fakeFFmpegWriting(const QString& then)
{
    // In sh, "for last" without a list walks the script's arguments, so the variable ends up
    // holding the final one. This works only while the command line ends with the output path, as
    // copyJob's does.
    return writeScript("for last; do :; done\nhead -c 200000 /dev/zero > \"$last\"\n" + then);
}

} // namespace

TEST(NothingLost, TwoEnginesQueuingTheSameInputLeaveTwoGoodFiles)
{
    const QString out = TestSupport::useFreshOutputFolder();
    const QString input = TestSupport::freshDir("in") + "/clip.mp4";
    ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), input));
    // Two processes each hand out the name from their own memory: both choose clip.mkv.
    const QString first = AppSettings::outputURL(input, {}, "mkv");
    // Forgetting the names handed out so far lets one process stand in for two. The ASSERT_EQ
    // below makes sure the clash is really set up, as the rest would prove nothing with two
    // different names.
    AppSettings::resetReservedForTesting();
    const QString second = AppSettings::outputURL(input, {}, "mkv");
    ASSERT_EQ(first, second);
    const JobPtr a = copyJob(input, first), b = copyJob(input, second);
    // An exception that leaves a thread's function ends the whole program, so each thread stores
    // its own here. They are separate variables, read only after both joins, and so need no lock.
    std::exception_ptr errorA, errorB;
    std::thread ta([&] { try { runWork(a); } catch (...) { errorA = std::current_exception(); } });
    std::thread tb([&] { try { runWork(b); } catch (...) { errorB = std::current_exception(); } });
    ta.join();
    tb.join();
    ASSERT_FALSE(errorA) << describeError(errorA).toStdString();
    ASSERT_FALSE(errorB) << describeError(errorB).toStdString();

    // The list is compared in name order, where the space of "clip (1)" comes before the dot of
    // "clip.mkv". Exactly two entries also means that neither job left a partial file behind.
    EXPECT_EQ(TestSupport::filesIn(out), QStringList({"clip (1).mkv", "clip.mkv"}));
    for (const char* name : {"clip.mkv", "clip (1).mkv"})
        EXPECT_NEAR(TestSupport::probeDuration(out + "/" + name), 2.0, 0.1) << name;
    // One of the two learns where its file went.
    EXPECT_EQ(AppSettings::takePublished(first), out + "/clip (1).mkv");
}

// The name is free when outputURL picks it. The fake ffprobe then writes the foreign file and
// execs the real one with the same arguments, so the probe still succeeds and the name is taken
// before ffmpeg gets its command.
TEST(NothingLost, AFileWrittenAtTheOutputNameWhileTheJobRunsIsUntouched)
{
    const QString out = TestSupport::useFreshOutputFolder();
    const QString output = AppSettings::outputURL(TestSupport::sampleClip(), "copy", "mkv");
    // Another program saves a file under that very name while the job probes.
    ScopedSetting probe("ffprobePath", writeScript(QString("printf 'theirs' > '%1'\nexec '%2' \"$@\"")
                                                       .arg(output, TestSupport::systemFFprobe()),
                                                   "ffprobe"));
    JobQueue queue;
    const JobPtr job = copyJob(TestSupport::sampleClip(), output);
    ASSERT_EQ(runToEnd(queue, job).kind, Kind::done) << job->status().message.toStdString();
    EXPECT_EQ(TestSupport::readFile(output), "theirs");
    // output() stays the name that was asked for, while finalOutput() tells where the file really
    // went.
    EXPECT_EQ(job->finalOutput(), out + "/sample clip-copy (1).mkv");
    EXPECT_NEAR(TestSupport::probeDuration(job->finalOutput()), 2.0, 0.1);
    EXPECT_EQ(TestSupport::filesIn(out), QStringList({"sample clip-copy (1).mkv", "sample clip-copy.mkv"}));
}

// Runs each kind of failure through a real queue in its own fresh folder, then checks the status,
// the empty folder and that the name can be handed out again.
TEST(NothingLost, FailedCancelledAndKilledJobsLeaveNothingUnderTheFinalName)
{
    struct Case {
        const char* name;
        QString ffmpeg;  // empty: the real one
        QString input;   // empty: the sample clip
        Kind kind;
        bool cancel = false;
    };
    // The name ends in .mp4 but the content is plain text, so only reading the file can show that
    // it isn't media.
    const QString notMedia = TestSupport::writeFile(TestSupport::freshDir("junk") + "/notes.mp4", "just words\n");
    // The first script execs sleep so that the process being cancelled is the sleep itself, not a
    // shell with a child of its own. In the "disk full" log the cause is followed by seven encoder
    // lines and a closing "Conversion failed!", so taking just the last lines would miss it.
    const Case cases[] = {
        {"cancelled mid-way", fakeFFmpegWriting("exec sleep 60"), {}, Kind::cancelled, true},
        {"ffmpeg killed", fakeFFmpegWriting("kill -KILL $$"), {}, Kind::failed},
        {"disk full", fakeFFmpegWriting("echo '[libx264 @ 0x1] frame I:1 Avg QP:20.00 size: 3000' >&2\n"
                                        "echo 'Error submitting a packet to the muxer: No space left on device' >&2\n"
                                        "for i in 1 2 3 4 5 6 7; do echo \"[libx264 @ 0x1] kb/s:$i\" >&2; done\n"
                                        "echo 'Conversion failed!' >&2\nexit 1"),
         {}, Kind::failed},
        {"not media", {}, notMedia, Kind::failed},
    };
    for (const Case& c : cases) {
        const QString out = TestSupport::useFreshOutputFolder();
        // The optional makes the override only for cases with a script and drops it at the end of
        // the turn, so the "not media" case runs the real ffmpeg.
        std::optional<ScopedSetting> fake;
        if (!c.ffmpeg.isEmpty())
            fake.emplace("ffmpegPath", c.ffmpeg);
        const QString input = c.input.isEmpty() ? TestSupport::sampleClip() : c.input;
        const JobPtr job = copyJob(input, AppSettings::outputURL(input, {}, "mkv"));
        JobQueue queue;
        queue.append({job});
        queue.start();
        // Cancelling only once a file has appeared in the folder makes sure there is something to
        // remove; an earlier cancel could pass without testing the removal.
        if (c.cancel) {
            ASSERT_TRUE(waitUntil([&] { return !TestSupport::filesIn(out).isEmpty(); }, 60000)) << c.name;
            queue.cancelAll();
        }
        ASSERT_TRUE(waitUntil([&] { return job->status().isFinished() && !queue.isRunning(); }, 120000)) << c.name;
        EXPECT_EQ(job->status().kind, c.kind) << c.name << ": " << job->status().message.toStdString();
        // filesIn lists partial files too, as the PartialFile tests below show, so an empty list
        // means the half-written output is gone as well.
        EXPECT_EQ(TestSupport::filesIn(out), QStringList()) << c.name;
        // One sentence, not the log.
        if (QString(c.name) == "disk full")
            EXPECT_EQ(job->status().message, "The disk holding " + out + " is full.");
        // Nothing was written under the name, so it is free again.
        EXPECT_EQ(AppSettings::outputURL(input, {}, "mkv"), job->output()) << c.name;
    }
}

TEST(NothingLost, TheOutputFolderComesBackWhenAJobStarts)
{
    const QString out = TestSupport::useFreshOutputFolder();
    const JobPtr job = copyJob(TestSupport::sampleClip(), AppSettings::outputURL(TestSupport::sampleClip(), {}, "mkv"));
    // The folder goes after the name was chosen and before the queue starts, so the job itself has
    // to make it again.
    ASSERT_TRUE(QDir(out).removeRecursively());
    JobQueue queue;
    ASSERT_EQ(runToEnd(queue, job).kind, Kind::done) << job->status().message.toStdString();
    EXPECT_NEAR(TestSupport::probeDuration(job->output()), 2.0, 0.1);
}

TEST(NothingLost, AFolderThatCantBeWrittenSaysWhy)
{
    // A file holds the folder's name, so the folder can't be made.
    const QString blocker = TestSupport::writeFile(TestSupport::freshDir("blocked") + "/Tarvel", "a file");
    TestSupport::useFreshOutputFolder();
    JobQueue queue;
    // The path is put together by hand because outputURL picks names in the output folder, and
    // this one has to lie below a plain file.
    const JobPtr job = copyJob(TestSupport::sampleClip(), blocker + "/clip.mkv");
    // The message names just the last part of the folder's path and ends with the system's text
    // for ENOTDIR.
    EXPECT_EQ(runToEnd(queue, job), Job::Status::failed("Can't write to the folder Tarvel: Not a directory."));
}

// Both partial files follow the same naming, so the name alone can't decide. The one whose
// PartialFile object is still alive must stay, and the sweep returns how many it removed, here 1.
TEST(NothingLost, AbandonedPartialFilesGoAtTheNextLaunchHeldOnesStay)
{
    const QString out = TestSupport::freshDir("partials");
    TestSupport::writeFile(out + "/" + PartialFile::prefix + "0123456789abcdef.mp4", "left by a killed run");
    TestSupport::writeFile(out + "/holiday.mp4", "the user's");
    PartialFile running(out + "/clip.mp4");
    EXPECT_EQ(PartialFile::removeAbandoned(out), 1);
    EXPECT_EQ(TestSupport::filesIn(out), QStringList({QFileInfo(running.path()).fileName(), "holiday.mp4"}));
}

// A recording cut off by a crash plays up to the cut: the next launch publishes it under
// the name it carries (the next free one when taken) instead of sweeping it away.
TEST(NothingLost, UnfinishedRecordingsArePublishedAtTheNextLaunch)
{
    const QString out = TestSupport::freshDir("unfinished");
    // A recoverable name is this prefix, an id, a dash and then the final name, which is how a
    // later launch knows what to call the file.
    const QString hidden = out + "/" + PartialFile::recoverablePrefix;
    TestSupport::writeFile(hidden + "0123456789abcdef-Screen Recording 1.mov", "cut off");
    TestSupport::writeFile(hidden + "0123456789abcdee-Screen Recording 2.mov", "nothing playable");
    TestSupport::writeFile(hidden + "0123456789abcded-Screen Recording 4.mov"); // empty
    TestSupport::writeFile(out + "/Screen Recording 1.mov", "taken meanwhile");
    // IfAbandoned::recovered selects the recoverable prefix and puts the final name into the
    // hidden one. The object has to outlive the recovery below, as it stands for a recording still
    // being written.
    PartialFile running(out + "/Screen Recording 3.mov", PartialFile::IfAbandoned::recovered);
    EXPECT_TRUE(QFileInfo(running.path()).fileName().startsWith(PartialFile::recoverablePrefix));
    EXPECT_TRUE(running.path().endsWith("-Screen Recording 3.mov"));
    // The ordinary sweep must count none of the recoverable files, or recordings would be lost
    // before the recovery sees them.
    EXPECT_EQ(PartialFile::removeAbandoned(out), 0);
    const QStringList published
        = PartialFile::recoverAbandoned(out, [](const QString& path) { return TestSupport::readFile(path) == "cut off"; });
    // The callback accepts only the content "cut off", so recording 1 is published, as "(1)"
    // because its name is taken. Recording 2 is turned down and 4 is empty; neither is published,
    // and the folder listing below shows that both are gone.
    EXPECT_EQ(published, QStringList {out + "/Screen Recording 1 (1).mov"});
    EXPECT_EQ(TestSupport::readFile(out + "/Screen Recording 1 (1).mov"), "cut off");
    EXPECT_EQ(TestSupport::readFile(out + "/Screen Recording 1.mov"), "taken meanwhile");
    // The running recording is held, so it stays hidden until it publishes itself.
    EXPECT_EQ(TestSupport::filesIn(out),
              QStringList({QFileInfo(running.path()).fileName(), "Screen Recording 1 (1).mov", "Screen Recording 1.mov"}));
    EXPECT_EQ(running.publish(), out + "/Screen Recording 3.mov");
}

TEST(NothingLost, PipesAndDevicesAreRefusedBeforeAnyChildStarts)
{
    const QString dir = TestSupport::freshDir("fifo");
    const QString fifo = dir + "/fifo.mp4";
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here,
    // so a child given this path would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(TestSupport::toolErrorOf([&] { Probe::run(fifo); }),
              "fifo.mp4 is a pipe, not a media file, so it can't be read.");
    EXPECT_EQ(TestSupport::toolErrorOf([&] { Probe::run("/dev/zero"); }),
              "zero is a device, not a media file, so it can't be read.");
    // The previews turn it away too.
    EXPECT_TRUE(FrameGrabber::frame(fifo, 0, 64).isNull());
    EXPECT_TRUE(WaveformReader::peaks(fifo, 100).isEmpty());

    // In the queue: the job fails at once and the next one runs.
    TestSupport::useFreshOutputFolder();
    JobQueue queue;
    const JobPtr refused = copyJob(fifo, AppSettings::outputURL(fifo, {}, "mkv"));
    const JobPtr next = copyJob(TestSupport::sampleClip(), AppSettings::outputURL(TestSupport::sampleClip(), {}, "mkv"));
    // The refused job goes first, so the second can finish only if the refusal doesn't hold up the
    // queue.
    queue.append({refused, next});
    queue.start();
    ASSERT_TRUE(waitUntil([&] { return !queue.isRunning(); }, 120000));
    EXPECT_EQ(refused->status(), Job::Status::failed("fifo.mp4 is a pipe, not a media file, so it can't be read."));
    EXPECT_EQ(next->status().kind, Kind::done);
}

TEST(NothingLost, CancelStopsAHangingProbe)
{
    // The script is saved under the name "ffprobe" so that childProcessesNamed can count it, and
    // it loops in the shell itself so that this name stays for as long as it hangs.
    ScopedSetting probe("ffprobePath", writeScript("while :; do sleep 0.2; done", "ffprobe"));
    TestSupport::useFreshOutputFolder();
    JobQueue queue;
    const JobPtr job = copyJob(TestSupport::sampleClip(), AppSettings::outputURL(TestSupport::sampleClip(), {}, "mkv"));
    queue.append({job});
    queue.start();
    // Waits for the probe to be running, as an earlier cancel would just drop a job that never
    // started one.
    ASSERT_TRUE(waitUntil([&] { return EngineTest::childProcessesNamed("ffprobe") == 1; }, 60000));
    QElapsedTimer t;
    t.start();
    queue.cancelAll();
    ASSERT_TRUE(waitUntil([&] { return !queue.isRunning(); }, 60000));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(job->status().kind, Kind::cancelled);
    EXPECT_EQ(EngineTest::childProcessesNamed("ffprobe"), 0);
}

TEST(NothingLost, PlaylistsAreRefusedAsInputs)
{
    // A segment elsewhere on disk, and a playlist naming it, saved under a video's name.
    const QString elsewhere = TestSupport::freshDir("private") + "/secret.ts";
    // Makes a real one-second segment, so the playlist would play if it were followed and the
    // refusal can't come from a broken file.
    ASSERT_EQ(TestSupport::runFFmpeg({"-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1",
                                      "-c:v", "mpeg2video", "-f", "mpegts", elsewhere})
                  .exitCode,
              0);
    const QString holiday = TestSupport::writeFile(
        TestSupport::freshDir("hls") + "/holiday.mp4",
        QString("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile:%1\n#EXT-X-ENDLIST\n").arg(elsewhere).toUtf8());
    // A list naming a file beside it (names with a folder part are "unsafe" to ffmpeg).
    const QString concatDir = TestSupport::freshDir("concat");
    ASSERT_TRUE(QFile::copy(elsewhere, concatDir + "/secret.ts"));
    const QString concat = TestSupport::writeFile(concatDir + "/party.mov", "ffconcat version 1.0\nfile 'secret.ts'\n");
    for (const QString& input : {holiday, concat}) {
        const QString out = TestSupport::useFreshOutputFolder();
        // Without a probe there is no ffprobe step that could turn the list away, so the refusal
        // has to come in both modes.
        for (ToolJob::Probing probing : {ToolJob::Probing::required, ToolJob::Probing::none}) {
            const QString output = AppSettings::outputURL(input, {}, "mkv");
            const JobPtr job = ToolJob::make("Copy", output, {input}, probing, [input, output](const auto&) {
                return FFmpegCommand {FFmpeg::literalInputOptions(input) + QStringList {"-i", input, "-c", "copy", output},
                                      std::nullopt, {}};
            });
            // Stays empty when runWork doesn't throw, so a job that accepts the list fails the
            // comparison below.
            QString error;
            try {
                runWork(job);
            } catch (...) {
                error = describeError(std::current_exception());
            }
            EXPECT_EQ(error, QFileInfo(input).fileName() + " is a playlist or list of other files, not a media file.");
        }
        EXPECT_EQ(TestSupport::filesIn(out), QStringList());
    }
}

// Plays the app: runs a child through ChildProcess and waits (only when asked to).
TEST(NothingLost, ChildHelper)
{
    // Without the variable the test skips itself, so an ordinary run of the whole suite doesn't
    // wait for the long sleep.
    const QByteArray pidFile = qgetenv("TARVEL_CHILD_PID_FILE");
    if (pidFile.isEmpty())
        GTEST_SKIP() << "only run by ChildrenDieWithTheApp";
    // The shell writes its own pid and then execs sleep, which keeps that pid, so the file names
    // the process that lasts. The call doesn't return in time to matter: the app is killed while
    // it waits.
    ChildProcess::run("/bin/sh", {"-c", QString("echo $$ > '%1'; exec sleep 600").arg(QString::fromLocal8Bit(pidFile))},
                      {}, {});
}

TEST(NothingLost, ChildrenDieWithTheApp)
{
    // Orphans come to this process, so it can tell whether one lives on.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const QString pidFile = TestSupport::freshDir("pid") + "/child";
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVEL_CHILD_PID_FILE", pidFile);
    app.setProcessEnvironment(env);
    // Starts this same test program again, filtered to the helper alone; only that copy gets the
    // variable.
    app.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=NothingLost.ChildHelper"});
    ASSERT_TRUE(app.waitForStarted());
    // The shell creates the file before echo fills it, so the wait is for content and not for
    // existence.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(pidFile).size() > 0; }, 60000));
    const pid_t child = pid_t(TestSupport::readFile(pidFile).trimmed().toLongLong());
    // Unreadable text gives 0, and kill with pid 0 would signal this process's whole group, so the
    // test stops here.
    ASSERT_GT(child, 0);
    ::kill(pid_t(app.processId()), SIGKILL);
    // SIGKILL leaves the app no chance to run a destructor or handler, so the child's end can't be
    // the work of cleanup code there.
    ASSERT_TRUE(app.waitForFinished(60000));
    // The child must end of itself: reap it as its new parent.
    bool gone = false;
    ASSERT_TRUE(waitUntil([&] {
        int status = 0;
        // waitpid gives the pid once the child has ended and been reaped, and 0 while it lives.
        // ECHILD says it isn't ours, either because it hasn't been handed over yet or because it
        // is gone; kill with signal 0 tells these two apart.
        const pid_t r = ::waitpid(child, &status, WNOHANG);
        gone = r == child || (r < 0 && errno == ECHILD && ::kill(child, 0) != 0);
        return gone;
    }, 30000));
    if (!gone)
        ::kill(child, SIGKILL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(NothingLost, TheFailureTextLeadsWithTheCause)
{
    struct Case {
        QByteArray log;
        QString cause;
    };
    // The chosen line is the first that carries a system error such as "Read-only file system",
    // even when a later line repeats it. Stream details before it and encoder statistics after it
    // are passed over. The text may sit mid-line, as in "Invalid argument for option scale". With
    // no such text, as for the unknown encoder, the cause is empty.
    const Case cases[] = {
        {"[out#0/mp4 @ 0x5] Error opening output /ro/clip.mp4: Read-only file system\n"
         "Error opening output file /ro/clip.mp4.\nError opening output files: Read-only file system\n",
         "[out#0/mp4 @ 0x5] Error opening output /ro/clip.mp4: Read-only file system"},
        {"Input #0, mov, from 'a.mov':\n  Duration: 00:00:02.00\n  Stream #0:0: Video: h264\n"
         "[vost#0:0 @ 0x1] Error submitting a packet to the muxer: No space left on device\n"
         "[libx264 @ 0x2] frame I:1\n[libx264 @ 0x2] kb/s:300\nConversion failed!\n",
         "[vost#0:0 @ 0x1] Error submitting a packet to the muxer: No space left on device"},
        {"Unknown encoder 'libfoo'\nConversion failed!\n", ""},
        {"[in @ 0x1] Invalid argument for option scale\nConversion failed!\n", "[in @ 0x1] Invalid argument for option scale"},
        {"err 1\nerr 2\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FFmpeg::causeLine(c.log), c.cause) << c.log.constData();
}
