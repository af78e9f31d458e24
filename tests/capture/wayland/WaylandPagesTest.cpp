/*
 * Puts the main window on a Wayland test desktop and walks it through the recorder page and then
 * the screenshot page, once dark and once light. Each pass builds a new window, while the job
 * queue and the shared settings store carry over. The recorder page is only inspected, but the
 * screenshot page takes a real full-screen capture and has to report a saved file and a thumbnail.
 * Each page is also saved as a picture named after the appearance, such as
 * wayland-dark-recorder.png.
 */
#include "WaylandDesktop.h"
#include "TestSupport.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/ScreenRecorder.h"
#include "Engine/capture/ScreenshotCapture.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/screens/capture/RecorderScreen.h"
#include "Views/screens/capture/ScreenPermissionNote.h"
#include "Views/screens/capture/ScreenshotView.h"
#include "Views/shell/MainWindow.h"
#include "Views/shell/TarvelApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Where the page pictures go: $TARVEL_CAPTURE_SHOTS when set, else the scratch folder.
QString shotsDir()
{
    const QString dir = qEnvironmentVariableIsSet("TARVEL_CAPTURE_SHOTS") ? qEnvironmentVariable("TARVEL_CAPTURE_SHOTS")
                                                                          : TestSupport::freshDir("shots");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// Both capture pages on a Wayland desktop, in both appearances: the desktop's chooser in
// place of our lists, and a full-screen shot in the recent list.
TEST(WaylandPages, BothPagesInBothAppearances)
{
    if (!WaylandDesktop::ready())
        GTEST_FAIL() << "no Wayland test desktop: " << WaylandDesktop::failure().toStdString();
    TestSupport::useFreshOutputFolder("wlpages");
    const auto window = WaylandDesktop::openWindow(QColor(60, 110, 170));
    JobQueue queue;
    SettingsStore& store = SettingsStore::shared();
    store.setValue(ScreenshotCapture::soundKey, false);
    for (const bool dark : {true, false}) {
        // The appearance is set before the window is built, so its pages are created under it.
        TarvelApp::applyAppearance(dark);
        const QString tag = dark ? "wayland-dark" : "wayland-light";
        MainWindow main(queue, store);
        main.resize(1180, 820);
        main.show();
        // A child of a window that isn't shown always reports isVisible() as false. Without this
        // wait the two visibility checks below could pass for the wrong reason.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

        main.selectTool(Tool::recorder);
        auto* recorderPage = qobject_cast<RecorderScreen*>(main.screen());
        ASSERT_TRUE(recorderPage);
        EXPECT_FALSE(recorderPage->permissionNote()->isVisible());
        EXPECT_FALSE(recorderPage->displayPicker()->isVisible());
        EXPECT_EQ(recorderPage->chooserNote()->text(),
                  "Your desktop asks which screen to record when you start, and remembers the choice for next time.");
        EXPECT_TRUE(recorderPage->startButton()->isEnabled());
        // qWait keeps the event loop running, so pending layout and painting can happen before the
        // grab.
        QTest::qWait(300);
        EXPECT_TRUE(main.grab().save(shotsDir() + '/' + tag + "-recorder.png"));

        main.selectTool(Tool::screenshot);
        store.setValue(ScreenshotCapture::modeKey, "Full screen");
        auto* page = qobject_cast<ScreenshotView*>(main.screen());
        ASSERT_TRUE(page);
        // Held until the end of the pass, because the capture finishes some time after capture()
        // is called. It is taken only when hasGrant(false) says there is no grant, and that is
        // asked afresh in the second pass.
        std::unique_ptr<WaylandDesktop::ScreenshotLock> lock;
        if (!CaptureBackend::current().hasGrant(false))
            lock = std::make_unique<WaylandDesktop::ScreenshotLock>();
        bool finished = false;
        // Connected before capture() starts, so even a capture that ends at once is noticed.
        QObject::connect(page, &ScreenshotView::captureFinished, page, [&] { finished = true; });
        page->capture();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return finished; }, 30000));
        EXPECT_FALSE(page->lastSaved().isEmpty()) << page->message().toStdString();
        EXPECT_FALSE(page->thumbnails().isEmpty());
        QTest::qWait(300);
        EXPECT_TRUE(main.grab().save(shotsDir() + '/' + tag + "-screenshot.png"));
    }
}
