/*
 * Runs real screenshots on a 1280 x 800 test desktop and checks pixels, files, messages and
 * history. The lower tests call the engine through begin(), act as the user on the window that
 * overlay() finds, and wait until the callback has filled in an Outcome. The page tests go through
 * Page instead: settings are written to its store, the capture button is clicked, and the result
 * is read from the view once the capture has ended. Clipboard, history and output folder are
 * shared by the whole process, so tests that check the history clear it first and page tests that
 * save point the output at a folder of their own.
 */
#include "CaptureDesktop.h"
#include "TestSupport.h"

#include "Engine/capture/CaptureHistory.h"
#include "Engine/capture/ScreenshotCapture.h"
#include "Engine/capture/ScreenshotSelection.h"
#include "Engine/capture/ScreenshotTaker.h"
#include "Engine/capture/ShutterSound.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Views/screens/capture/ScreenshotView.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/mount.h>
#include <sys/resource.h>

namespace {

using ScreenshotCapture::Target;

// Filled in by the capture's callback. Until done is set, an empty image and a null error mean
// nothing; afterwards a null error means success.
struct Outcome {
    bool done = false;
    QImage image;
    std::exception_ptr error;
};

// Starts a capture; the overlay (for area and window) is then up, or the capture is done.
std::shared_ptr<Outcome> begin(Target target, bool shadow = true, bool excludeTarvel = true)
{
    // Held by the callback as well as the test, so a callback that comes after a failed ASSERT has
    // ended the test still writes to live memory.
    auto outcome = std::make_shared<Outcome>();
    // The second argument, the pointer, is fixed to false here; the pointer test calls the engine
    // directly for that reason.
    ScreenshotCapture::image(target, false, shadow, excludeTarvel, [outcome](const QImage& image, std::exception_ptr error) {
        outcome->done = true;
        outcome->image = image;
        outcome->error = error;
    });
    return outcome;
}

// Waits up to ten seconds for the first overlay window to be exposed, so that simulated input
// isn't sent before it is on screen. A timeout is recorded as a failure with EXPECT, as ASSERT
// can't be used in a function that returns a value, and the result is null if no window is open.
QWindow* overlay()
{
    EXPECT_TRUE(TestSupport::waitUntil([] {
        const QList<QWindow*> open = ScreenshotSelection::openWindows();
        return !open.isEmpty() && open.first()->isExposed();
    }, 10000));
    const QList<QWindow*> open = ScreenshotSelection::openWindows();
    return open.isEmpty() ? nullptr : open.first();
}

// Takes the whole screen by Qt's own grab, independent of the engine under test. The fixed format
// matters because two QImages of different formats compare as unequal.
QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The error must not be null, since rethrowing a null pointer is undefined. In the ASSERT_FALSE
// lines this holds because gtest evaluates the streamed text only after the check has failed.
// Cancelling is reported as a fixed word, apart from the described errors.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (...) {
        return describeError(error);
    }
}

// A macro and not a function: ASSERT returns from the function it stands in, so inside a helper it
// would leave the helper and let the test run on.
#define REQUIRE_DESKTOP() ASSERT_TRUE(CaptureDesktop::ready()) << CaptureDesktop::failure().toStdString()

} // namespace

TEST(Screenshot, AreaIsExactlyTheDraggedRectangle)
{
    REQUIRE_DESKTOP();
    const auto window = CaptureDesktop::openWindow("Area Target", QColor(30, 120, 200), QRect(200, 150, 400, 300));
    // Taken before the overlay opens, so the comparison below also proves that no trace of the
    // overlay gets into the picture.
    const QImage reference = grabScreen();
    auto outcome = begin(Target::area);
    QWindow* w = overlay();
    ASSERT_TRUE(w);
    // Dragging up and to the left: the rectangle runs from the smaller coordinates.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(451, 333));
    QTest::mouseMove(w, QPoint(300, 250));
    QTest::mouseMove(w, QPoint(250, 200));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(250, 200));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome->done; }));
    ASSERT_FALSE(outcome->error) << errorText(outcome->error).toStdString();
    // The overlay has to be gone by the time the callback reports.
    EXPECT_TRUE(ScreenshotSelection::openWindows().isEmpty());
    // The pressed corner is the exclusive edge: 451 - 250 = 201 wide and 333 - 200 = 133 high.
    const QRect dragged(250, 200, 201, 133);
    ASSERT_EQ(outcome->image.size(), dragged.size());
    EXPECT_EQ(outcome->image.convertToFormat(QImage::Format_RGB32), reference.copy(dragged));
    EXPECT_EQ(outcome->image.pixelColor(100, 60), QColor(30, 120, 200));
}

TEST(Screenshot, EscapeRightClickAndTinyDragsCancel)
{
    REQUIRE_DESKTOP();
    {
        auto outcome = begin(Target::area);
        QTest::keyClick(overlay(), Qt::Key_Escape);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome->done; }));
        EXPECT_EQ(errorText(outcome->error), "cancelled");
    }
    {
        auto outcome = begin(Target::window);
        QTest::mouseClick(overlay(), Qt::RightButton, {}, QPoint(20, 20));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome->done; }));
        EXPECT_EQ(errorText(outcome->error), "cancelled");
    }
    {
        auto outcome = begin(Target::area);
        QWindow* w = overlay();
        // One pixel across and none down, which counts as a slip of the hand and not as an area.
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(101, 100));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome->done; }));
        EXPECT_EQ(errorText(outcome->error), "cancelled");
    }
    EXPECT_TRUE(ScreenshotSelection::openWindows().isEmpty());
}

TEST(Screenshot, WindowIsTheOneUnderTheClick)
{
    REQUIRE_DESKTOP();
    // The windows overlap from (250, 180) to (399, 299). The front one has to be opened second to
    // lie on top.
    const auto back = CaptureDesktop::openWindow("Back Window", QColor(200, 40, 40), QRect(100, 100, 300, 200));
    const auto front = CaptureDesktop::openWindow("Front Window", QColor(40, 180, 60), QRect(250, 180, 320, 240));
    struct Case {
        QPoint click;
        bool frame;
        QColor colour;
        QSize client;
    };
    const Case cases[] = {
        {{300, 250}, false, QColor(40, 180, 60), QSize(320, 240)}, // both under the click: the front one
        {{130, 130}, false, QColor(200, 40, 40), QSize(300, 200)}, // partly covered, taken whole
        {{300, 250}, true, QColor(40, 180, 60), QSize(320, 240)},
    };
    for (const Case& c : cases) {
        // On this desktop the shadow option decides whether the window manager's frame is
        // included.
        auto outcome = begin(Target::window, c.frame);
        QTest::mouseClick(overlay(), Qt::LeftButton, {}, c.click);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome->done; }));
        ASSERT_FALSE(outcome->error) << errorText(outcome->error).toStdString();
        const QImage& image = outcome->image;
        if (c.frame) {
            // The window manager's frame around the client area.
            EXPECT_GT(image.height(), c.client.height());
            EXPECT_GE(image.width(), c.client.width());
        } else {
            EXPECT_EQ(image.size(), c.client);
            EXPECT_EQ(image.pixelColor(0, 0), c.colour);
            // For the back window this corner is (399, 299) on the screen, which the front window
            // covers. Its own colour there shows that the window itself was captured and not a
            // piece of the screen.
            EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), c.colour);
        }
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), c.colour);
    }
    auto outcome = begin(Target::window);
    // A click on no window is an error with a message, unlike the right click above, which
    // cancels.
    QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(1200, 760)); // the bare desktop
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(errorText(outcome->error), "No capturable window was found at that point.");
}

TEST(Screenshot, FullScreenLeavesTarvelOut)
{
    REQUIRE_DESKTOP();
    // A widget of the test's own process stands in for the application's windows.
    QWidget own;
    QPalette pal = own.palette();
    pal.setColor(QPalette::Window, QColor(250, 0, 250));
    own.setPalette(pal);
    own.setAutoFillBackground(true);
    own.setGeometry(500, 300, 200, 150);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    QTest::qWait(300);
    // The colour must be on the screen first, or the check that it is missing from the capture
    // would prove nothing. (600, 375) is the middle of the widget: 500 + 100 and 300 + 75.
    ASSERT_EQ(grabScreen().pixelColor(600, 375), QColor(250, 0, 250));

    auto outcome = begin(Target::screen, true, true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome->done; }));
    ASSERT_FALSE(outcome->error);
    EXPECT_EQ(outcome->image.size(), QSize(1280, 800));
    EXPECT_NE(outcome->image.pixelColor(600, 375), QColor(250, 0, 250));
    // Leaving the window out must not leave it hidden.
    EXPECT_TRUE(own.isVisible());

    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    QTest::qWait(300);
    // The counterpart with the exclusion off: the same pixel now has to show the widget.
    auto kept = begin(Target::screen, true, false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return kept->done; }));
    EXPECT_EQ(kept->image.pixelColor(600, 375), QColor(250, 0, 250));
}

namespace {

struct Page {
    // Declared before the view, which is built on it: members are created in this order and
    // destroyed in reverse, so the store outlives the view.
    SettingsStore store { TestSupport::freshDir("shotpage") + "/settings.json" };
    ScreenshotView view { store };
    Page()
    {
        // On the right, clear of the test windows.
        view.setGeometry(700, 0, 560, 780);
    }
    // Runs one capture to its end.
    void capture()
    {
        bool finished = false;
        QObject::connect(&view, &ScreenshotView::captureFinished, &view, [&] { finished = true; });
        view.captureButton()->click();
        // On a timeout this ASSERT leaves capture() and not the test, which goes on to its own
        // checks.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return finished; }, 30000));
    }
};

} // namespace

TEST(ScreenshotView, FullScreenToFileAndClipboard)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("shots");
    CaptureHistory::shared().clearForTesting();
    const auto window = CaptureDesktop::openWindow("Seen In Shots", QColor(240, 200, 20), QRect(60, 60, 300, 200));
    Page page;
    page.store.setValue(ScreenshotCapture::modeKey, "Full screen");
    // The page stays on the screen during the grab, which is why Page places its view away from
    // the test windows.
    page.store.setValue(ScreenshotCapture::hideAppKey, false);
    page.view.show();
    // The counter runs for the whole process, so the test compares the difference.
    const int playedBefore = ShutterSound::timesPlayed();

    struct Case {
        bool jpeg;
        const char* format;
        const char* suffix;
    };
    const Case cases[] = {{false, "png", ""}, {true, "jpg", ""}};
    QStringList saved;
    for (const Case& c : cases) {
        page.store.setValue(ScreenshotCapture::jpegKey, c.jpeg);
        // Emptied each time, so the wait below can't be met by the picture of the previous round.
        QGuiApplication::clipboard()->clear();
        page.capture();
        const QString file = page.view.lastSaved();
        ASSERT_FALSE(file.isEmpty()) << page.view.message().toStdString();
        saved << file;
        const QString name = QFileInfo(file).fileName();
        // The optional number in brackets allows for a name that was already taken.
        static const QRegularExpression form(
            QStringLiteral("^Screenshot \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d( \\(\\d+\\))?\\.(png|jpg)$"));
        EXPECT_TRUE(form.match(name).hasMatch()) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QString(".") + c.format));
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(out).absoluteFilePath());
        EXPECT_EQ(page.view.message(), "Saved " + name + " and copied it.");
        QImageReader reader(file);
        // Qt calls the format jpeg although the file ends in jpg.
        EXPECT_EQ(QString::fromLatin1(reader.format()), c.jpeg ? "jpeg" : "png");
        const QImage image = reader.read();
        EXPECT_EQ(image.size(), QSize(1280, 800));
        // The yellow window is in the picture, and on the clipboard.
        const QColor seen = image.pixelColor(200, 150);
        // JPEG shifts colours a little, so a distance of 12 is allowed.
        EXPECT_NEAR(seen.red(), 240, 12);
        EXPECT_NEAR(seen.blue(), 20, 12);
        ASSERT_TRUE(TestSupport::waitUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }, 5000));
        EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(1280, 800));
    }
    // One sound for each of the two captures, or none where no sound file is found.
    EXPECT_EQ(ShutterSound::timesPlayed() - playedBefore, ShutterSound::path().isEmpty() ? 0 : 2);
    // History: newest first, one tile each.
    EXPECT_EQ(CaptureHistory::shared().items(), (QStringList {saved[1], saved[0]}));
    EXPECT_EQ(page.view.thumbnails().size(), 2);

    // Clipboard only: nothing saved.
    page.store.setValue(ScreenshotCapture::toFileKey, false);
    page.capture();
    EXPECT_EQ(page.view.message(), "Copied to the clipboard.");
    // Still the two files from the loop above.
    EXPECT_EQ(TestSupport::filesIn(out).size(), 2);

    // Neither: the button is off.
    page.store.setValue(ScreenshotCapture::toClipboardKey, false);
    // With no destination left there is nothing to capture for. No events are processed in
    // between, so the button has to follow the store at once.
    EXPECT_FALSE(page.view.captureButton()->isEnabled());
}

TEST(ScreenshotView, DelayWaitsBeforeTheFullScreen)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("delay");
    // Without something bright on the desktop the capture would end as a black screen and save
    // nothing.
    const auto window = CaptureDesktop::openWindow("Something To See", QColor(90, 90, 200), QRect(40, 40, 200, 150));
    Page page;
    page.store.setValue(ScreenshotCapture::modeKey, "Full screen");
    page.store.setValue(ScreenshotCapture::delayKey, 3);
    page.store.setValue(ScreenshotCapture::toClipboardKey, false);
    page.store.setValue(ScreenshotCapture::soundKey, false);
    page.view.show();
    QElapsedTimer timer;
    // Started before the click, so the measured time covers the whole delay.
    timer.start();
    page.view.captureButton()->click();
    // Checked straight after the click: the page must be busy at once and not just when the delay
    // is over.
    EXPECT_TRUE(page.view.isBusy());
    EXPECT_EQ(page.view.captureButton()->text(), "Capturing\u2026");
    EXPECT_FALSE(page.view.captureButton()->isEnabled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !page.view.isBusy(); }, 30000));
    EXPECT_GE(timer.elapsed(), 3000);
    EXPECT_FALSE(page.view.lastSaved().isEmpty()) << page.view.message().toStdString();
}

// Whatever a capture ends in, the window is back, not minimised, by the time the page says
// what happened.
TEST(ScreenshotView, EveryOutcomeShowsTheWindowAgainWithItsMessage)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("outcomes");
    struct Case {
        const char* outcome;
        const char* mode;
        bool somethingToSee;
        // Left empty for the full screen cases, which open no overlay.
        std::function<void(QWindow* overlay)> pick; // what the user does on the overlay
        const char* message; // how the page's message begins
    };
    const Case cases[] = {
        {"saved", "Full screen", true, {}, "Saved Screenshot "},
        {"black", "Full screen", false, {}, "The screen came back black."},
        {"failed", "Window", false,
         [](QWindow* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(1200, 760)); }, // the bare desktop
         "Capture failed: No capturable window was found at that point."},
        {"cancelled", "Area", false, [](QWindow* w) { QTest::keyClick(w, Qt::Key_Escape); }, "Capture cancelled."},
    };
    for (const Case& c : cases) {
        // Without a window the desktop stays black. The window belongs to one round and is closed
        // at its end, so it doesn't light up the next case.
        const auto window = c.somethingToSee
            ? CaptureDesktop::openWindow("To See", QColor(240, 200, 20), QRect(60, 60, 300, 200))
            : std::unique_ptr<CaptureDesktop::Window>();
        Page page;
        page.store.setValue(ScreenshotCapture::modeKey, c.mode);
        page.store.setValue(ScreenshotCapture::toClipboardKey, false);
        page.store.setValue(ScreenshotCapture::soundKey, false);
        page.view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.view));
        // shownWhenTold is read inside the signal handler. Looking after the wait would miss a
        // window that came back shortly after the message.
        bool finished = false, shownWhenTold = false;
        QObject::connect(&page.view, &ScreenshotView::captureFinished, &page.view, [&] {
            finished = true;
            shownWhenTold = page.view.isVisible() && !page.view.isMinimized();
        });
        page.view.captureButton()->click();
        if (c.pick) {
            QWindow* w = overlay();
            ASSERT_TRUE(w) << c.outcome;
            EXPECT_FALSE(page.view.isVisible()) << c.outcome; // hidden while the user picks
            c.pick(w);
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return finished; }, 30000)) << c.outcome;
        EXPECT_TRUE(shownWhenTold) << c.outcome;
        // Compared by its beginning, because a saved file's name goes on with the time.
        EXPECT_TRUE(page.view.message().startsWith(c.message)) << c.outcome << ": " << page.view.message().toStdString();
    }
}

TEST(ScreenshotView, BlackScreenSavesNothing)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("black");
    CaptureHistory::shared().clearForTesting();
    Page page; // hidden for the grab, leaving the bare black desktop
    page.store.setValue(ScreenshotCapture::modeKey, "Full screen");
    page.view.show();
    page.capture();
    // A black grab is treated as a problem with the screen access and not as a picture, so neither
    // a file nor a history entry may come of it.
    EXPECT_TRUE(page.view.needsRestart());
    EXPECT_TRUE(page.view.message().startsWith("The screen came back black."));
    EXPECT_TRUE(TestSupport::filesIn(out).isEmpty());
    EXPECT_TRUE(CaptureHistory::shared().items().isEmpty());
}

TEST(ScreenshotView, LeavingThePageStillSavesTheScreenshot)
{
    REQUIRE_DESKTOP();
    const auto window = CaptureDesktop::openWindow("Kept Picture", QColor(60, 170, 90), QRect(80, 80, 360, 240));
    struct Case {
        const char* when;
        const char* mode;
    };
    const Case cases[] = {{"during the delay", "Full screen"}, {"while the user picks the area", "Area"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        const QString out = TestSupport::useFreshOutputFolder("left");
        CaptureHistory::shared().clearForTesting();
        // On the heap so that it can be destroyed in the middle of a capture.
        auto page = std::make_unique<Page>();
        page->store.setValue(ScreenshotCapture::modeKey, c.mode);
        // In the full screen case these two seconds leave time to drop the page before the grab.
        page->store.setValue(ScreenshotCapture::delayKey, 2);
        page->store.setValue(ScreenshotCapture::toClipboardKey, false);
        page->store.setValue(ScreenshotCapture::soundKey, false);
        page->view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page->view));
        page->view.captureButton()->click();
        // The overlay has to be open before the page goes; it must then outlive the page, as the
        // drag below is made on it.
        QWindow* w = QString(c.mode) == "Area" ? overlay() : nullptr;
        // The user goes to another tool: the page is gone.
        page.reset();
        if (w) {
            QTest::mousePress(w, Qt::LeftButton, {}, QPoint(60, 60));
            QTest::mouseMove(w, QPoint(200, 160));
            QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(300, 200));
        }
        // Ready when there is exactly one file and it no longer has the temporary name used during
        // writing. Counting files alone could end the wait on a half-written picture.
        const auto saved = [&] {
            const QStringList files = TestSupport::filesIn(out);
            return files.size() == 1 && !files.first().contains(".tarvel-partial-");
        };
        ASSERT_TRUE(TestSupport::waitUntil(saved, 30000)) << TestSupport::filesIn(out).join(", ").toStdString();
        const QString file = out + '/' + QFileInfo(TestSupport::filesIn(out).first()).fileName();
        const QImage image(file);
        // The drag from (60, 60) to (300, 200) gives 240 x 140.
        EXPECT_EQ(image.size(), QString(c.mode) == "Area" ? QSize(240, 140) : QSize(1280, 800));
        EXPECT_EQ(CaptureHistory::shared().items(), QStringList {file});
        // Back on the Screenshot page: the outcome is there.
        Page again;
        // A new page has seen nothing of the capture, so its message must come from state that
        // outlived the first page.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !again.view.isBusy(); }));
        EXPECT_EQ(again.view.message(), "Saved " + QFileInfo(file).fileName() + ".");
    }
}

namespace {

// The output folder on a file system of 256 KiB that is already full; nothing when this
// machine doesn't let the test mount one (that takes root).
struct FullDisk {
    // Has to come before mounted, whose initialiser uses the path.
    QString dir = TestSupport::freshDir("full");
    bool mounted = ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=256k") == 0;
    FullDisk()
    {
        if (!mounted)
            return;
        QFile filler(dir + "/filler");
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray block(4096, 'x');
            // Both checks are needed: QFile buffers, so a write can succeed while the disk is full
            // and the error shows up at the flush. At 4 KiB a block, 256 KiB has room for at most
            // 64.
            while (filler.write(block) == block.size() && filler.flush()) { }
        }
    }
    ~FullDisk()
    {
        // A lazy unmount, which works even if a file in the folder is still open.
        if (mounted)
            ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
    }
};

// Files larger than 4 KiB can't be written by this process while it lives.
struct SizeLimit {
    rlimit before {};
    SizeLimit()
    {
        ::signal(SIGXFSZ, SIG_IGN); // the write fails instead
        ::getrlimit(RLIMIT_FSIZE, &before);
        // The hard limit is left alone and just the soft one lowered, so the destructor can raise
        // it again without special rights.
        rlimit limit = before;
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~SizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before); }
};

} // namespace

TEST(ScreenshotView, AFailedSaveSaysWhy)
{
    REQUIRE_DESKTOP();
    const auto background = CaptureDesktop::paintBackground(); // a picture of some size
    Page page;
    page.store.setValue(ScreenshotCapture::modeKey, "Full screen");
    page.store.setValue(ScreenshotCapture::soundKey, false);
    for (const char* refusal : {"No space left on device", "File too large"}) {
        SCOPED_TRACE(refusal);
        CaptureHistory::shared().clearForTesting();
        // Both are released at the end of the round, which unmounts the full disk before the next
        // refusal is tried.
        std::unique_ptr<FullDisk> disk;
        std::unique_ptr<SizeLimit> limit;
        QString out;
        if (QString(refusal) == "No space left on device") {
            disk = std::make_unique<FullDisk>();
            if (!disk->mounted) {
                std::cout << "(no full disk here: mounting a small file system takes root)\n";
                continue;
            }
            out = disk->dir;
            // The folder is set by hand because the output has to lie on the mounted disk; names
            // reserved by earlier tests are forgotten with it.
            SettingsStore::shared().setValue("outputDirectory", out);
            AppSettings::resetReservedForTesting();
        } else {
            out = TestSupport::useFreshOutputFolder("limited");
        }
        // The full disk already holds the filler file, so the check afterwards is for no change
        // and not for an empty folder.
        const QStringList before = TestSupport::filesIn(out);
        if (!disk)
            limit = std::make_unique<SizeLimit>();
        page.capture();
        // The limit applies to the whole process, including the test's own output, so it is lifted
        // as soon as the capture is over.
        limit.reset();
        if (disk) {
            // A full disk is said the way every other tool says it.
            EXPECT_EQ(page.view.message(), "Capture failed: The disk holding " + out + " is full.");
        } else {
            // The message gives the file's name without its folder; the group catches the system's
            // reason, which must be the refusal of this round.
            static const QRegularExpression said(
                QStringLiteral("^Capture failed: Couldn't save Screenshot [^/]+\\.png: (.+)\\.$"));
            const QRegularExpressionMatch m = said.match(page.view.message());
            ASSERT_TRUE(m.hasMatch()) << page.view.message().toStdString();
            EXPECT_EQ(m.captured(1), refusal);
        }
        // Nothing half-written is left, nothing listed.
        EXPECT_EQ(TestSupport::filesIn(out), before);
        EXPECT_TRUE(CaptureHistory::shared().items().isEmpty());
        EXPECT_TRUE(page.view.lastSaved().isEmpty());
    }
}

TEST(ScreenshotView, ANameTakenMeanwhileIsTheNameReported)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("taken");
    CaptureHistory::shared().clearForTesting();
    const auto window = CaptureDesktop::openWindow("Taken Name", QColor(200, 120, 40), QRect(100, 100, 300, 200));
    Page page;
    page.store.setValue(ScreenshotCapture::modeKey, "Full screen");
    page.store.setValue(ScreenshotCapture::toClipboardKey, false);
    page.store.setValue(ScreenshotCapture::soundKey, false);
    // Another program writes the same name while the picture is being encoded.
    QString taken;
    // Connected without a receiver object, the lambda runs directly inside the signal, so the
    // other file is in place before the taker continues.
    const QMetaObject::Connection other
        = QObject::connect(&ScreenshotTaker::shared(), &ScreenshotTaker::saving, [&](const QString& path) {
              taken = path;
              TestSupport::writeFile(path, "someone else's");
          });
    page.capture();
    // The lambda refers to a local variable, while the taker is shared and outlives this test.
    QObject::disconnect(other);
    ASSERT_FALSE(taken.isEmpty());
    EXPECT_EQ(TestSupport::readFile(taken), "someone else's");
    const QString written = page.view.lastSaved();
    const QFileInfo info(taken);
    // completeBaseName drops just the last suffix. The time in the name contains dots, so baseName
    // would cut "at 10.11.12.png" down to "at 10".
    EXPECT_EQ(written, info.absolutePath() + '/' + info.completeBaseName() + " (1).png");
    EXPECT_EQ(QImage(written).size(), QSize(1280, 800));
    EXPECT_EQ(page.view.message(), "Saved " + QFileInfo(written).fileName() + ".");
    EXPECT_EQ(CaptureHistory::shared().items(), QStringList {written});
}

TEST(ScreenshotView, UnknownModeReadsAsArea)
{
    SettingsStore store(TestSupport::freshDir("mode") + "/settings.json");
    store.setValue(ScreenshotCapture::modeKey, "Everything");
    // A stored mode that isn't known falls back to the area and is no error.
    EXPECT_EQ(ScreenshotCapture::Settings::read(store).mode, Target::area);
    store.setValue(ScreenshotCapture::modeKey, "Window");
    store.setValue(ScreenshotCapture::delayKey, 5);
    store.setValue(ScreenshotCapture::pointerKey, true);
    const ScreenshotCapture::Settings s = ScreenshotCapture::Settings::read(store);
    // In window mode a stored delay of 5 and a stored pointer have no effect; the effective values
    // are what a capture should go by.
    EXPECT_EQ(s.effectiveDelay(), 0);
    EXPECT_FALSE(s.effectivePointer());
}

TEST(Screenshot, ThePointerIsDrawnWhenAsked)
{
    REQUIRE_DESKTOP();
    // A missing tool fails the test instead of skipping it, so the gap is noticed.
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_FAIL() << "xdotool is not installed";
    const auto window = CaptureDesktop::openWindow("White Field", Qt::white, QRect(400, 250, 500, 350));
    QProcess::execute("xdotool", {"mousemove", "640", "450"});
    QTest::qWait(200);
    // Counts dark pixels in a 30 x 30 box around the pointer at (640, 450). The box lies wholly
    // inside the white window, and it reaches further right and down, where an arrow extends from
    // its tip.
    auto darkAround = [](const QImage& image) {
        int dark = 0;
        for (int y = 440; y < 470; ++y)
            for (int x = 630; x < 660; ++x)
                dark += image.pixelColor(x, y).lightness() < 100;
        return dark;
    };
    // The round without the pointer must find no dark pixel at all, which shows that those in the
    // second round come from the pointer.
    for (const bool pointer : {false, true}) {
        auto outcome = std::make_shared<Outcome>();
        ScreenshotCapture::image(Target::screen, pointer, true, false, [outcome](const QImage& image, std::exception_ptr error) {
            outcome->done = true;
            outcome->image = image;
            outcome->error = error;
        });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome->done; }));
        if (pointer)
            EXPECT_GT(darkAround(outcome->image), 5);
        else
            EXPECT_EQ(darkAround(outcome->image), 0);
    }
}
