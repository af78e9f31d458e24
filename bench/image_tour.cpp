// Shows the three image screens in the real main window with photos listed and saves a
// screenshot of each, then makes a cut-out through the queue and saves it over a
// checkerboard, so a person can look at the edges.
// Usage: image_tour <out-dir> <dark|light> <photo>...   (run on an X display, e.g. Xvfb)
// The cut-outs go to <out-dir>/outputs; run it with TARVEL_SETTINGS_FILE pointing at a
// scratch file so your own settings keep their output folder.
#include "BenchSupport.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/BackgroundRemoverJob.h"
#include "Views/screens/image/BackgroundRemoverView.h"
#include "Views/screens/image/ImageConverterView.h"
#include "Views/screens/image/UpscalerView.h"
#include "Views/shell/MainWindow.h"
#include "Views/shell/TarvelApp.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/FileListBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>

namespace {
using BenchSupport::settle;

void shoot(const QString& dir, const QString& name, QWidget* window)
{
    settle(500);
    BenchSupport::grabFromScreen(window, dir + "/" + name + ".png");
}

template <class View> View* show(MainWindow* window, Tool tool, const QStringList& photos)
{
    window->selectTool(tool);
    auto* view = qobject_cast<View*>(window->screen());
    if (view)
        view->fileList()->add(photos);
    return view;
}

// The cut-out over a grey checkerboard, as image editors show transparency.
void saveOverChecks(const QString& cutout, const QString& path)
{
    const QImage cut(cutout);
    QImage shown(cut.size(), QImage::Format_RGB32);
    QPainter p(&shown);
    for (int y = 0; y < shown.height(); y += 12)
        for (int x = 0; x < shown.width(); x += 12)
            p.fillRect(x, y, 12, 12, ((x + y) / 12) % 2 ? QColor(204, 204, 204) : QColor(255, 255, 255));
    p.drawImage(0, 0, cut);
    p.end();
    shown.save(path);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BenchSupport::useBuildHelpers();
    const auto arguments = BenchSupport::shotArguments(argc, argv, 1);
    if (!arguments)
        return 2;
    const QString dir = arguments->dir;
    const bool dark = arguments->dark;
    QStringList photos;
    for (const QString& photo : arguments->rest)
        photos << QFileInfo(photo).absoluteFilePath();
    TarvelApp::applyAppearance(dark);
    const QString tag = dark ? "dark" : "light";

    SettingsStore::shared().setValue(QStringLiteral("outputDirectory"), dir + "/outputs");
    TarvelApp app(SettingsStore::shared());
    MainWindow* window = app.newWindow();
    window->move(0, 0);

    show<ImageConverterView>(window, Tool::imageConverter, photos);
    shoot(dir, tag + "-image-converter", window);
    show<UpscalerView>(window, Tool::upscaler, photos);
    shoot(dir, tag + "-upscaler", window);
    auto* remover = show<BackgroundRemoverView>(window, Tool::backgroundRemover, photos);
    shoot(dir, tag + "-background-remover", window);
    if (!remover)
        return 1;

    // Cut the photos out through the queue; the panel shows the finished jobs.
    remover->action()->press();
    QElapsedTimer t;
    t.start();
    while ((app.queue().isRunning() || app.queue().hasPending()) && t.elapsed() < 300000)
        settle(100);
    shoot(dir, tag + "-background-remover-done", window);
    for (const JobPtr& job : app.queue().jobs())
        if (QFileInfo::exists(job->output()))
            saveOverChecks(job->output(), dir + "/" + tag + "-" + QFileInfo(job->output()).completeBaseName() + ".png");
    return 0;
}
