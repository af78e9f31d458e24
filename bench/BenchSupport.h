#pragma once
// Small pieces the hand-run demo and benchmark programs share.
#include "Engine/preview/LivePlayer.h"
#include "Views/theme/Studio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <optional>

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
    void setShowsVideo(bool) override { }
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

// A window filled with the app's canvas colour, for screens shown on their own.
class Canvas : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Studio::canvas());
    }
};

// Sends a left-button mouse event to `w` at `at`, as a user's hand would.
inline void mouse(QWidget* w, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Runs the event loop until `done()` or for `ms`, deleting what was let go with deleteLater
// (which processEvents alone leaves for a loop that never runs here). The loop sleeps between
// events, woken every 5 ms to look: processEvents with a time limit never waits, so it would
// spin, and a demo's CPU time may be counted as the app's.
template <typename Done>
bool waitUntil(const Done& done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(5);
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Runs the event loop for this long.
inline void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

// Saves the window as the screen shows it, frame included (needs an X display).
inline void grabFromScreen(QWidget* window, const QString& path)
{
    const QRect r = window->frameGeometry();
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path);
}

// "<out-dir> <dark|light> <more...>", the arguments of the screenshot demos: the folder
// (created), the appearance and the rest; none when fewer than `rest` further arguments.
struct ShotArguments {
    QString dir;
    bool dark = false;
    QStringList rest;
};
inline std::optional<ShotArguments> shotArguments(int argc, char** argv, int rest)
{
    if (argc < 3 + rest)
        return std::nullopt;
    ShotArguments a {QString::fromLocal8Bit(argv[1]), QString::fromLatin1(argv[2]) == QLatin1String("dark"), {}};
    for (int i = 3; i < argc; ++i)
        a.rest << QString::fromLocal8Bit(argv[i]);
    QDir().mkpath(a.dir);
    return a;
}

// Lets the window settle, then saves it as <dir>/<name>.png.
inline void shoot(const QString& dir, const QString& name, QWidget* window)
{
    settle(400);
    grabFromScreen(window, dir + "/" + name + ".png");
}

} // namespace BenchSupport
