// Shows the tool-page parts together: a page with its header and preset menu, a file list,
// a settings card, the action row, the missing-FFmpeg banner and the queue panel with jobs.
// Usage: framework_demo [--dark] [--empty] [--banner] [--shot out.png]
#include "BenchSupport.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/FFmpegBanner.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/PresetMenu.h"
#include "Views/toolkit/QueueView.h"
#include "Views/theme/Studio.h"
#include "Views/toolkit/ToolPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QPainter>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

namespace {
// Reports `progress`, then waits until the queue is cancelled (or fails at once with `failure`).
JobPtr demoJob(const QString& title, const QString& output, double progress, const QString& failure = {})
{
    // Everything is captured by value, because the work runs after demoJob has returned and its
    // arguments are gone.
    return std::make_shared<Job>(title, output, QStringList{}, [progress, failure, output](const ProgressCallback& report, std::stop_token stop) {
        // Checked before the progress, so a job with a failure text never reports or waits,
        // whatever progress it was given.
        if (!failure.isEmpty())
            throw ToolError::failed(failure);
        // A progress of 1 or more means a job that finishes: it leaves an empty file at the output
        // path and returns. The folder must already exist, since QFile doesn't create it.
        if (progress >= 1) {
            QFile f(output);
            f.open(QIODevice::WriteOnly);
            return;
        }
        report(progress);
        // Looks for the stop request every 20 ms, so the wait ends soon after a cancel. Leaving by
        // CancelledError keeps this end apart from the plain return of a finished job.
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        throw CancelledError();
    });
}
} // namespace

int main(int argc, char** argv)
{
    // Holds the sample media, the finished job's output and, by default, the settings file. The
    // folder is deleted when main returns, so it is declared first to outlast the queue and the
    // window.
    QTemporaryDir scratch;
    // A settings file chosen by the caller is kept, and the values set below are then written to
    // that store.
    if (qEnvironmentVariableIsEmpty("TARVEL_SETTINGS_FILE"))
        qputenv("TARVEL_SETTINGS_FILE", (scratch.path() + "/settings.json").toUtf8());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool dark = args.contains("--dark");
    const bool empty = args.contains("--empty");
    const int shotAt = int(args.indexOf("--shot"));
    // Index 0 is the program's own name and -1 means the option is absent, so a real option is
    // above 0. With no value after it, the path stays empty and no shot is taken.
    const QString shot = shotAt > 0 && shotAt + 1 < args.size() ? args[shotAt + 1] : QString();

    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(Studio::applicationPalette(dark));
    Studio::setDarkOverride(dark);

    SettingsStore& settings = SettingsStore::shared();
    settings.setValue("outputDirectory", QDir::homePath() + "/Videos/Tarvel");
    // The value is removed when --banner is absent, because a settings file chosen by the caller
    // may still hold the missing path from an earlier run.
    if (args.contains("--banner"))
        settings.setValue("ffmpegPath", "/opt/missing/ffmpeg");
    else
        settings.remove("ffmpegPath");

    // Declared before the window, so the panel that refers to the queue is destroyed while the
    // queue still exists.
    JobQueue queue;
    BenchSupport::Canvas window;
    window.resize(1100, 860);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FFmpegBanner(settings, &window));

    auto* scroll = new QScrollArea(&window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent; the scroll area takes ownership in setWidget below.
    auto* holder = new QWidget;
    auto* pad = new QVBoxLayout(holder);
    pad->setContentsMargins(34, 21, 34, 24);
    auto* page = new ToolPage(Tool::converter, "Convert video and audio to a new format, one file or a whole batch at a time.", settings, holder);
    pad->addWidget(page);
    auto* files = new FileListBox(true, false, page);
    page->addWidget(files);
    auto* card = new ControlPanel("Output", page);
    auto* format = new QComboBox;
    format->addItems({"MP4 (H.264)", "MP4 (HEVC)", "WebM (VP9)"});
    card->addRow("Format", format);
    auto* hardware = new QCheckBox;
    hardware->setChecked(true);
    card->addRow("Hardware encoding (VAAPI)", hardware);
    page->addWidget(card);
    auto* action = new AddToQueueButton("Convert", page);
    page->addWidget(action);
    // Connected before the sample file is added, so that change is heard too. With the button as
    // context, the connection ends when the button is destroyed.
    QObject::connect(files, &FileListBox::filesChanged, action, [files, action] { action->setCount(int(files->files().size())); });
    scroll->setWidget(holder);
    // Must come after setWidget, which turns the background fill on. Left on, it would hide the
    // canvas colour that the window paints behind the page.
    holder->setAutoFillBackground(false);
    // The stretch of 1 gives spare height to the page, while the banner and the queue panel have
    // none.
    column->addWidget(scroll, 1);
    column->addWidget(new QueueView(queue, true, &window));

    const QString media = scratch.path() + "/media";
    QDir().mkpath(media);
    if (!empty) {
        QFile(media + "/Interview take 3 (final).mov").open(QIODevice::WriteOnly);
        files->add({media + "/Interview take 3 (final).mov"});
        // At 0.426 and 0, both jobs are below 1, so they wait for a cancel and never write a file,
        // although the first names one in the user's video folder.
        queue.append({demoJob("Convert Beach sunset.mov \u2192 MP4", settings.stringValue("outputDirectory") + "/Beach sunset.mp4", 0.426),
            demoJob("Convert Drone pass.mkv \u2192 MP4", {}, 0)});
    } else {
        // Made before the queue starts, for the finished job to open its output in.
        QDir().mkpath(scratch.path() + "/out");
        // The other two outcomes: the first job finishes at once, and the second fails with six
        // lines of error text.
        queue.append({demoJob("Compress Keynote.mov", scratch.path() + "/out/Keynote-compressed.mp4", 1.0),
            demoJob("Convert broken.mkv \u2192 WebM", {}, 0, "[matroska,webm @ 0x55d0c8] EBML header parsing failed\n"
                                                                         "[matroska,webm @ 0x55d0c8] Truncated packet at 0x1f4a\n"
                                                                         "Error opening input: Invalid data found when processing input\n"
                                                                         "Error opening input file broken.mkv.\n"
                                                                         "Error opening input files: Invalid data found when processing input\n"
                                                                         "Conversion failed!")});
    }
    queue.start();
    window.show();

    // --menu: two saved presets, the menu open.
    if (args.contains("--menu") && page->presetMenu()) {
        PresetMenu* menu = page->presetMenu();
        menu->saveCurrent("Archive");
        menu->saveCurrent("Web upload");
        QTimer::singleShot(400, menu, [menu] { menu->showMenu(); });
    }

    // --drag: files from the file manager hovering over the list (ring, "Release to import").
    QMimeData dragged;
    // Lives on main's stack, which stays in place while the event loop runs. The drag event keeps
    // only a pointer to it.
    dragged.setUrls({QUrl::fromLocalFile(media + "/B-roll.mov")});
    if (args.contains("--drag")) {
        QTimer::singleShot(300, files, [files, &dragged] {
            // Allocated with new because postEvent takes ownership and deletes the event after
            // delivery; one on the stack would be gone by then.
            auto* enter = new QDragEnterEvent(QPoint(40, 40), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::postEvent(files, enter);
        });
    }

    if (!shot.isEmpty()) {
        // Fires after the menu (400 ms) and the drag (300 ms) have had time to appear. The picture
        // is taken before cancelAll, so the waiting jobs are still shown at work; the cancel then
        // lets their loops end before the program quits.
        QTimer::singleShot(1200, &app, [&] {
            window.grab().save(shot);
            queue.cancelAll();
            app.quit();
        });
    }
    const int rc = app.exec();
    return rc;
}
