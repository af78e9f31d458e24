// Shots of one window before and after the appearance changes while it is open.
// usage: appearance_switch_demo <out-dir> <media> [tool]   (needs an X display)
#include "BenchSupport.h"
#include "Engine/core/Job.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/shell/MainWindow.h"
#include "Views/shell/TarvelApp.h"
#include "Views/screens/video/WatermarkView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTextStream>

// Builds one main window on the chosen tool, gives it a media file, a drawn picture and one queued
// job, then saves it in light, in dark and in light again. The widgets are made once, under the
// light look, so the later shots show how existing widgets take a change, not how new ones start.
// Each change is followed by a settle, which runs the event loop for a fixed time before the
// screen is read.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BenchSupport::useBuildHelpers();
    if (argc < 3) {
        QTextStream(stderr) << "usage: appearance_switch_demo <out-dir> <media> [tool]\n";
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const QString media = QString::fromLocal8Bit(argv[2]);
    // An unknown tool name falls back to the watermark screen, just as a missing one does.
    const Tool tool = argc > 3 ? toolFromRawValue(QString::fromLatin1(argv[3])).value_or(Tool::watermark) : Tool::watermark;

    // A picture for the file list and the watermark's logo tile.
    const QString photo = dir + "/photo.png";
    QImage image(120, 60, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is cleared first. The circle then covers x 35
    // to 85 and y 5 to 55, the middle of the 120 × 60 picture.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(255, 140, 0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(35, 5, 50, 50));
    }
    image.save(photo);

    TarvelApp::applyAppearance(false);
    TarvelApp app(SettingsStore::shared());
    MainWindow* window = app.newWindow();
    window->move(0, 0);
    window->selectTool(tool);
    if (auto* list = window->screen()->findChild<FileListBox*>())
        list->add({media, photo});
    if (auto* watermark = qobject_cast<WatermarkView*>(window->screen())) {
        SettingsStore::shared().setValue("wm.kind", "Logo");
        watermark->setLogoPath(photo);
    }
    // The job's work returns at once, and nothing here starts the queue.
    app.queue().append({std::make_shared<Job>("clip.mp4 → MP4 (H.264)", QString(), QStringList{media},
        [](const ProgressCallback&, std::stop_token) {})});
    BenchSupport::settle(800);
    const QString name = rawValue(tool);
    BenchSupport::grabFromScreen(window, dir + "/" + name + "-1-light.png");
    TarvelApp::applyAppearance(true);
    BenchSupport::settle(600);
    BenchSupport::grabFromScreen(window, dir + "/" + name + "-2-switched-dark.png");
    TarvelApp::applyAppearance(false);
    BenchSupport::settle(600);
    BenchSupport::grabFromScreen(window, dir + "/" + name + "-3-back-light.png");
    SettingsStore::shared().remove("wm.kind");
    return 0;
}
