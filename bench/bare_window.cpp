// The peer of bench/startup.sh: the least a Qt 6 widgets program does to show a window of
// Tarvel's size (1280 × 800), reporting its first paint the way `tarvel --benchmark-startup`
// does, then quitting. Links Qt Widgets alone.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QElapsedTimer clock)
        : m_clock(clock)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            const qint64 inProcess = m_clock.elapsed();
            QTimer::singleShot(0, qApp, [inProcess] {
                std::printf("first-paint-epoch-ms %lld\nfirst-paint-in-process-ms %lld\n",
                            static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), static_cast<long long>(inProcess));
                std::fflush(stdout);
                QApplication::exit(0);
            });
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
};
} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(1280, 800);
    FirstPaint probe(clock);
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}
