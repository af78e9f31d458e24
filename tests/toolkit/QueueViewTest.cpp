/*
 * Runs a JobQueue with fake or small file-writing jobs and checks what the view and its rows show:
 * counts, button states, status lines, notes and the failure dialog. A test appends jobs, calls
 * start(), waits with waitUntil for the state it needs, and then reads the rows. Fake jobs are
 * steered through shared FakeJob::Control objects, which a test may change while the body is still
 * running. The FileReveal backend and the theme override outlive a single test, so the tests that
 * set them put them back at the end.
 */
#include "FakeJob.h"
#include "TestSupport.h"
#include "Engine/core/JobQueue.h"
#include "Views/toolkit/FileReveal.h"
#include "Views/toolkit/JobRow.h"
#include "Views/toolkit/QueueView.h"
#include "Views/theme/Studio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include "Engine/core/PartialFile.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <limits>

using Kind = Job::Status::Kind;

namespace {
// The test and the fake job share this block. `end` is left alone here, so the body keeps running
// until a test sets an outcome or the job is cancelled.
std::shared_ptr<FakeJob::Control> control(double progress = 0)
{
    auto c = std::make_shared<FakeJob::Control>();
    c->progress = progress;
    return c;
}

// Finishes the fake bodies and lets the queue wind down, so no worker outlives a test.
void finish(JobQueue& queue, const QList<std::shared_ptr<FakeJob::Control>>& controls)
{
    // Cancelling comes first, so a job still waiting isn't started when the running one ends.
    queue.cancelAll();
    // An outcome the test has already chosen is kept; a control still at `none` is moved to
    // `done`, so its body has a reason to return.
    for (const auto& c : controls)
        if (c->end == FakeJob::End::none)
            c->end = FakeJob::End::done;
    // Queue, view and controls are locals of the caller and go away when the test returns, so the
    // queue has to be idle before that.
    TestSupport::waitUntil([&] { return !queue.isRunning(); });
}
} // namespace

TEST(QueueView, EmptyQueueShowsOnlyTheHeader)
{
    JobQueue queue;
    QueueView view(queue, true);
    view.show();
    EXPECT_EQ(view.countText(), "Empty");
    EXPECT_FALSE(view.isBusyShown());
    // isHidden() reports the widget's own hidden flag rather than whether it can be seen on
    // screen, so these checks don't depend on the window being mapped.
    EXPECT_TRUE(view.retryButton()->isHidden());
    EXPECT_TRUE(view.clearButton()->isHidden());
    EXPECT_TRUE(view.cancelButton()->isHidden());
    // The output folder is of use without any job, so its button is the one that stays.
    EXPECT_FALSE(view.folderButton()->isHidden());
    EXPECT_TRUE(view.collapseButton()->isHidden());
    EXPECT_FALSE(view.isListShown());
}

TEST(QueueView, ListHeightGrowsToThreeRows)
{
    // The second row adds 55 (128 - 73). A third would make 183, so the cap of 150 takes over, and
    // five rows get the same height.
    EXPECT_EQ(QueueView::listHeight(1), 73);
    EXPECT_EQ(QueueView::listHeight(2), 128);
    EXPECT_EQ(QueueView::listHeight(3), 150);
    EXPECT_EQ(QueueView::listHeight(5), 150);
}

TEST(QueueView, RunningJobStatesAndCounts)
{
    JobQueue queue;
    QueueView view(queue, true);
    view.show();
    // 42.6 percent has to show as "42%" below: the value is cut off, not rounded to 43.
    auto first = control(0.426);
    auto second = control();
    queue.append({FakeJob::make("Convert a.mov", {}, first)});
    queue.start();
    // The size is tested first so that rows()[0] isn't read from an empty list while the wait is
    // polling.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.rows().size() == 1 && view.rows()[0]->statusText() == "42%"; }));
    EXPECT_EQ(view.countText(), "1");
    EXPECT_TRUE(view.isBusyShown());
    EXPECT_FALSE(view.cancelButton()->isHidden());
    // A running job can be neither retried nor cleared, so both buttons are disabled until
    // something has finished.
    EXPECT_FALSE(view.retryButton()->isEnabled());
    EXPECT_FALSE(view.clearButton()->isEnabled());
    EXPECT_TRUE(view.isListShown());

    // Count and row are read straight after append(), with no wait between, so the view has to
    // follow the queue synchronously.
    queue.append({FakeJob::make("Convert b.mov", {}, second)});
    EXPECT_EQ(view.countText(), "2");
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_EQ(view.rows()[1]->statusText(), "Waiting");

    // The first fails: red text, retry becomes possible; the second runs next.
    first->end = FakeJob::End::fail;
    // The wait watches the job while the next checks read the row, so a row must already show the
    // new status by the time this wait returns.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return queue.jobs()[0]->status().kind == Kind::failed; }));
    EXPECT_EQ(view.rows()[0]->statusText(), "ffmpeg failed.");
    EXPECT_TRUE(view.retryButton()->isEnabled());
    // One finished job is enough to enable Clear, even though the queue is still running.
    EXPECT_TRUE(view.clearButton()->isEnabled());

    // Cancel all: the running job ends cancelled, the busy state goes away.
    view.cancelButton()->click();
    // `second` still has its end at `none`, so the cancel alone must bring the body to return.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.isRunning(); }));
    EXPECT_EQ(view.rows()[1]->statusText(), "Cancelled");
    EXPECT_FALSE(view.isBusyShown());
    EXPECT_TRUE(view.cancelButton()->isHidden());
    // The failed first job is still in the list, so there is something left to retry after the
    // cancel.
    EXPECT_TRUE(view.retryButton()->isEnabled());
    finish(queue, {first, second});
}

TEST(QueueView, ClearFinishedKeepsRunningAndQueuedInOrder)
{
    JobQueue queue;
    QueueView view(queue, true);
    auto done = control(), running = control(), failed = control(), queued = control();
    // Both outcomes are set before start(), so the first two jobs end by themselves and the queue
    // moves on to the third.
    done->end = FakeJob::End::done;
    failed->end = FakeJob::End::fail;
    // Run order: done, failed, then `running` stays running while `queued` waits.
    queue.append({FakeJob::make("done", {}, done), FakeJob::make("failed", {}, failed),
        FakeJob::make("running", {}, running), FakeJob::make("queued", {}, queued)});
    queue.start();
    // The started flag and the job's status are separate records. Both are waited for, since Clear
    // must see the third job as running.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return running->started.load(); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return queue.jobs()[2]->status().kind == Kind::running; }));
    EXPECT_EQ(view.countText(), "4");
    // click() needs an enabled button, not a visible one, so this view is never shown. Failed jobs
    // go along with done ones: 4 rows become 2.
    view.clearButton()->click();
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_EQ(view.rows()[0]->job()->title(), "running");
    EXPECT_EQ(view.rows()[1]->job()->title(), "queued");
    EXPECT_EQ(view.countText(), "2");
    finish(queue, {done, running, failed, queued});
}

TEST(QueueView, AppendingExpandsAndClearingDoesNot)
{
    JobQueue queue;
    QueueView view(queue, true);
    view.show();
    auto a = control();
    a->end = FakeJob::End::done;
    queue.append({FakeJob::make("a", {}, a)});
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.isRunning(); }));
    view.collapseButton()->click();
    EXPECT_FALSE(view.isExpanded());
    EXPECT_FALSE(view.isListShown());
    // The accessible name tells what a press will do next, not the present state: a collapsed list
    // offers "Expand queue".
    EXPECT_EQ(view.collapseButton()->accessibleName(), "Expand queue");

    auto b = control();
    b->end = FakeJob::End::done;
    queue.append({FakeJob::make("b", {}, b)});
    // The list opens on append() itself, before start() is called.
    EXPECT_TRUE(view.isExpanded());
    EXPECT_TRUE(view.isListShown());
    EXPECT_EQ(view.collapseButton()->accessibleName(), "Collapse queue");
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.isRunning(); }));

    // Folded again first; with the list still open, the check after clearFinished() could not tell
    // whether clearing had expanded it.
    view.setExpanded(false);
    queue.clearFinished();
    EXPECT_FALSE(view.isExpanded());
    EXPECT_EQ(view.countText(), "Empty");
    EXPECT_TRUE(view.collapseButton()->isHidden());
}

TEST(JobRow, PercentOfOddProgressValues)
{
    struct Case {
        double progress;
        int percent;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Values are cut down to whole percents, so 0.999 gives 99 and 100 is kept for 1.0 and above.
    // Finite values are clamped (-0.5 to 0, 3.0 to 100), but infinity gives 0, not 100. Converting
    // NaN or infinity to int is undefined in C++, so they have to be caught before the cast.
    for (const Case& c : {Case{0.426, 42}, Case{1.0, 100}, Case{0.999, 99}, Case{nan, 0}, Case{inf, 0}, Case{-inf, 0},
             Case{-0.5, 0}, Case{3.0, 100}}) {
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(JobRow::percent(c.progress), c.percent);
    }
}

TEST(JobRow, RunningWithNonFiniteProgressShowsZero)
{
    JobQueue queue;
    QueueView view(queue, true);
    auto c = control(std::numeric_limits<double>::quiet_NaN());
    queue.append({FakeJob::make("odd", {}, c)});
    queue.start();
    // NaN is unequal even to itself, so the wait has to use isnan(); a comparison with == would
    // never come true.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return c->started.load() && std::isnan(queue.jobs()[0]->progress()); }));
    EXPECT_EQ(view.rows()[0]->statusText(), "0%");
    finish(queue, {c});
}

TEST(JobRow, DoneRowRevealsItsFileOrSaysWhereItWent)
{
    const QString dir = TestSupport::freshDir("reveal");
    const QString output = dir + "/clip-compressed.mp4";
    QStringList shown;
    QList<QUrl> opened;
    // The first callable gets the URIs of items to show, the second the URL of a folder to open.
    // Both record the call and return true, which counts as handled.
    FileReveal::setBackend({[&](const QStringList& uris) { shown += uris; return true; },
        [&](const QUrl& url) { opened.append(url); return true; }});

    JobQueue queue;
    QueueView view(queue, true);
    auto c = std::make_shared<FakeJob::Control>();
    c->end = FakeJob::End::done;
    // The path is captured by value, so the body doesn't depend on the test's variable. QFile
    // closes in its destructor, so the data is written out before the job counts as done.
    auto withOutput = std::make_shared<Job>("Compress clip.mov", output, QStringList{}, [output](const ProgressCallback&, std::stop_token) {
        QFile f(output);
        f.open(QIODevice::WriteOnly);
        f.write("data");
    });
    queue.append({withOutput, FakeJob::make("No output", {}, c)});
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.isRunning(); }));
    JobRow* row = view.rows()[0];
    EXPECT_EQ(row->statusText(), QString::fromUtf8("Done \u00B7 clip-compressed.mp4"));
    EXPECT_TRUE(row->isRevealShown());
    // A job without an output path gets the bare word and no reveal button.
    EXPECT_EQ(view.rows()[1]->statusText(), "Done");
    EXPECT_FALSE(view.rows()[1]->isRevealShown());

    row->revealOutput();
    ASSERT_EQ(shown.size(), 1);
    // Compared as a local path, because a URI may hold percent-encoded characters.
    EXPECT_EQ(QUrl(shown[0]).toLocalFile(), output);
    EXPECT_TRUE(row->noteText().isEmpty());

    // Moved away since: its folder opens, and the row says so.
    QFile::rename(output, dir + "/elsewhere.mp4");
    row->revealOutput();
    // Still 1: a missing file isn't passed to the item callable, and the folder is opened
    // directly.
    EXPECT_EQ(shown.size(), 1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toLocalFile(), dir);
    EXPECT_EQ(row->noteText(), "clip-compressed.mp4 has been moved or deleted. Its folder was opened instead.");

    // No file manager takes the item: the folder opens instead.
    FileReveal::setBackend({[](const QStringList&) { return false; }, [&](const QUrl& url) { opened.append(url); return true; }});
    // The file is back under its own name, so the refusing backend is the only reason left for
    // falling back to the folder.
    QFile::rename(dir + "/elsewhere.mp4", output);
    EXPECT_EQ(FileReveal::reveal(output).outcome, FileReveal::Outcome::openedFolder);
    EXPECT_EQ(opened.size(), 2);
    // Here the parent folder is missing too, so there is nothing to open in the file's place.
    EXPECT_EQ(FileReveal::reveal(dir + "/gone/nothing.mp4").outcome, FileReveal::Outcome::gone);
    // The backend above holds a reference to the local `opened`, so it must be replaced before the
    // test returns.
    FileReveal::setBackend({});
}

TEST(JobRow, AFileSavedUnderAnotherNameSaysSoAndRevealsThatFile)
{
    const QString dir = TestSupport::freshDir("moved");
    const QString reserved = dir + "/clip.mp4";
    TestSupport::writeFile(reserved, "another program's");
    QStringList shown;
    FileReveal::setBackend({[&](const QStringList& uris) { shown += uris; return true; }, [](const QUrl&) { return true; }});
    JobQueue queue;
    QueueView view(queue, true);
    // The job's file finds its name taken when it is published.
    auto job = std::make_shared<Job>("Convert clip.mov", reserved, QStringList{}, [reserved](const ProgressCallback&, std::stop_token) {
        // The content is written under partial.path() and gets its final name in publish(). With
        // clip.mp4 taken, that name becomes "clip (1).mp4" and the existing file keeps its
        // content.
        PartialFile partial(reserved);
        TestSupport::writeFile(partial.path(), "ours");
        partial.publish();
    });
    queue.append({job});
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.isRunning(); }, 60000));
    JobRow* row = view.rows()[0];
    EXPECT_EQ(row->statusText(), QString::fromUtf8("Done \u00B7 clip (1).mp4 (clip.mp4 was taken meanwhile)"));
    EXPECT_EQ(TestSupport::readFile(reserved), "another program's");
    EXPECT_EQ(TestSupport::readFile(dir + "/clip (1).mp4"), "ours");
    row->revealOutput();
    ASSERT_EQ(shown.size(), 1);
    // The job was created with the reserved path. A row that used that path would point at the
    // other program's file.
    EXPECT_EQ(QUrl(shown[0]).toLocalFile(), dir + "/clip (1).mp4");
    FileReveal::setBackend({});
}

TEST(JobRow, AFailureLeadsWithItsCauseAndOpensInFull)
{
    JobQueue queue;
    QueueView view(queue, true);
    auto c = std::make_shared<FakeJob::Control>();
    // The cause is in the first line, with encoder statistics and a general closing line after it,
    // so showing just the tail would hide what went wrong.
    c->failure = "[vost#0:0 @ 0x1] Error submitting a packet to the muxer: No space left on device\n"
                 "[libx264 @ 0x2] frame I:1\n[libx264 @ 0x2] frame P:59\n[libx264 @ 0x2] mb I I16..4: 5%\n"
                 "[libx264 @ 0x2] kb/s:300\n[libx264 @ 0x2] ref P L0: 60%\nConversion failed!";
    c->end = FakeJob::End::fail;
    queue.append({FakeJob::make("Compress clip.mov", {}, c)});
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.isRunning(); }, 60000));
    JobRow* row = view.rows()[0];
    EXPECT_TRUE(row->statusText().startsWith("[vost#0:0 @ 0x1] Error submitting a packet to the muxer: No space left on device\n"));
    ASSERT_TRUE(row->isFailureTextButtonShown());
    row->showFailureText();
    // The dialog is looked up as soon as showFailureText() returns, so that call must open it
    // without blocking, as a child of the row and under this object name.
    auto* dialog = row->findChild<QDialog*>("failureText");
    ASSERT_TRUE(dialog);
    auto* text = dialog->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), c->failure);
    QPushButton* copy = nullptr;
    // The button is found by its label, so changing the word "Copy" also means changing this test.
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == "Copy")
            copy = b;
    ASSERT_TRUE(copy);
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c->failure);
    dialog->close();
}

// Screenshots for a person to look at: TARVEL_SHOTS_DIR=/tmp/shots tests_toolkit --gtest_filter=*Shots*
TEST(QueueView, Shots)
{
    const QString shots = qEnvironmentVariable("TARVEL_SHOTS_DIR");
    // GTEST_SKIP returns from the test, so a run without the variable writes no pictures.
    if (shots.isEmpty())
        GTEST_SKIP() << "set TARVEL_SHOTS_DIR to write screenshots";
    QDir().mkpath(shots);
    const QString dir = TestSupport::freshDir("shots");
    const QString reserved = dir + "/holiday.mp4";
    TestSupport::writeFile(reserved, "another program's");
    JobQueue queue;
    auto moved = std::make_shared<Job>("Convert holiday.mov \u2192 MP4", reserved, QStringList{}, [reserved](const ProgressCallback&, std::stop_token) {
        PartialFile partial(reserved);
        TestSupport::writeFile(partial.path(), "ours");
        partial.publish();
    });
    auto c = std::make_shared<FakeJob::Control>();
    c->failure = "[vost#0:0 @ 0x1] Error submitting a packet to the muxer: No space left on device\n"
                 "[libx264 @ 0x2] frame I:1\n[libx264 @ 0x2] frame P:59\n[libx264 @ 0x2] kb/s:300\nConversion failed!";
    c->end = FakeJob::End::fail;
    queue.append({moved, FakeJob::make("Compress clip.mov", {}, c)});
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.isRunning(); }, 60000));
    // The jobs have finished before either view exists, so the view must build its rows from what
    // the queue already holds. The theme is set before the view is constructed.
    for (bool dark : {false, true}) {
        Studio::setDarkOverride(dark);
        QueueView view(queue, true);
        view.resize(760, 200);
        view.show();
        // The condition never holds, which turns the wait into a plain pause for the window to
        // settle before it is grabbed.
        TestSupport::waitUntil([] { return false; }, 300);
        view.grab().save(shots + (dark ? "/queue-dark.png" : "/queue-light.png"));
        view.rows()[1]->showFailureText();
        auto* dialog = view.rows()[1]->findChild<QDialog*>("failureText");
        ASSERT_TRUE(dialog);
        TestSupport::waitUntil([] { return false; }, 300);
        dialog->grab().save(shots + (dark ? "/failure-text-dark.png" : "/failure-text-light.png"));
        dialog->close();
    }
    // Without this the dark setting of the last pass would stay on for later tests.
    Studio::setDarkOverride(std::nullopt);
}

// "Output folder" with no file manager to answer says so, as "Show in Folder" does.
TEST(QueueView, OutputFolderThatCannotBeOpenedSaysSo)
{
    const QString folder = TestSupport::useFreshOutputFolder("unopened");
    JobQueue queue;
    QueueView view(queue, true);
    view.show();
    // Captured by reference, so the same backend refuses the first click and accepts the second.
    bool answers = false;
    QList<QUrl> opened;
    FileReveal::setBackend({[](const QStringList&) { return false; },
                            [&](const QUrl& url) {
                                opened.append(url);
                                return answers;
                            }});
    // Measured before the click, as the width without a note.
    const int narrowest = view.minimumSizeHint().width();
    view.folderButton()->click();
    // Shortened to fit: the note adds no more than its spacing and an ellipsis to the width.
    EXPECT_LT(view.minimumSizeHint().width(), narrowest + 40);
    EXPECT_EQ(view.folderNoteText(),
              QString::fromUtf8("Couldn't open the output folder \u201C%1\u201D.").arg(QFileInfo(folder).fileName()));
    ASSERT_EQ(opened.size(), 1);
    // cleanPath() on both sides keeps a trailing slash or a "." segment from counting as a
    // difference.
    EXPECT_EQ(QDir::cleanPath(opened[0].toLocalFile()), QDir::cleanPath(folder));

    answers = true; // a file manager answers now: the note goes
    view.folderButton()->click();
    EXPECT_TRUE(view.folderNoteText().isEmpty());
    FileReveal::setBackend({});
}

// A job's own note stands under its done line, and stays after "Show in Folder".
TEST(QueueView, DoneJobShowsItsNote)
{
    JobQueue queue;
    QueueView view(queue, true);
    view.show();
    // addNote() is static and takes no job, so the note goes to the job whose body is making the
    // call.
    auto job
        = std::make_shared<Job>("Trim clip.mp4", QString(), QStringList {},
                                [](const ProgressCallback&, std::stop_token) { Job::addNote("Starts at 00:00:04.00."); });
    queue.append({job});
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return job->status().isFinished(); }));
    EXPECT_EQ(job->status().kind, Kind::done);
    ASSERT_EQ(view.rows().size(), 1);
    EXPECT_EQ(view.rows()[0]->noteText(), "Starts at 00:00:04.00.");
    EXPECT_EQ(view.rows()[0]->statusText(), "Done");
    // Outside a job's body a note goes nowhere.
    Job::addNote("stray");
    EXPECT_EQ(view.rows()[0]->noteText(), "Starts at 00:00:04.00.");
}
