#include "CaptureDesktop.h"
#include "TestSupport.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/WaylandCaptureBackend.h"
#include "Engine/capture/ScreenCapture.h"
#include "Engine/capture/ScreenRecorder.h"
#include "Engine/capture/ScreenshotCapture.h"
#include "Engine/core/SettingsStore.h"
#include "Views/screens/capture/RecorderScreen.h"
#include "Views/screens/capture/ScreenPermissionNote.h"
#include "Views/screens/capture/ScreenshotView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One press of "Check Again" on a fresh notice: one answer, no.
void checkAgainSaysNo()
{
    int answers = 0;
    bool last = true;
    ScreenPermissionNote note([&](bool ok) {
        ++answers;
        last = ok;
    });
    note.checkAgainButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answers == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(last);
    EXPECT_TRUE(note.checkAgainButton()->isEnabled());
}

// A session without a display server, as under Wayland or with no DISPLAY.
struct WithoutDisplay {
    WithoutDisplay()
    {
        CaptureBackend::setCurrentForTesting(
            CaptureBackend::unavailable(QStringLiteral("No X11 display is set (DISPLAY is empty).")));
    }
    ~WithoutDisplay() { CaptureBackend::setCurrentForTesting(nullptr); }
};

} // namespace

TEST(NoDisplay, PagesShowTheNoticeAndNothingStarts)
{
    WithoutDisplay none;
    const QString out = TestSupport::useFreshOutputFolder("nodisplay");
    EXPECT_FALSE(ScreenCapture::checkPermission());
    SettingsStore store(TestSupport::freshDir("nodisplay") + "/settings.json");
    RecorderScreen recorderPage(store);
    recorderPage.show();
    EXPECT_TRUE(ScreenRecorder::shared().permissionDenied());
    EXPECT_TRUE(recorderPage.permissionNote()->isVisible());
    EXPECT_TRUE(recorderPage.permissionNote()->explanation().contains("DISPLAY is empty"));
    EXPECT_FALSE(recorderPage.startButton()->isEnabled());

    // A start anyway reports why, leaves no file and stays idle.
    RecordingOptions options;
    options.countdown = 0;
    ScreenRecorder::shared().start(options);
    EXPECT_EQ(ScreenRecorder::shared().state(), ScreenRecorder::State::idle());
    EXPECT_EQ(ScreenRecorder::shared().errorMessage(), "Couldn't start recording: No X11 display is set (DISPLAY is empty).");
    EXPECT_TRUE(recorderPage.errorLine()->isVisible());
    EXPECT_TRUE(TestSupport::filesIn(out).isEmpty());

    store.setValue(ScreenshotCapture::modeKey, "Full screen");
    ScreenshotView shotPage(store);
    shotPage.show();
    EXPECT_TRUE(shotPage.permissionNote()->isVisible());
    bool finished = false;
    QObject::connect(&shotPage, &ScreenshotView::captureFinished, &shotPage, [&] { finished = true; });
    shotPage.capture();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished; }));
    EXPECT_EQ(shotPage.message(), "Screen recording permission is required.");
    EXPECT_FALSE(shotPage.isPermitted());

    // "Check Again" reports the outcome once per press.
    checkAgainSaysNo();
}

// A Wayland session whose screen-sharing service doesn't answer: the notice names the
// portal, nothing starts, and "Check Again" asks again without hanging.
TEST(NoDisplay, WaylandWithoutThePortal)
{
    // No session bus at all (read once, on first use, by QtDBus).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvel-test-bus");
    CaptureBackend::setCurrentForTesting(std::make_unique<WaylandCaptureBackend>());
    struct Restore {
        ~Restore() { CaptureBackend::setCurrentForTesting(nullptr); }
    } restore;
    const QString out = TestSupport::useFreshOutputFolder("noportal");
    EXPECT_FALSE(CaptureBackend::current().available());
    EXPECT_FALSE(ScreenCapture::checkPermission());

    SettingsStore store(TestSupport::freshDir("noportal") + "/settings.json");
    RecorderScreen recorderPage(store);
    recorderPage.show();
    EXPECT_TRUE(recorderPage.permissionNote()->isVisible());
    EXPECT_TRUE(recorderPage.permissionNote()->explanation().contains("xdg-desktop-portal"));
    EXPECT_FALSE(recorderPage.startButton()->isEnabled());
    // The desktop's chooser stands in for our lists.
    EXPECT_FALSE(recorderPage.displayPicker()->isVisibleTo(&recorderPage));
    EXPECT_TRUE(recorderPage.chooserNote()->isVisibleTo(&recorderPage));
    EXPECT_FALSE(recorderPage.clicksSwitch()->isEnabled());

    RecordingOptions options;
    options.countdown = 0;
    ScreenRecorder::shared().start(options);
    EXPECT_EQ(ScreenRecorder::shared().state(), ScreenRecorder::State::idle());
    EXPECT_EQ(ScreenRecorder::shared().errorMessage(),
              "Couldn't start recording: The desktop's screen-sharing service (xdg-desktop-portal) isn't running.");
    EXPECT_TRUE(TestSupport::filesIn(out).isEmpty());

    checkAgainSaysNo();
}
