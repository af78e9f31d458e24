// Crop & Resize on a real clip: screenshots of the crop box dragged by the mouse at two
// shapes, and the cost of one drag step on a large clip.
//   crop_demo [--dark] [--shots DIR] [--steps N] clip
// With --shots the window is saved after loading (9:16), after a drag of the box, after a
// switch to 1:1 and after a drag of a handle, as DIR/crop-<light|dark>-<n>-<what>.png.
// It always prints the time of one drag step (a mouse move and the repaint it causes)
// beside the time of one picture reload (one frame of the clip decoded by ffmpeg at the
// preview's size), and how often the preview converted its picture during the drag.
#include "BenchSupport.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/CropJob.h"
#include "Engine/preview/FrameGrabber.h"
#include "Views/preview/MediaTrimmer.h"
#include "Views/preview/PlayerSurface.h"
#include "Views/screens/video/AspectTile.h"
#include "Views/screens/video/CropOverlay.h"
#include "Views/screens/video/CropView.h"
#include "Views/theme/Studio.h"
#include "Views/toolkit/FileListBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
using BenchSupport::mouse;

// Drags from `from` by `by` in `steps` moves, letting every move paint; the mean step in ms.
double drag(QWidget* w, QPointF from, QPointF by, int steps)
{
    mouse(w, QEvent::MouseButtonPress, from);
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= steps; ++i) {
        mouse(w, QEvent::MouseMove, from + by * (double(i) / steps));
        QCoreApplication::processEvents(); // the repaint the move asked for
    }
    const double ms = t.nsecsElapsed() / 1e6 / steps;
    mouse(w, QEvent::MouseButtonRelease, from + by);
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    if (qEnvironmentVariableIsEmpty("TARVEL_SETTINGS_FILE"))
        qputenv("TARVEL_SETTINGS_FILE", (scratch.path() + "/settings.json").toUtf8());
    QApplication app(argc, argv);
    BenchSupport::useBuildHelpers();
    const QStringList args = app.arguments();
    const bool dark = args.contains("--dark");
    const auto option = [&](const QString& name) {
        const int at = int(args.indexOf(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    const QString shots = option("--shots");
    const int steps = std::max(1, option("--steps").isEmpty() ? 60 : option("--steps").toInt());
    const QString clip = args.size() > 1 ? args.last() : QString();
    if (clip.isEmpty() || clip.startsWith("--")) {
        std::fprintf(stderr, "usage: crop_demo [--dark] [--shots DIR] [--steps N] clip\n");
        return 2;
    }

    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(Studio::applicationPalette(dark));
    Studio::setDarkOverride(dark);
    SettingsStore& settings = SettingsStore::shared();
    settings.setValue(CropJob::aspectKey, rawValue(AspectPreset::vertical));
    JobQueue queue;

    BenchSupport::Canvas window;
    window.resize(900, 1180);
    auto* view = new CropView(queue, settings, &window);
    view->setGeometry(24, 0, 852, 1180);
    window.show();
    view->fileList()->add({clip});

    QElapsedTimer wait;
    wait.start();
    while (!(view->overlay() && view->overlay()->isVisible() && view->trimmer() && !view->trimmer()->isLoading())
           && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    CropOverlay* overlay = view->overlay();
    if (!overlay) {
        std::fprintf(stderr, "the crop box never showed for %s\n", qPrintable(clip));
        return 1;
    }
    BenchSupport::settle(1500); // the first picture
    const QString look = dark ? "dark" : "light";
    int shot = 0;
    const auto save = [&](const QString& what) {
        if (shots.isEmpty())
            return;
        QDir().mkpath(shots);
        const QString path = QStringLiteral("%1/crop-%2-%3-%4.png").arg(shots, look).arg(++shot).arg(what);
        window.grab().save(path);
        std::printf("saved %s\n", qPrintable(path));
    };
    save("vertical");

    auto* surface = view->trimmer()->findChild<PlayerSurface*>();
    const int conversionsBefore = surface ? surface->conversions() : 0;
    const QPointF grab = overlay->boxOnScreen().center();
    const double moveMs = drag(overlay, grab, QPointF(-overlay->boxOnScreen().left() + 40, 0), steps);
    save("vertical-dragged");

    for (AspectTile* tile : view->tiles())
        if (tile->preset() == AspectPreset::square)
            tile->click();
    QCoreApplication::processEvents();
    save("square");
    const QPointF corner = overlay->handleCentre(CropOverlay::Corner::bottomRight);
    const double resizeMs = drag(overlay, corner, QPointF(-90, -60), steps);
    save("square-resized");
    const int conversions = (surface ? surface->conversions() : 0) - conversionsBefore;

    // What a reload of the picture per step would cost instead.
    const int previewWidth = int(CropOverlay::pictureFrame(overlay->size(), overlay->videoSize()).width());
    QElapsedTimer reload;
    reload.start();
    const int reloads = 3;
    for (int i = 0; i < reloads; ++i)
        FrameGrabber::frame(clip, 0.5, previewWidth);
    const double reloadMs = reload.nsecsElapsed() / 1e6 / reloads;

    std::printf("source %s, displayed %.0f x %.0f, size line \"%s\"\n", qPrintable(QFileInfo(clip).fileName()),
                overlay->videoSize().width(), overlay->videoSize().height(), qPrintable(view->sizeText()));
    std::printf("drag step (move):   %7.2f ms   | picture reload (one frame through ffmpeg): %7.2f ms\n", moveMs, reloadMs);
    std::printf("drag step (resize): %7.2f ms   | frame budget at 60 Hz: 16.67 ms\n", resizeMs);
    std::printf("picture conversions during %d drag steps: %d\n", 2 * steps, conversions);
    if (!shots.isEmpty()) {
        // The fit methods keep the whole picture (no box, the Free tile disabled), and
        // several files show the note instead of the preview.
        settings.setValue(CropJob::methodKey, rawValue(FitMethod::bars));
        settings.setValue(CropJob::whiteBarsKey, true);
        BenchSupport::settle(300);
        save("bars");
        settings.setValue(CropJob::methodKey, rawValue(FitMethod::crop));
        const QString second = scratch.path() + QStringLiteral("/second clip.mp4");
        QFile::copy(clip, second);
        view->fileList()->add({second});
        BenchSupport::settle(300);
        save("two-files");
    }

    return 0;
}
