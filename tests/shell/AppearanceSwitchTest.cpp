#include "Engine/core/Job.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/shell/MainWindow.h"
#include "Views/screens/utilities/MediaInfoView.h"
#include "Views/toolkit/QueueView.h"
#include "Views/shell/Sidebar.h"
#include "Views/theme/Studio.h"
#include "Views/shell/TarvelApp.h"
#include "Views/screens/video/WatermarkView.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

namespace {
void settle()
{
    // Several rounds at least: the new palette reaches the windows through posted events.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    TestSupport::waitUntil([] { return false; }, 50);
}

// The window's picture once layout and loading have come to rest (a busy machine may
// still be laying out the first time round).
QImage stableGrab(QWidget* window)
{
    QImage last = window->grab().toImage();
    for (int i = 0; i < 40; ++i) {
        settle();
        QImage now = window->grab().toImage();
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

// Puts the app in one appearance; back to light afterwards, as the other tests expect.
struct Appearance {
    explicit Appearance(bool dark) { set(dark); }
    ~Appearance() { TarvelApp::applyAppearance(false); }
    static void set(bool dark)
    {
        TarvelApp::applyAppearance(dark);
        settle();
    }
};

QLabel* pageTitle(QWidget* screen)
{
    for (QLabel* l : screen->findChildren<QLabel*>()) {
        if (l->font().pixelSize() == 36)
            return l;
    }
    return nullptr;
}

std::string pixel(QWidget* w, QPoint at)
{
    return w->grab().toImage().pixelColor(at).name().toStdString();
}

// A window on `tool` with a video and a photo in its file list and one waiting job.
struct Scene {
    JobQueue queue;
    MainWindow window{queue, SettingsStore::shared()};
    Scene(Tool tool, const QStringList& files)
    {
        window.resize(MainWindow::defaultSize);
        window.show();
        window.selectTool(tool);
        if (auto* list = window.screen()->findChild<FileListBox*>())
            list->add(files);
        if (auto* info = qobject_cast<MediaInfoView*>(window.screen()))
            TestSupport::waitUntil([&] { return !info->isLoading(); }, 10000);
        // The watermark's logo tile is a picture drawn on the inset colour.
        if (auto* watermark = qobject_cast<WatermarkView*>(window.screen())) {
            watermark->setLogoPath(files.last());
            TestSupport::waitUntil([&] { return !watermark->logoImage().isNull(); }, 10000);
        }
        queue.append({std::make_shared<Job>("Waiting job", "/tmp/out.mp4", QStringList{}, [](const ProgressCallback&, std::stop_token) {})});
        settle();
    }
};

QStringList sampleFiles()
{
    static QStringList files;
    if (files.isEmpty()) {
        const QString photo = TestSupport::freshDir("appearance") + "/photo.png";
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(photo);
        files = {TestSupport::sampleClip(), photo};
    }
    return files;
}
} // namespace

// Switching the appearance with a window open gives the same picture as opening the window
// in that appearance: nothing keeps a colour from before the switch.
TEST(AppearanceSwitch, LiveSwitchDrawsLikeAWindowOpenedInThatAppearance)
{
    SettingsStore::shared().setValue("wm.kind", "Logo");
    const QStringList files = sampleFiles();
    const Tool tools[] = {Tool::converter, Tool::compressor, Tool::merge, Tool::watermark, Tool::info};
    for (bool toDark : {true, false}) {
        for (Tool tool : tools) {
            QImage opened, switched;
            {
                Appearance a(toDark);
                Scene scene(tool, files);
                opened = stableGrab(&scene.window);
            }
            {
                Appearance a(!toDark);
                Scene scene(tool, files);
                Appearance::set(toDark);
                switched = stableGrab(&scene.window);
            }
            ASSERT_EQ(opened.size(), switched.size());
            int differing = 0;
            for (int y = 0; y < opened.height(); ++y) {
                for (int x = 0; x < opened.width(); ++x)
                    differing += opened.pixel(x, y) != switched.pixel(x, y);
            }
            EXPECT_EQ(differing, 0) << rawValue(tool).toStdString() << (toDark ? " to dark" : " to light");
            if (differing) {
                // Beside the test program's working folder, for a look after the run.
                const QString stem = QDir::currentPath() + "/appearance-" + rawValue(tool);
                opened.save(stem + "-opened.png");
                switched.save(stem + "-switched.png");
                ADD_FAILURE() << "pictures: " << stem.toStdString() << "-{opened,switched}.png";
            }
        }
    }
    SettingsStore::shared().remove("wm.kind");
    SettingsStore::shared().remove("wm.logoPath");
}

TEST(AppearanceSwitch, RepresentativeWidgetsTakeTheDarkColours)
{
    Appearance light(false);
    Scene scene(Tool::watermark, sampleFiles());
    MainWindow& window = scene.window;
    QLabel* title = pageTitle(window.screen());
    ASSERT_NE(title, nullptr);
    auto* panel = window.screen()->findChild<ControlPanel*>();
    ASSERT_NE(panel, nullptr);
    auto* list = window.screen()->findChild<FileListBox*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->files().size(), 2);
    Sidebar* sidebar = window.sidebar();
    QueueView* queue = window.queueView();
    const QPoint railSpot(3, sidebar->height() / 2);
    const QPoint queueSpot(4, queue->height() / 2);
    const QPoint panelSpot(panel->width() / 2, panel->height() - 5);

    EXPECT_EQ(title->palette().color(QPalette::WindowText).name().toStdString(), "#161618");
    EXPECT_EQ(pixel(sidebar, railSpot), "#efece6");
    EXPECT_EQ(pixel(queue, queueSpot), "#ffffff");
    EXPECT_EQ(pixel(panel, panelSpot), "#ffffff");
    const QImage lightRows = list->grab().toImage();

    Appearance::set(true);
    EXPECT_EQ(title->palette().color(QPalette::WindowText).name().toStdString(), "#f5f5f7");
    EXPECT_EQ(pixel(sidebar, railSpot), "#1e1e20");
    EXPECT_EQ(pixel(queue, queueSpot), "#1e1e20");
    EXPECT_EQ(pixel(panel, panelSpot), "#1e1e20");
    // The rows are redrawn, their file names now in the light ink.
    const QImage darkRows = list->grab().toImage();
    int lightest = 0;
    for (int y = 0; y < darkRows.height(); ++y) {
        for (int x = 0; x < darkRows.width(); ++x)
            lightest = std::max(lightest, darkRows.pixelColor(x, y).lightness());
    }
    EXPECT_GT(lightest, 200);
    EXPECT_NE(lightRows, darkRows);
    SettingsStore::shared().remove("wm.logoPath");
}
