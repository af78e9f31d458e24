// Screenshots of the Auto Reframe screen in the real main window: with two files listed,
// and with a reframe job tracking in the queue panel; then the Legal & Credits window.
// Usage: reframe_demo <out-dir> <dark|light> <video>   (run on an X display, e.g. Xvfb)
#include "BenchSupport.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/ReframeJob.h"
#include "Views/screens/video/ReframeView.h"
#include "Views/shell/LegalWindow.h"
#include "Views/shell/MainWindow.h"
#include "Views/shell/TarvelApp.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/FileListBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BenchSupport::useBuildHelpers();
    if (qEnvironmentVariableIsEmpty("TARVEL_MODELS_DIR"))
        qputenv("TARVEL_MODELS_DIR",
                QFile::encodeName(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../bin/Models")));
    if (argc < 4)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const bool dark = QString::fromLatin1(argv[2]) == QLatin1String("dark");
    const QString video = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    TarvelApp::applyAppearance(dark);
    const QString tag = dark ? "dark" : "light";
    const auto shoot = [&](const QString& name, QWidget* window) {
        BenchSupport::settle(500);
        BenchSupport::grabFromScreen(window, dir + "/" + tag + "-" + name + ".png");
    };

    TarvelApp app(SettingsStore::shared());
    MainWindow* window = app.newWindow();
    window->move(0, 0);
    window->selectTool(Tool::reframe);
    auto* view = qobject_cast<ReframeView*>(window->screen());
    if (!view)
        return 1;
    view->fileList()->setFiles({video, QFileInfo(video).absolutePath() + "/panel discussion.mov"});
    shoot("reframe", window);

    view->fileList()->setFiles({video});
    view->action()->press();
    BenchSupport::settle(1500);
    shoot("reframe-tracking", window);
    app.queue().cancelAll();

    LegalWindow* legal = LegalWindow::showShared();
    legal->move(300, 60);
    shoot("legal", legal);
    legal->close();
    window->close();
    BenchSupport::settle(200);
    return 0;
}
