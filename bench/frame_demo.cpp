// Whole-window demo shots of the real main window at work: the Trim screen with a clip
// loaded (filmstrip, paused first frame), the Audio Editor with a tone (waveform),
// Thumbnails on a single frame at 5 s and Watermark, each at the top and scrolled to its
// end, while the shared queue runs one job and holds another.
// Usage: frame_demo <out-dir> <dark|light>   (run on an X display, e.g. Xvfb; ffmpeg on PATH)
// Set TARVEL_SETTINGS_FILE to a scratch file so the demo leaves the user's settings alone.
#include "BenchSupport.h"
#include "Engine/core/Job.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/screens/audio/AudioEditorView.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/shell/MainWindow.h"
#include "Views/toolkit/SectionSource.h"
#include "Views/shell/TarvelApp.h"
#include "Views/screens/video/ThumbnailsView.h"
#include "Views/screens/video/TrimView.h"
#include "Views/screens/video/WatermarkView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <thread>

namespace {

using BenchSupport::settle;

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        settle(50);
    return done();
}

void shoot(const QString& path, QWidget* window)
{
    settle(600);
    BenchSupport::grabFromScreen(window, path);
    QTextStream(stdout) << path << '\n';
}

// The screen as loaded, then scrolled to its end to show the controls below the preview.
void shootBothEnds(const QString& path, MainWindow* window)
{
    shoot(path + ".png", window);
    QScrollBar* bar = window->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    shoot(path + "-end.png", window);
    bar->setValue(0);
}

// Generated media, made once per output folder.
QString media(const QString& dir, const QString& name, const QStringList& args)
{
    const QString path = dir + "/" + name;
    if (QFile::exists(path))
        return path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args + QStringList{path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed for %s", qPrintable(name));
    return path;
}

// A job that only reports progress: it climbs to `stopAt` and then waits there until the
// queue is cancelled, so the shot catches it mid-run.
JobPtr fakeJob(const QString& title, const QString& input, double stopAt)
{
    return std::make_shared<Job>(title, QString(), QStringList{input},
        [stopAt](const ProgressCallback& progress, std::stop_token stop) {
            for (int i = 0; !stop.stop_requested(); ++i) {
                progress(std::min(i / 100.0, stopAt));
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BenchSupport::useBuildHelpers();
    if (argc < 3) {
        QTextStream(stderr) << "usage: frame_demo <out-dir> <dark|light>\n";
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const bool dark = QString::fromLatin1(argv[2]) == QLatin1String("dark");
    const QString tag = dark ? "dark" : "light";
    TarvelApp::applyAppearance(dark);

    const QString clip = media(dir, "Harbour walk.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=8", "-f", "lavfi", "-i",
         "sine=frequency=330:duration=8:sample_rate=48000", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-shortest"});
    // A tone that swells and fades, so the waveform has a shape.
    const QString tone = media(dir, "Interview take 3.wav",
        {"-f", "lavfi", "-i", "sine=frequency=220:duration=8:sample_rate=48000", "-af",
         "volume='0.2+0.8*abs(sin(t*0.9))':eval=frame,afade=t=in:d=1,afade=t=out:st=6.5:d=1.5"});

    TarvelApp app(SettingsStore::shared());
    MainWindow* window = app.newWindow();
    window->move(0, 0);
    settle(300);

    app.queue().append({fakeJob("Holiday edit.mov \u2192 MP4 (H.264)", clip, 0.42),
                        fakeJob("Harbour walk.mp4 \u2192 WebM (VP9)", clip, 1.0)});
    app.queue().start();

    window->selectTool(Tool::trim);
    auto* trim = qobject_cast<TrimView*>(window->screen());
    trim->fileList()->setFiles({clip});
    if (!waitFor([trim] { return trim->source()->isReady(); }, 15000))
        QTextStream(stderr) << "trim: the trimmer did not get ready\n";
    settle(1500); // filmstrip frames arrive in the background
    shootBothEnds(dir + "/" + tag + "-trim", window);

    window->selectTool(Tool::audioEditor);
    auto* editor = qobject_cast<AudioEditorView*>(window->screen());
    editor->fileList()->setFiles({tone});
    if (!waitFor([editor] { return editor->source()->isReady(); }, 15000))
        QTextStream(stderr) << "audio editor: the trimmer did not get ready\n";
    settle(1500);
    shootBothEnds(dir + "/" + tag + "-audio-editor", window);

    // The two screens with a segmented type picker.
    window->selectTool(Tool::thumbnails);
    auto* thumbs = qobject_cast<ThumbnailsView*>(window->screen());
    thumbs->modeButton(ThumbnailsView::Mode::frame)->click();
    thumbs->fileList()->setFiles({clip});
    waitFor([thumbs] { return thumbs->source()->isReady(); }, 15000);
    settle(1000);
    shootBothEnds(dir + "/" + tag + "-thumbnails", window);
    thumbs->modeButton(ThumbnailsView::Mode::sheet)->click();

    window->selectTool(Tool::watermark);
    auto* watermark = qobject_cast<WatermarkView*>(window->screen());
    watermark->fileList()->setFiles({clip});
    shootBothEnds(dir + "/" + tag + "-watermark", window);

    app.queue().cancelAll();
    settle(300);
    window->close();
    settle(200);
    return 0;
}
