#pragma once
// Small pieces the hand-run demo and benchmark programs share.
#include "Engine/preview/LivePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace BenchSupport {

// A live player that can't play anything: every file goes the ffmpeg way.
class NoLivePlayer final : public LivePlayer {
public:
    void open(const QString& path) override
    {
        QTimer::singleShot(0, this, [this, path] { emit opened(path, Info{}); });
    }
    void clear() override {}
    void play() override {}
    void pause() override {}
    void seek(double) override {}
    double position() const override { return 0; }
    bool isRunning() const override { return false; }
    void setVideoSink(QVideoSink*) override {}
};

// Demo programs live in build/bench, with no Helpers folder beside them: point the app at
// the build's bin/Helpers (unless the caller chose one), so ffmpeg is found and no
// "FFmpeg not found" banner shows in the shots. Call after the application is created.
inline void useBuildHelpers()
{
    if (!qEnvironmentVariableIsEmpty("TARVEL_HELPERS_DIR"))
        return;
    const QString helpers = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Helpers"));
    if (QDir(helpers).exists())
        qputenv("TARVEL_HELPERS_DIR", QFile::encodeName(helpers));
}

// Runs the event loop for this long.
inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Saves the window as the screen shows it, frame included (needs an X display).
inline void grabFromScreen(QWidget* window, const QString& path)
{
    const QRect r = window->frameGeometry();
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path);
}

} // namespace BenchSupport
