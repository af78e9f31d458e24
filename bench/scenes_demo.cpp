// Walks the Scene Detection screen through its states in the real main window and saves a
// screenshot of each: a clip loaded, the analysis running, the scene grid after detection
// (one scene unselected) and the export panel.
// Usage: scenes_demo <out-dir> <dark|light> <clip> [long-clip]   (run on an X display, e.g. Xvfb)
#include "BenchSupport.h"
#include "Engine/core/SettingsStore.h"
#include "Views/screens/video/SceneCard.h"
#include "Views/screens/video/SceneDetectionView.h"
#include "Views/screens/video/SceneGrid.h"
#include "Views/shell/MainWindow.h"
#include "Views/shell/TarvelApp.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/FileListBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {
using BenchSupport::settle;

void shoot(const QString& dir, const QString& name, QWidget* window)
{
    settle(400);
    BenchSupport::grabFromScreen(window, dir + "/" + name + ".png");
}

template <class Pred> void waitFor(Pred pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        settle(50);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BenchSupport::useBuildHelpers();
    if (argc < 4)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const bool dark = QString::fromLatin1(argv[2]) == QLatin1String("dark");
    const QString clip = QString::fromLocal8Bit(argv[3]);
    const QString longClip = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    TarvelApp::applyAppearance(dark);
    const QString tag = dark ? "dark" : "light";

    TarvelApp app(SettingsStore::shared());
    MainWindow* window = app.newWindow();
    window->move(0, 0);
    window->selectTool(Tool::scenes);
    auto* view = qobject_cast<SceneDetectionView*>(window->screen());
    if (!view)
        return 1;
    // The scroll area the page sits in (the sidebar has one of its own).
    QScrollArea* scroll = nullptr;
    for (QWidget* w = view->parentWidget(); w && !scroll; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea*>(w);

    if (!longClip.isEmpty()) {
        view->fileList()->setFiles({longClip});
        view->findButton()->click();
        waitFor([&] { return view->progress() > 0.2; }, 30000);
        shoot(dir, tag + "-analysing", window);
        view->cancelButton()->click();
        waitFor([&] { return !view->isAnalyzing(); }, 10000);
        shoot(dir, tag + "-cancelled", window);
    }

    view->fileList()->setFiles({clip});
    shoot(dir, tag + "-loaded", window);

    view->findButton()->click();
    waitFor([&] { return !view->isAnalyzing(); }, 60000);
    waitFor(
        [&] {
            for (SceneCard* card : view->grid()->cards())
                if (!card->hasImage())
                    return false;
            return true;
        },
        60000);
    if (view->grid()->cards().size() > 1)
        view->grid()->cards()[1]->click();
    settle(300);
    if (scroll)
        scroll->verticalScrollBar()->setValue(view->scenesPanel()->mapTo(scroll->widget(), QPoint(0, 0)).y() - 12);
    shoot(dir, tag + "-grid", window);
    if (scroll)
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    shoot(dir, tag + "-export", window);
    window->close();
    settle(200);
    return 0;
}
