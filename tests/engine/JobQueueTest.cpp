/*
 * Checks how JobQueue runs, cancels, retries and clears jobs, first with small fake bodies and
 * then with real ffmpeg conversions. A test appends jobs, calls start() and polls with waitUntil,
 * while the bodies run away from the test's thread and talk to it through atomic flags. Jobs run
 * one after another, and a body's way of ending decides the status: a normal return is done,
 * CancelledError is cancelled and other exceptions are failed. Bodies hold references to the
 * test's locals, so a test waits for the queue to go idle before it ends. The ffmpeg tests share a
 * fixture that sets up an output folder and builds conversion jobs.
 */
#include "EngineTestUtil.h"

#include "Engine/core/AppSettings.h"
#include "Engine/ffmpeg/EncoderSupport.h"
#include "Engine/core/JobQueue.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using Kind = Job::Status::Kind;
using TestSupport::waitUntil;

namespace {

// A job with just a title and a body, for tests that need no files. The body may be empty if the
// job's status is set by hand.
JobPtr fakeJob(const QString& title, JobWork work)
{
    return std::make_shared<Job>(title, QString(), QStringList(), std::move(work));
}

JobWork quick(QStringList* log, const QString& name)
{
    // Reports half-way and then logs its name, which shows both that it ran and when. The log has
    // no lock: bodies run one at a time. A null log skips the entry.
    return [log, name](const ProgressCallback& p, std::stop_token) {
        p(0.5);
        if (log)
            log->append(name); // read only after the queue is idle
    };
}

// Waits for a stop request and then ends cancelled, as FFmpeg::run does.
JobWork stoppable(std::atomic<bool>* started)
{
    // The flag tells the test that the body is really running, so a cancel sent after it hits a
    // running job and not a waiting one. The flag must outlive the job's run.
    return [started](const ProgressCallback&, std::stop_token stop) {
        *started = true;
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Leaving by exception is what makes the job cancelled; a plain return would count as done
        // even after a stop request.
        throw CancelledError();
    };
}

// The statuses in queue order, so a whole queue can be compared in one check.
QList<Kind> kinds(const JobQueue& q)
{
    QList<Kind> out;
    for (const JobPtr& j : q.jobs())
        out << j->status().kind;
    return out;
}

} // namespace

TEST(JobQueue, StartWithNothingToDoLaunchesNothing)
{
    JobQueue q;
    q.start();
    EXPECT_FALSE(q.isRunning());
    q.append({fakeJob("a", quick(nullptr, "a"))});
    // Set by hand, so the queue holds a finished job that never ran. start() must find nothing
    // pending and launch no runner.
    q.jobs()[0]->setStatus(Job::Status::done());
    q.start();
    EXPECT_FALSE(q.isRunning());
    EXPECT_TRUE(q.hasFinished());
    EXPECT_FALSE(q.hasPending());
}

TEST(JobQueue, RunsABatchInOrderAndEndsAtOne)
{
    JobQueue q;
    QStringList order;
    QList<QPair<QString, Kind>> transitions;
    QList<JobPtr> batch = {fakeJob("1", quick(&order, "1")), fakeJob("2", quick(&order, "2")),
                           fakeJob("3", quick(&order, "3"))};
    for (const JobPtr& j : batch)
        QObject::connect(j.get(), &Job::statusChanged, [&transitions, raw = j.get()] {
            transitions << qMakePair(raw->title(), raw->status().kind);
        });
    q.append(batch);
    q.start();
    EXPECT_TRUE(q.isRunning());
    // A job appended while the runner is active is taken by the same runner.
    q.append({fakeJob("4", quick(&order, "4"))});
    // With a runner already active this must not start a second one, which could run "4" alongside
    // the others and upset the order.
    q.start();
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning(); }));
    EXPECT_EQ(order, QStringList({"1", "2", "3", "4"}));
    for (const JobPtr& j : q.jobs()) {
        EXPECT_EQ(j->status().kind, Kind::done);
        EXPECT_EQ(j->progress(), 1.0);
    }
    // Two changes for each of the three watched jobs. "4" was added later and has no handler, so
    // it leaves no entries.
    const QList<QPair<QString, Kind>> firstThree = transitions.mid(0, 6);
    EXPECT_EQ(firstThree, (QList<QPair<QString, Kind>> {{"1", Kind::running}, {"1", Kind::done}, {"2", Kind::running},
                                                         {"2", Kind::done}, {"3", Kind::running}, {"3", Kind::done}}));
}

TEST(JobQueue, FailuresAndUnaskedCancelsDoNotStopTheRunner)
{
    JobQueue q;
    QStringList order;
    // Four endings in a row: a failure with no text, which gets the stock message; a cancel nobody
    // asked for; an exception of a foreign type, whose own text is shown; and a normal job, which
    // proves the runner got past the other three.
    q.append({fakeJob("bad", [](const ProgressCallback&, std::stop_token) { throw ToolError::failed(""); }),
              fakeJob("crash-like", [](const ProgressCallback&, std::stop_token) { throw CancelledError(); }),
              fakeJob("odd", [](const ProgressCallback&, std::stop_token) { throw std::runtime_error("Disk full."); }),
              fakeJob("good", quick(&order, "good"))});
    q.start();
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning(); }));
    EXPECT_EQ(q.jobs()[0]->status(), Job::Status::failed("ffmpeg failed."));
    EXPECT_EQ(q.jobs()[1]->status().kind, Kind::cancelled);
    EXPECT_EQ(q.jobs()[2]->status(), Job::Status::failed("Disk full."));
    EXPECT_EQ(q.jobs()[3]->status().kind, Kind::done);
}

TEST(JobQueue, CancelAllRetryAndClear)
{
    JobQueue q;
    std::atomic<bool> started {false};
    std::atomic<int> secondRuns {0};
    QStringList order;
    q.append({fakeJob("1", quick(&order, "1")),
              fakeJob("2",
                      [&](const ProgressCallback& p, std::stop_token stop) {
                          // The first run blocks here until cancelled, and the exception leaves
                          // the body before "2" is logged. The second run, after the retry, skips
                          // the wait and logs it.
                          if (++secondRuns == 1)
                              stoppable(&started)(p, stop);
                          order << "2";
                      }),
              fakeJob("3", quick(&order, "3"))});
    q.start();
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    // The waiting job "3" is cancelled on the spot, but "2" has to notice the request and unwind
    // first, so the queue still counts as running just after the call.
    q.cancelAll();
    EXPECT_EQ(q.jobs()[2]->status().kind, Kind::cancelled); // at once
    EXPECT_TRUE(q.isRunning());
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning(); }));
    EXPECT_EQ(kinds(q), QList<Kind>({Kind::done, Kind::cancelled, Kind::cancelled}));

    // Gives the cancelled job some progress, so the reset to 0 by the retry can be seen.
    q.jobs()[1]->setProgress(0.4);
    // Takes cancelled jobs as well as failed ones and sets the queue going itself; no start()
    // follows. Just after the call "3" is still queued because "2" comes first.
    q.retryFailed();
    EXPECT_EQ(q.jobs()[1]->progress(), 0.0);
    EXPECT_EQ(q.jobs()[2]->status().kind, Kind::queued);
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning(); }));
    // "1" appears once: a job that is done is not run again by a retry.
    EXPECT_EQ(order, QStringList({"1", "2", "3"}));
    EXPECT_EQ(kinds(q), QList<Kind>({Kind::done, Kind::done, Kind::done}));

    // clearFinished on [done, running, failed, queued] leaves [running, queued].
    JobQueue mixed;
    std::atomic<bool> holdStarted {false};
    std::atomic<bool> release {false};
    // "done" and "failed" get their statuses before start(), so the runner passes over them and
    // takes "running" first. That body holds until released, which keeps "queued" waiting while
    // the list is cleared.
    mixed.append({fakeJob("done", {}), fakeJob("running",
                                              [&](const ProgressCallback&, std::stop_token) {
                                                  holdStarted = true;
                                                  while (!release)
                                                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                              }),
                  fakeJob("failed", {}), fakeJob("queued", {})});
    mixed.jobs()[0]->setStatus(Job::Status::done());
    mixed.jobs()[2]->setStatus(Job::Status::failed("x"));
    EXPECT_TRUE(mixed.hasFinished());
    mixed.start();
    // Clearing before the body has begun could find the job still queued, and the case of a
    // running job would go untested.
    ASSERT_TRUE(waitUntil([&] { return holdStarted.load(); }));
    mixed.clearFinished();
    QStringList titles;
    for (const JobPtr& j : mixed.jobs())
        titles << j->title();
    EXPECT_EQ(titles, QStringList({"running", "queued"}));
    EXPECT_FALSE(mixed.hasFinished());
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !mixed.isRunning(); }));
    // The job that was running has now ended, so there is something to clear again.
    EXPECT_TRUE(mixed.hasFinished());
}

// A body may leave a reporter behind (a reading thread that lags): its late reports
// must not move a finished job.
TEST(JobQueue, ReportsAfterTheEndDoNotChangeTheJob)
{
    JobQueue q;
    std::atomic<bool> lateSent {false};
    std::thread straggler;
    JobPtr job = fakeJob("late", [&](const ProgressCallback& p, std::stop_token) {
        p(0.4);
        // The callback is copied into the thread because the body's reference to it may be gone
        // once the body returns. The thread then reports 0.3 to a job that already stands at 1.
        straggler = std::thread([p, &lateSent] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            p(0.3);
            lateSent = true;
        });
    });
    JobPtr failing = fakeJob("failing", [&](const ProgressCallback& p, std::stop_token) {
        p(0.2);
        // Nothing joins this thread, so it captures only its own copy of the callback and none of
        // the test's locals.
        std::thread([p] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            p(0.9);
        }).detach();
        throw ToolError::failed("boom");
    });
    q.append({job, failing});
    q.start();
    // Both conditions are needed: the queue can go idle well before the 50 ms report is sent.
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning() && lateSent.load(); }));
    // The thread refers to lateSent, and destroying a std::thread that is still joinable would end
    // the program.
    straggler.join();
    QElapsedTimer settle;
    settle.start();
    // The detached thread gives no sign when it has reported, so the test waits 150 ms, three
    // times its delay, before looking.
    waitUntil([&] { return settle.elapsed() > 150; });
    EXPECT_EQ(job->status().kind, Kind::done);
    EXPECT_EQ(job->progress(), 1.0);
    EXPECT_EQ(failing->status(), Job::Status::failed("boom"));
    // A failed job keeps the progress it had when it failed, 0.2 here, while a finished one goes
    // to 1.
    EXPECT_EQ(failing->progress(), 0.2);
}

TEST(JobQueue, JobsAddedWhileACancelIsFinishingStillRun)
{
    JobQueue q;
    std::atomic<bool> started {false};
    q.append({fakeJob("long", stoppable(&started))});
    q.start();
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    q.cancelAll();
    q.append({fakeJob("next", quick(nullptr, "next"))});
    // This call comes while the old runner may still be unwinding. It must not be lost, and the
    // stop meant for "long" must not reach "next".
    q.start(); // the cancelled runner is still finishing
    ASSERT_TRUE(waitUntil([&] { return q.jobs()[1]->status().kind == Kind::done; }));
    EXPECT_EQ(q.jobs()[0]->status().kind, Kind::cancelled);
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning(); }));
}

// Real ffmpeg through the queue: conversion, cancel, failure, missing program.
class QueueWithFFmpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestSupport::useFreshOutputFolder("queue-out");
    }
    // The settings are shared by the whole process, so the folder is taken out again for the tests
    // that follow.
    void TearDown() override { SettingsStore::shared().remove("outputDirectory"); }

    // Builds an mp4-h264 conversion without queueing it. `before` goes ahead of the input and
    // `after` between the input and the codec options, since ffmpeg applies options by position.
    // An empty input means that `before` brings its own source; the output is then named after
    // "generated.mov" and nothing is probed.
    JobPtr convert(const QString& input, const QStringList& before = {}, const QStringList& after = {})
    {
        const OutputPreset preset = OutputPreset::byID("mp4-h264");
        const QString output = AppSettings::outputURL(input.isEmpty() ? "generated.mov" : input, "", preset.ext);
        // The command is put together later, when the probe result is known, so the lambda copies
        // what it needs instead of referring to the arguments.
        return ToolJob::make("Convert", output, {input}, input.isEmpty() ? ToolJob::Probing::none : ToolJob::Probing::optional,
                             [=](const std::optional<ProbeResult>& probe) {
                                 FFmpegCommand c;
                                 c.arguments = before + (input.isEmpty() ? QStringList() : QStringList {"-i", input})
                                     + after + preset.codecArgs(0.5) + QStringList {output};
                                 // Without a probe result the length is taken as 600 seconds,
                                 // which matches the generated source in the cancel test.
                                 c.duration = probe ? probe->duration : std::optional<double>(600);
                                 return c;
                             });
    }
    QString folder;
};

TEST_F(QueueWithFFmpeg, ConvertsWithRisingProgress)
{
    const QString input = TestSupport::makeMedia("ten seconds.mov",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i", "sine=duration=6",
         "-c:v", "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le", "-shortest"});
    JobQueue q;
    // ffmpeg then reports every 0.05 s, so even a quick encode gives values between 0 and 1.
    JobPtr job = convert(input, {}, {"-stats_period", "0.05"});
    QList<double> seen;
    QObject::connect(job.get(), &Job::progressChanged, [&](double p) { seen << p; });
    q.append({job});
    q.start();
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning(); }, 60000));
    ASSERT_EQ(job->status().kind, Kind::done) << job->status().message.toStdString();
    EXPECT_EQ(job->progress(), 1.0);
    ASSERT_GE(seen.size(), 3);
    // Repeated values are allowed; a step back is not.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double p) { return p > 0 && p < 1; }));
    EXPECT_EQ(seen.last(), 1.0);
    EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=codec_name", "a:0"), "aac");
    EXPECT_NEAR(TestSupport::probeDuration(job->output()), 6.0, 0.1);
}

// Ends on the polite stop, well before the 2 s grace period would force it.
TEST_F(QueueWithFFmpeg, CancellingALongEncodeEndsPromptly)
{
    JobQueue q;
    JobPtr job = convert(QString(), {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=600"});
    q.append({job});
    q.start();
    // Progress above 0 means ffmpeg is already encoding, so the cancel hits a live process and the
    // count of one child holds.
    ASSERT_TRUE(waitUntil([&] { return job->progress() > 0; }, 20000));
    EXPECT_EQ(EngineTest::childProcessesNamed("ffmpeg"), 1);
    QElapsedTimer t;
    t.start();
    q.cancelAll();
    ASSERT_TRUE(waitUntil([&] { return job->status().kind == Kind::cancelled; }, 5000));
    EXPECT_LT(t.elapsed(), 2000);
    // Checked as soon as the status reads cancelled, and zombies count, so the job may change
    // status only after its ffmpeg has been reaped.
    EXPECT_EQ(EngineTest::childProcessesNamed("ffmpeg"), 0);
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning(); }));
}

TEST_F(QueueWithFFmpeg, AFailingJobShowsTheEndOfFfmpegsErrorOutput)
{
    const QString text = TestSupport::writeFile(TestSupport::freshDir("bad") + "/not a video.mov",
                                                "this is plain text, not a movie\n");
    JobQueue q;
    JobPtr job = convert(text);
    q.append({job});
    q.start();
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning(); }));
    ASSERT_EQ(job->status().kind, Kind::failed);
    EXPECT_TRUE(job->status().message.contains("Invalid data found when processing input"))
        << job->status().message.toStdString();
    // Five line breaks are at most six lines: the end of the output, not all of it.
    EXPECT_LE(job->status().message.count('\n'), 5);
    // The source is untouched and nothing was written in its place.
    EXPECT_EQ(QFileInfo(text).size(), 32);
    EXPECT_FALSE(QFileInfo::exists(job->output()));
}

TEST_F(QueueWithFFmpeg, MissingFfmpegGivesTheReinstallText)
{
    // The guard lives to the end of the test, so the wrong path holds both while the job is made
    // and while it runs.
    EngineTest::ScopedSetting path("ffmpegPath", "/nonexistent/ffmpeg");
    JobQueue q;
    JobPtr job = convert(TestSupport::sampleClip());
    q.append({job});
    q.start();
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning(); }));
    EXPECT_EQ(job->status().kind, Kind::failed);
    EXPECT_TRUE(job->status().message.startsWith("ffmpeg wasn't found. Tarvel's built-in FFmpeg is missing or damaged."))
        << job->status().message.toStdString();
}

TEST_F(QueueWithFFmpeg, OddNamesConvertAndNothingIsOverwritten)
{
    const QString dir = TestSupport::freshDir("odd names");
    // A leading dash, quotes with a percent sign and brackets, letters outside ASCII, and a file
    // with no content, which has to fail without harming the others.
    const QStringList names = {"-dash.mov", "it's \"q\" 100% [x].mov", "\u00fcber caf\u00e9.mov", "zero.mov"};
    JobQueue q;
    QList<JobPtr> jobs;
    for (const QString& n : names) {
        if (n == "zero.mov")
            QFile(dir + "/" + n).open(QIODevice::WriteOnly);
        else
            QFile::copy(TestSupport::sampleClip(), dir + "/" + n);
        jobs << convert(dir + "/" + n);
    }
    // A file that appears at a reserved name before the job runs is left alone; the
    // job's file takes the next free name.
    QFile squatter(jobs[0]->output());
    ASSERT_TRUE(squatter.open(QIODevice::WriteOnly));
    squatter.write("mine");
    squatter.close();
    q.append(jobs);
    q.start();
    ASSERT_TRUE(waitUntil([&] { return !q.isRunning(); }, 60000));
    EXPECT_EQ(jobs[0]->status().kind, Kind::done) << jobs[0]->status().message.toStdString();
    // Still the 4 bytes of "mine". output() keeps naming the path first chosen, while
    // finalOutput() names the file really written.
    EXPECT_EQ(QFileInfo(jobs[0]->output()).size(), 4);
    EXPECT_EQ(QFileInfo(jobs[0]->finalOutput()).fileName(), "-dash (1).mp4");
    EXPECT_EQ(TestSupport::probeEntry(jobs[0]->finalOutput(), "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(jobs[1]->status().kind, Kind::done) << jobs[1]->status().message.toStdString();
    EXPECT_EQ(jobs[2]->status().kind, Kind::done) << jobs[2]->status().message.toStdString();
    EXPECT_EQ(TestSupport::probeEntry(jobs[2]->output(), "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(jobs[3]->status().kind, Kind::failed);
    // The failed conversion must leave its empty source as it was.
    EXPECT_EQ(QFileInfo(dir + "/zero.mov").size(), 0);
}
