// Walks the real main window through its states and saves a screenshot of the screen for
// each: Converter, Settings, Media Info with a probed file, the compact rail, the queue
// panel with jobs, and the Legal & Credits window.
// Usage: shell_tour <out-dir> <dark|light> <media-file>   (run on an X display, e.g. Xvfb)
#include "BenchSupport.h"
#include "Engine/core/Job.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/shell/LegalWindow.h"
#include "Views/shell/MainWindow.h"
#include "Views/screens/utilities/MediaInfoView.h"
#include "Views/shell/Sidebar.h"
#include "Views/shell/TarvelApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QToolButton>
#include <thread>

namespace {
using BenchSupport::settle;
using BenchSupport::shoot;

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BenchSupport::useBuildHelpers();
    const auto args = BenchSupport::shotArguments(argc, argv, 1);
    if (!args)
        return 2;
    const QString dir = args->dir;
    const bool dark = args->dark;
    const QString media = args->rest.first();
    TarvelApp::applyAppearance(dark);
    const QString tag = dark ? "dark" : "light";

    TarvelApp app(SettingsStore::shared());
    MainWindow* window = app.newWindow();
    window->move(0, 0);
    shoot(dir, tag + "-converter", window);

    window->selectTool(Tool::settings);
    shoot(dir, tag + "-settings", window);

    window->selectTool(Tool::info);
    auto* info = qobject_cast<MediaInfoView*>(window->screen());
    info->fileList()->setFiles({media});
    QElapsedTimer t;
    t.start();
    while (info->isLoading() && t.elapsed() < 10000)
        settle(50);
    info->reportToggle()->click();
    shoot(dir, tag + "-mediainfo", window);

    // Queue panel with a finished, a failed and a running job.
    auto ok = std::make_shared<Job>("clip.mp4 → MP4 (H.264)", QString(), QStringList{media},
        [](const ProgressCallback&, std::stop_token) {});
    auto bad = std::make_shared<Job>("broken.mov → WebM (VP9)", QString(), QStringList{media},
        [](const ProgressCallback&, std::stop_token) { throw ToolError::message("Couldn't read the duration of broken.mov."); });
    auto slow = std::make_shared<Job>("holiday.mkv → MP4 (HEVC)", QString(), QStringList{media},
        [](const ProgressCallback& progress, std::stop_token stop) {
            for (int i = 1; i <= 100 && !stop.stop_requested(); ++i) {
                progress(i / 100.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        });
    app.queue().append({ok, bad, slow});
    app.queue().start();
    window->selectTool(Tool::imageConverter);
    settle(1500);
    window->sidebar()->setCompact(true);
    shoot(dir, tag + "-compact-queue", window);
    window->sidebar()->setCompact(false);
    app.queue().cancelAll();

    LegalWindow* legal = LegalWindow::showShared();
    legal->move(300, 60);
    shoot(dir, tag + "-legal", legal);
    legal->close();
    window->close();
    settle(200);
    return 0;
}
