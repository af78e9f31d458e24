// Walks the real main window through what a new user meets and saves a screenshot of
// each: every screen with an action button at 1280x800 and at the smallest window, with
// three jobs in the queue (the action stays in view above it); Media Info of a photo, of
// a turned clip and of a file that isn't media; the banner for a broken custom ffmpeg
// path; Thumbnails turning a sound file away; the presets menu after a reset; the queue
// with a bad input and a fast cut that starts at an earlier keyframe; Legal & Credits.
// Usage: new_user_tour <out-dir> <dark|light> <clip> <photo> <turned clip> <not media> <sound>
// (run on an X display, e.g. Xvfb)
#include "BenchSupport.h"
#include "Engine/core/Job.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/ConverterJob.h"
#include "Engine/jobs/TrimJob.h"
#include "Views/screens/utilities/MediaInfoView.h"
#include "Views/shell/LegalWindow.h"
#include "Views/shell/MainWindow.h"
#include "Views/shell/TarvelApp.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/PresetMenu.h"
#include "Views/toolkit/ToolPage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QMenu>
#include <QToolButton>
#include <thread>

namespace {
using BenchSupport::settle;
using BenchSupport::shoot;

void waitProbe(MediaInfoView* info)
{
    QElapsedTimer t;
    t.start();
    while (info->isLoading() && t.elapsed() < 10000)
        settle(50);
}

bool hasVisibleAction(QWidget* window)
{
    for (AddToQueueButton* a : window->findChildren<AddToQueueButton*>())
        if (a->isVisible())
            return true;
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BenchSupport::useBuildHelpers();
    const auto args = BenchSupport::shotArguments(argc, argv, 5);
    if (!args)
        return 2;
    const QString& dir = args->dir;
    const QString tag = args->dark ? "dark" : "light";
    const QString& clip = args->rest[0];
    const QString& photo = args->rest[1];
    const QString& turned = args->rest[2];
    const QString& junk = args->rest[3];
    const QString& sound = args->rest[4];
    TarvelApp::applyAppearance(args->dark);
    SettingsStore& settings = SettingsStore::shared();

    TarvelApp app(settings);
    MainWindow* window = app.newWindow();
    window->move(0, 0);

    // Three jobs: one running until the tour ends, two waiting behind it.
    auto hold = [](const ProgressCallback& progress, std::stop_token stop) {
        progress(0.42);
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    app.queue().append({std::make_shared<Job>("Convert holiday.mkv → MP4", QString(), QStringList {}, hold),
                        std::make_shared<Job>("Compress interview.mov", QString(), QStringList {}, hold),
                        std::make_shared<Job>("Trim talk.m4a (00:00:05.00–00:00:12.50)", QString(), QStringList {}, hold)});
    app.queue().start();

    for (const QSize size : {MainWindow::defaultSize, QSize()}) {
        window->resize(size.isValid() ? size : window->minimumSizeHint());
        settle(300);
        const QString sizeTag = QString::number(window->width()) + "x" + QString::number(window->height());
        for (Tool tool : allTools()) {
            window->selectTool(tool);
            settle(100);
            if (!hasVisibleAction(window))
                continue;
            // A file in the list, as a user would have it (a longer page for the preview screens).
            if (auto* files = window->screen()->findChild<FileListBox*>())
                files->add({clip});
            shoot(dir, tag + "-" + sizeTag + "-" + rawValue(tool), window);
        }
    }
    app.queue().cancelAll();
    settle(300);
    app.queue().clearFinished();
    window->resize(MainWindow::defaultSize);

    // Media Info: a photo, a turned clip, a text file renamed .mp4.
    window->selectTool(Tool::info);
    const QList<QPair<QString, QString>> infos {{"photo", photo}, {"turned", turned}, {"junk", junk}};
    for (const auto& [name, file] : infos) {
        auto* info = qobject_cast<MediaInfoView*>(window->screen());
        info->fileList()->setFiles({file});
        waitProbe(info);
        if (name == QLatin1String("junk"))
            info->reportToggle()->click();
        shoot(dir, tag + "-mediainfo-" + name, window);
    }

    // The banner for a custom ffmpeg path that isn't there.
    settings.setValue("ffmpegPath", "/opt/ffmpeg-custom/bin/ffmpeg");
    window->selectTool(Tool::converter);
    shoot(dir, tag + "-banner-custom-path", window);
    settings.remove("ffmpegPath");

    // Thumbnails turns a sound file away.
    window->selectTool(Tool::thumbnails);
    window->screen()->findChild<FileListBox*>()->add({sound});
    shoot(dir, tag + "-thumbnails-refuses-sound", window);

    // A bad input and a fast cut from a keyframe, run for real.
    QList<JobPtr> real = ConverterJob::batch({}, {junk});
    real << TrimJob::make({.fast = true}, clip, 1.3, 3.0);
    app.queue().append(real);
    app.queue().start();
    QElapsedTimer t;
    t.start();
    while (app.queue().isRunning() && t.elapsed() < 30000)
        settle(100);
    window->selectTool(Tool::trim);
    shoot(dir, tag + "-queue-bad-input-and-keyframe-note", window);
    for (const JobPtr& job : real) // the tour leaves nothing in the output folder
        QFile::remove(job->output());

    // The presets menu after "Reset to Defaults": the reset can be taken back.
    window->selectTool(Tool::gif);
    settle(200);
    if (auto* page = qobject_cast<ToolPage*>(window->screen()); page && page->presetMenu()) {
        PresetMenu* menu = page->presetMenu();
        menu->resetToDefaults();
        menu->presetsMenu()->popup(menu->mapToGlobal(QPoint(0, menu->height())));
        shoot(dir, tag + "-presets-undo-reset", window);
        menu->presetsMenu()->hide();
        menu->undoReset();
    }

    LegalWindow* legal = LegalWindow::showShared();
    legal->move(300, 60);
    shoot(dir, tag + "-legal", legal);
    legal->close();
    window->close();
    settle(200);
    return 0;
}
