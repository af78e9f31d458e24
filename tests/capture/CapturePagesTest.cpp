/*
 * Drives the capture pages on the private desktop as a user would, with clicks and keys, and
 * checks labels, switches, options and the files that come out. Some tests also save pictures of
 * the pages in both appearances for a person to look at; nothing compares those pictures. Work
 * that finishes later is awaited by polling, mostly through the state of the one ScreenRecorder,
 * which goes to recording and must be idle again before a test moves on. That recorder, the shared
 * settings, the capture history and the environment outlive a single test, so what a test changes
 * there can reach the next one.
 */
#include "CaptureDesktop.h"
#include "TestSupport.h"

#include "Engine/capture/CaptureHistory.h"
#include "Engine/capture/ScreenRecorder.h"
#include "Engine/capture/ScreenshotCapture.h"
#include "Engine/capture/ScreenshotSelection.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/screens/capture/RecorderScreen.h"
#include "Views/screens/capture/ScreenPermissionNote.h"
#include "Views/screens/capture/ScreenshotView.h"
#include "Views/shell/MainWindow.h"
#include "Views/shell/TarvelApp.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/SegmentedPicker.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A macro and not a function, because ASSERT_TRUE returns from the function it is written in: here
// it has to leave the test body itself, before any widget is made.
#define REQUIRE_DESKTOP() ASSERT_TRUE(CaptureDesktop::ready()) << CaptureDesktop::failure().toStdString()
using Kind = ScreenRecorder::State::Kind;

// Where the page pictures go: $TARVEL_CAPTURE_SHOTS when set, else the scratch folder.
QString shotsDir()
{
    const QString dir = qEnvironmentVariableIsSet("TARVEL_CAPTURE_SHOTS") ? qEnvironmentVariable("TARVEL_CAPTURE_SHOTS")
                                                                         : TestSupport::freshDir("shots");
    QDir().mkpath(dir);
    return dir;
}

// The main window at 1280x800 on the Screen Recorder; its page (none when it didn't show).
RecorderScreen* showRecorder(MainWindow& main)
{
    main.setGeometry(0, 0, 1280, 800);
    main.show();
    if (!QTest::qWaitForWindowExposed(&main))
        return nullptr;
    main.selectTool(Tool::recorder);
    // The cast gives null when another page is showing, so callers assert the result before using
    // it.
    return qobject_cast<RecorderScreen*>(main.screen());
}

// Saves what is on the screen inside `area`, given in the primary screen's coordinates. Grabbing
// window 0 takes the screen itself and not one widget, so title bars, other windows and the
// selection overlay are in the picture too. The wait lets pending painting reach the screen first.
// A failed grab or save is reported without ending the test.
void shoot(const QString& name, const QRect& area)
{
    QTest::qWait(400);
    const QImage picture = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(shotsDir() + '/' + name + ".png"));
}

} // namespace

// One page goes through its states in order, and each section relies on what the one before left
// behind: the window opened for the picker is the one recorded at the end.
TEST(RecorderScreen, SourcesStartAndTheStatusStrip)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("page");
    SettingsStore store(TestSupport::freshDir("recpage") + "/settings.json");
    store.setValue(RecordingOptions::systemAudioKey, false);
    // With this off, a window recording leaves the page on screen, which the Stop button and clock
    // checks further down need.
    store.setValue(RecordingOptions::hideAppKey, false);
    RecorderScreen page(store);
    // The page spans x 640 to 1259, clear of the window opened later at x 50 to 449.
    page.setGeometry(640, 0, 620, 780);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    // First visit: the whole screen, the first display, Start on.
    EXPECT_EQ(page.sourcePicker()->currentIndex(), 0);
    EXPECT_EQ(page.displayPicker()->count(), 1);
    EXPECT_EQ(page.displayPicker()->currentIndex(), 0);
    EXPECT_TRUE(page.startButton()->isEnabled());
    EXPECT_FALSE(page.permissionNote()->isVisible());
    // The hint says what the recording will do: a whole-screen recording takes Tarvel off
    // the screen whatever the switch says, one window only when asked. Stop is in the tray,
    // or (no tray on this desktop) in Tarvel's own window, opened again.
    const char* hides = "Tarvel hides while recording. Stop from the button in the tray.";
    const char* minimises = "Tarvel minimises while recording. Open it again to stop.";
    // Whether the app leaves the screen is "not window, or hideApp"; the tray then decides how it
    // leaves and where Stop is. So {false, true, true} is a window recording with the switch on
    // and no tray: the app goes away, but by minimising. {true, true, false} stays, and so offers
    // both places to stop.
    const struct {
        bool tray, window, hideApp;
        const char* hint;
    } hints[] = {
        {true, false, false, hides},
        {true, false, true, hides},
        {true, true, false, "Stop here or from the button in the tray."},
        {true, true, true, hides},
        {false, false, false, minimises},
        {false, true, false, "Stop here."},
        {false, true, true, minimises},
    };
    // The label is read straight after the three changes with no wait, so the page has to update
    // its hint within the click and the settings change themselves.
    for (const auto& c : hints) {
        ScreenRecorder::shared().setStopInTray(c.tray);
        page.sourcePicker()->buttons()[c.window ? 1 : 0]->click();
        store.setValue(RecordingOptions::hideAppKey, c.hideApp);
        EXPECT_EQ(page.hintLabel()->text(), c.hint) << c.tray << c.window << c.hideApp;
    }
    // The last row left no tray, the window source and hiding on. The tray setting sits in the
    // shared recorder and would outlast this test, and hiding would take the page away during the
    // recording below.
    ScreenRecorder::shared().setStopInTray(true);
    page.sourcePicker()->buttons()[0]->click();
    store.setValue(RecordingOptions::hideAppKey, false);

    // One window, none open: nothing to start.
    page.sourcePicker()->buttons()[1]->click();
    EXPECT_FALSE(page.displayPicker()->isVisible());
    EXPECT_TRUE(page.windowPicker()->isVisible());
    // An empty list still shows one entry as a message, so Start has to be off because no window
    // exists, not because the picker is empty.
    EXPECT_EQ(page.windowPicker()->currentText(), "No windows found");
    EXPECT_FALSE(page.startButton()->isEnabled());
    // Opened after the page made its list, so it takes the Refresh click to find it. The handle is
    // kept to the end of the test because destroying it ends the window.
    const auto window = CaptureDesktop::openWindow("Pick Me", QColor(120, 80, 200), QRect(50, 50, 400, 300));
    page.refreshButton()->click();
    EXPECT_TRUE(page.windowPicker()->currentText().endsWith(QStringLiteral(" \u2014 Pick Me")));
    EXPECT_TRUE(page.startButton()->isEnabled());
    EXPECT_EQ(page.options().source, RecordingOptions::Source::window(window->id));

    // Stored values outside the choices pass through unchanged.
    store.setValue(RecordingOptions::fpsKey, 45);
    EXPECT_EQ(page.options().fps, 45);
    store.remove(RecordingOptions::fpsKey);

    // Counting down: settings locked, Cancel back to Start.
    page.sourcePicker()->buttons()[0]->click();
    // Long enough that Cancel comes before the count runs out, so no recording starts here. The
    // label must already read 3 right after the click.
    store.setValue(RecordingOptions::countdownKey, 3);
    page.startButton()->click();
    EXPECT_EQ(page.countdownLabel()->text(), QStringLiteral("Recording in 3\u2026"));
    EXPECT_TRUE(page.cancelButton()->isVisible());
    EXPECT_FALSE(page.settingsPanels()->isEnabled());
    page.cancelButton()->click();
    EXPECT_TRUE(page.startButton()->isVisible());
    EXPECT_TRUE(page.settingsPanels()->isEnabled());

    // Recording a window (a display recording would hide the page), then stopped with
    // the keyboard; the file heads "Recent recordings".
    store.setValue(RecordingOptions::countdownKey, 0);
    page.sourcePicker()->buttons()[1]->click();
    page.startButton()->click();
    // Fatal on a timeout, since the remaining checks need a running recording; the recorder's own
    // message tells why it didn't start.
    ASSERT_TRUE(TestSupport::waitUntil([] { return ScreenRecorder::shared().state().kind == Kind::recording; }, 30000))
        << ScreenRecorder::shared().errorMessage().toStdString();
    EXPECT_TRUE(page.stopButton()->isVisible());
    // The clock counts from the file's first picture, which on a busy machine came a little
    // before the page could say so; it then moves on with the recording.
    EXPECT_TRUE(page.clockLabel()->text().startsWith("0:0")) << page.clockLabel()->text().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&page] { return page.clockLabel()->text() == "0:02"; }, 10000))
        << page.clockLabel()->text().toStdString();
    // A keyboard shortcut acts in the active window, and the other window may have taken the
    // focus.
    page.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
    QTest::keyClick(&page, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(TestSupport::waitUntil([] { return ScreenRecorder::shared().state().kind == Kind::idle; }, 30000));
    EXPECT_TRUE(page.recentPanel()->isVisible());
    EXPECT_FALSE(page.errorLine()->isVisible());
}

TEST(CapturePages, BothPagesInBothAppearancesAndTheOverlayMidDrag)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("pages");
    // Opened once, outside the loop, so the same window id serves the recordings in both
    // appearances.
    const auto window = CaptureDesktop::openWindow("Editor \u2014 notes.txt", QColor(60, 110, 170), QRect(40, 60, 520, 360));
    JobQueue queue;
    SettingsStore& store = SettingsStore::shared();
    store.setValue(RecordingOptions::hideAppKey, false);
    store.setValue(RecordingOptions::systemAudioKey, false);
    store.setValue(RecordingOptions::countdownKey, 0);
    for (const bool dark : {true, false}) {
        // Set before the window is built, and each round builds a new one, so no widget carries
        // over from the other appearance.
        TarvelApp::applyAppearance(dark);
        const QString tag = dark ? "dark" : "light";
        MainWindow main(queue, store);
        main.setGeometry(0, 0, 1280, 800);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        // The frame includes the window manager's decorations, which can reach past the screen: a
        // frame 820 high at the top would be cut to 800, keeping the grab on the screen.
        const QRect area = main.frameGeometry().intersected(QRect(0, 0, 1280, 800));

        main.selectTool(Tool::recorder);
        shoot(tag + "-recorder", area);
        // A window recording leaves the page on screen (a display recording hides it).
        ScreenRecorder::shared().start(RecordingOptions::read(store, RecordingOptions::Source::window(window->id)));
        ASSERT_TRUE(TestSupport::waitUntil([] { return ScreenRecorder::shared().state().kind == Kind::recording; }, 30000));
        // Gives the clock time to move off zero before the picture.
        QTest::qWait(1200);
        shoot(tag + "-recorder-recording", area);
        ScreenRecorder::shared().stop();
        ASSERT_TRUE(TestSupport::waitUntil([] { return ScreenRecorder::shared().state().kind == Kind::idle; }, 30000));

        main.selectTool(Tool::screenshot);
        store.setValue(ScreenshotCapture::modeKey, "Full screen");
        store.setValue(ScreenshotCapture::hideAppKey, true);
        auto* page = qobject_cast<ScreenshotView*>(main.screen());
        ASSERT_TRUE(page);
        bool finished = false;
        // Connected before capture() is called, so a capture that finishes within the call isn't
        // missed.
        QObject::connect(page, &ScreenshotView::captureFinished, page, [&] { finished = true; });
        page->capture();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return finished; }, 30000));
        shoot(tag + "-screenshot", area);

        // The overlay while dragging.
        store.setValue(ScreenshotCapture::modeKey, "Area");
        page->capture();
        ASSERT_TRUE(TestSupport::waitUntil([] {
            // The list is empty until the overlay opens, so that is tested before first().
            // Exposure matters as well: the picture needs an overlay that is really on the screen.
            const QList<QWindow*> open = ScreenshotSelection::openWindows();
            return !open.isEmpty() && open.first()->isExposed();
        }, 10000));
        QWindow* overlay = ScreenshotSelection::openWindows().first();
        // Pressed and moved but never released, so the selection is still being drawn in the
        // picture: from (120, 110) to (480, 330), 360 by 220. Escape then ends it as a cancelled
        // capture.
        QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(120, 110));
        QTest::mouseMove(overlay, QPoint(480, 330));
        shoot(tag + "-overlay-drag", QRect(0, 0, 1280, 800));
        QTest::keyClick(overlay, Qt::Key_Escape);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !page->isBusy(); }, 10000));
        EXPECT_EQ(page->message(), "Capture cancelled.");
    }
    CaptureHistory::shared().clearForTesting();
}

namespace {

// No sound server answers while this lives.
struct WithoutSoundServer {
    WithoutSoundServer() { qputenv("PULSE_SERVER", "unix:/nonexistent/tarvel-no-sound"); }
    ~WithoutSoundServer() { qputenv("PULSE_SERVER", server); }
    // A member initialiser runs before the constructor's body, so this holds the address from
    // before it was replaced. Moving the read into the body after qputenv would save the false
    // address and never bring the server back.
    const QByteArray server = qgetenv("PULSE_SERVER");
};

const QString noSoundNote = "No sound server (PulseAudio or PipeWire) is running, so recordings have no sound.";

} // namespace

// With no sound server, the page knows before anything starts: the sound switches read off
// and the note says why, and the default recording records the picture alone. It looks
// again each time it is shown.
TEST(RecorderScreen, WithoutASoundServerThePictureAloneIsRecorded)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("nosound");
    SettingsStore store(TestSupport::freshDir("nosound") + "/settings.json"); // the defaults
    // Optional so that it can end in the middle of the test. It is built in place because a
    // temporary copied in would put the old address back when it was destroyed.
    std::optional<WithoutSoundServer> silence(std::in_place);
    RecorderScreen page(store);
    page.setGeometry(640, 0, 620, 780);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page.soundServer() == false; }, 10000));
    EXPECT_TRUE(page.soundNote()->isVisible());
    EXPECT_EQ(page.soundNote()->text(), noSoundNote);
    for (QCheckBox* box : {page.systemAudioSwitch(), page.microphoneSwitch()}) {
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
    }
    // The default for system audio is on, as the end of this test shows. Writing the forced "off"
    // to the store would keep sound off after the server came back.
    EXPECT_FALSE(store.contains(RecordingOptions::systemAudioKey)); // shown off, never written
    EXPECT_FALSE(page.options().systemAudio);
    EXPECT_FALSE(page.options().microphone);

    page.startButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([] { return ScreenRecorder::shared().state().kind == Kind::recording; }, 40000))
        << ScreenRecorder::shared().errorMessage().toStdString();
    QTest::qWait(3000);
    // Stopped through the recorder, as the default source is the whole screen and such a recording
    // hides the page with its Stop button.
    ScreenRecorder::shared().stop();
    ASSERT_TRUE(TestSupport::waitUntil([] { return ScreenRecorder::shared().state().kind == Kind::idle; }, 30000));
    EXPECT_TRUE(ScreenRecorder::shared().errorMessage().isEmpty()) << ScreenRecorder::shared().errorMessage().toStdString();
    // value(0) gives an empty name when nothing was recorded, so the probes below fail instead of
    // the program crashing.
    const QString file = ScreenRecorder::shared().recordings().value(0);
    EXPECT_EQ(TestSupport::probeEntry(file, "stream=codec_name", "v:0"), "h264");
    EXPECT_TRUE(TestSupport::probeEntry(file, "stream=index", "a").isEmpty());
    // Pictures; how much of the end a loaded grabber keeps is another matter.
    EXPECT_GT(TestSupport::probeDuration(file), 0.0);

    // The sound server is back: seen the next time the page is shown.
    silence.reset();
    // The page looks for a server when it is shown, so the address has to be restored before this
    // hide and show.
    page.hide();
    page.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page.soundServer() == true; }, 10000));
    EXPECT_FALSE(page.soundNote()->isVisible());
    EXPECT_TRUE(page.systemAudioSwitch()->isChecked());
    EXPECT_TRUE(page.systemAudioSwitch()->isEnabled());
    EXPECT_FALSE(page.microphoneSwitch()->isChecked());
    EXPECT_TRUE(page.microphoneSwitch()->isEnabled());
    EXPECT_TRUE(page.options().systemAudio);
}

TEST(CapturePages, TheRecorderWithoutASoundServerInBothAppearances)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("nosoundpages");
    // Declared before the windows, so it is destroyed after them and the server stays away for as
    // long as a page exists.
    const WithoutSoundServer silence;
    JobQueue queue;
    SettingsStore store(TestSupport::freshDir("nosoundpages") + "/settings.json");
    for (const bool dark : {true, false}) {
        TarvelApp::applyAppearance(dark);
        MainWindow main(queue, store);
        RecorderScreen* page = showRecorder(main);
        ASSERT_TRUE(page);
        // The page learns about the server some time after it shows; a picture taken earlier could
        // lack the note.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return page->soundNote()->isVisible(); }, 10000));
        shoot(QString(dark ? "dark" : "light") + "-recorder-no-sound",
              main.frameGeometry().intersected(QRect(0, 0, 1280, 800)));
    }
}

// "rec.fps" at 45 and "rec.countdown" at 7, set outside the app: "Frame rate" and
// "Countdown" show no choice, and Start passes both as stored.
TEST(RecorderScreen, StoredValuesOutsideTheChoicesShowNoChoice)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("offchoice");
    JobQueue queue;
    SettingsStore store(TestSupport::freshDir("offchoice") + "/settings.json");
    // Stored before the pages are built, so this covers how a page reads odd values at the start,
    // not how it follows a change.
    store.setValue(RecordingOptions::fpsKey, 45);
    store.setValue(RecordingOptions::countdownKey, 7);
    for (const bool dark : {true, false}) {
        TarvelApp::applyAppearance(dark);
        MainWindow main(queue, store);
        RecorderScreen* page = showRecorder(main);
        ASSERT_TRUE(page);
        const auto pickers = page->findChildren<SegmentedPicker*>();
        // The page can hold several pickers, so this one is found by its accessible name, which is
        // made of its choices; renaming a choice breaks the search.
        const auto fps = std::find_if(pickers.begin(), pickers.end(),
                                      [](auto* picker) { return picker->accessibleName() == "30 fps / 60 fps"; });
        ASSERT_NE(fps, pickers.end());
        for (QAbstractButton* segment : (*fps)->buttons())
            EXPECT_FALSE(segment->isChecked()) << segment->text().toStdString();
        const auto combos = page->findChildren<QComboBox*>();
        const auto countdown
            = std::find_if(combos.begin(), combos.end(), [](auto* combo) { return combo->itemText(0) == "None"; });
        ASSERT_NE(countdown, combos.end());
        // -1 is how QComboBox says nothing is selected. Falling back to the first entry would show
        // "None" while Start counted down from 7.
        EXPECT_EQ((*countdown)->currentIndex(), -1);
        // Showing no choice must not write one back: the second round reads the same store and
        // expects 45 and 7 again.
        EXPECT_EQ(page->options().fps, 45);
        EXPECT_EQ(page->options().countdown, 7);
        shoot(QString(dark ? "dark" : "light") + "-recorder-fps45-countdown7",
              main.frameGeometry().intersected(QRect(0, 0, 1280, 800)));
    }
}
