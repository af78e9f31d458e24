// The Stabilizer screen in the real main window, with files listed and one real job
// measuring in the queue; saves a screenshot.
// Usage: stabilizer_demo <out-dir> <dark|light> <video> [more videos]   (on an X display)
#include "BenchSupport.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/StabilizerJob.h"
#include "Views/screens/video/StabilizerView.h"
#include "Views/shell/MainWindow.h"
#include "Views/shell/TarvelApp.h"
#include "Views/toolkit/FileListBox.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BenchSupport::useBuildHelpers();
    const auto args = BenchSupport::shotArguments(argc, argv, 1);
    if (!args)
        return 2;
    const bool dark = args->dark;
    const QStringList& media = args->rest;
    TarvelApp::applyAppearance(dark);

    TarvelApp app(SettingsStore::shared());
    MainWindow* window = app.newWindow();
    window->move(0, 0);
    window->selectTool(Tool::stabilizer);
    app.queue().append(StabilizerJob::batch(StabilizerJob::Settings::read(SettingsStore::shared()), {media.first()}));
    app.queue().start();
    auto* screen = qobject_cast<StabilizerView*>(window->screen());
    screen->fileList()->setFiles(media);
    BenchSupport::settle(1200);
    BenchSupport::grabFromScreen(window, args->dir + (dark ? "/dark-stabilizer.png" : "/light-stabilizer.png"));
    app.queue().cancelAll();
    window->close();
    BenchSupport::settle(300);
    return 0;
}
