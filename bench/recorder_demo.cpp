// Drives the Screen Recorder for bench/recorder.sh (run by hand, not a test).
//   recorder_demo mover
//       a full-screen window whose bars and counter move every 1/30 s, with the system clock
//       drawn as a code at its top-left corner, until killed;
//   recorder_demo record <seconds> <output-folder> [fps]
//       records the whole first screen with the computer's sound for <seconds> once the
//       recorder says it is recording, then stops; prints "<file> <clock> <stopping> <stop>":
//       the time the recorder's clock shows at the stop, the seconds from the stop until the
//       file is saved, and the system clock at the stop (seconds since the epoch).
// Needs an X display (and a PulseAudio server for the sound).
#include "BenchSupport.h"

#include "Engine/capture/ScreenRecorder.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class Mover : public QWidget {
public:
    Mover()
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_tick;
            update();
        });
        m_timer.start(1000 / 30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(24, 28, 36));
        const int w = width(), h = height();
        for (int i = 0; i < 6; ++i) {
            const int x = (m_tick * (7 + 3 * i) + i * 211) % (w + 200) - 200;
            p.fillRect(QRect(x, i * h / 6, 200, h / 6 - 8), QColor::fromHsv((i * 60 + m_tick) % 360, 180, 230));
        }
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(h / 8);
        p.setFont(font);
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_tick));
        // The system clock at the top-left corner, for the bench to read from the recordings:
        // milliseconds since the epoch modulo 65536 in 16 squares (white for a one), then a
        // parity square.
        const quint32 now = quint32(QDateTime::currentMSecsSinceEpoch() & 0xffff);
        int ones = 0;
        for (int i = 0; i < 17; ++i) {
            const bool on = i < 16 ? bool(now & (1u << (15 - i))) : bool(ones % 2);
            ones += i < 16 && on;
            p.fillRect(i * 16, 0, 16, 16, on ? Qt::white : Qt::black);
        }
    }

private:
    QTimer m_timer;
    int m_tick = 0;
};

int record(double seconds, const QString& folder, int fps)
{
    SettingsStore::shared().setValue(QStringLiteral("outputDirectory"), folder);
    ScreenRecorder& recorder = ScreenRecorder::shared();
    RecordingOptions options;
    options.source = RecordingOptions::Source::display(0);
    options.countdown = 0;
    options.hideApp = false;
    options.microphone = false;
    options.systemAudio = true;
    options.fps = fps;
    recorder.refreshSources();
    recorder.start(options);
    const auto waitFor = [&](ScreenRecorder::State::Kind kind, int ms) {
        return BenchSupport::waitUntil([&] { return recorder.state().kind == kind; }, ms);
    };
    if (!waitFor(ScreenRecorder::State::Kind::recording, 60000)) {
        std::fprintf(stderr, "no recording: %s\n", qPrintable(recorder.errorMessage()));
        return 1;
    }
    // Stopped when the recorder's clock (from the file's first picture) shows the time.
    BenchSupport::waitUntil([&] { return recorder.elapsed() >= seconds; }, int(seconds * 1000) + 60000);
    QElapsedTimer stopping;
    stopping.start();
    const qint64 stoppedAt = QDateTime::currentMSecsSinceEpoch();
    recorder.stop();
    const double ran = recorder.elapsed();
    if (!waitFor(ScreenRecorder::State::Kind::idle, 300000) || recorder.recordings().isEmpty()) {
        std::fprintf(stderr, "not saved: %s\n", qPrintable(recorder.errorMessage()));
        return 1;
    }
    std::printf("%s %.3f %.3f %.3f\n", qPrintable(recorder.recordings().first()), ran, double(stopping.elapsed()) / 1000,
                double(stoppedAt) / 1000);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BenchSupport::useBuildHelpers();
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("mover")) {
        Mover mover;
        mover.setGeometry(QGuiApplication::primaryScreen()->geometry());
        mover.show();
        return app.exec();
    }
    if (args.value(0) == QLatin1String("record") && args.size() >= 3)
        return record(args[1].toDouble(), args[2], args.size() > 3 ? args[3].toInt() : 30);
    std::fprintf(stderr, "usage: recorder_demo mover | record <seconds> <output-folder> [fps]\n");
    return 2;
}
