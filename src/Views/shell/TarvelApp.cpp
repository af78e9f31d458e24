#include "Views/shell/TarvelApp.h"

#include "Engine/capture/ScreenRecorder.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/PartialFile.h"
#include "Engine/ffmpeg/EncoderSupport.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/Updates.h"
#include "Views/shell/AppResources.h"
#include "Views/shell/MainWindow.h"
#include "Views/theme/Studio.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>

TarvelApp::TarvelApp(SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
}

TarvelApp::~TarvelApp()
{
    // Windows show the queue: they go before it does.
    for (MainWindow* window : windows())
        delete window;
}

JobQueue& TarvelApp::queue()
{
    if (!m_queue)
        m_queue = std::make_unique<JobQueue>();
    return *m_queue;
}

MainWindow* TarvelApp::newWindow()
{
    auto* window = new MainWindow(queue(), m_settings, this);
    m_windows.append(window);
    // Cascade from the window in front so the new one doesn't hide it exactly.
    if (QWidget* front = QApplication::activeWindow(); front && qobject_cast<MainWindow*>(front))
        window->move(front->pos() + QPoint(28, 28));
    window->show();
    // A new window comes to the front, the first one included.
    window->raise();
    window->activateWindow();
    return window;
}

QList<MainWindow*> TarvelApp::windows() const
{
    QList<MainWindow*> list;
    for (const auto& w : m_windows) {
        if (w)
            list.append(w);
    }
    return list;
}

void TarvelApp::finishLaunching()
{
    // The encoder list of the ffmpeg in use, read once; nothing is reported here.
    QThreadPool::globalInstance()->start([] { EncoderSupport::shared().refresh(); });
    // Partial files of jobs that a killed or crashed run left behind.
    QThreadPool::globalInstance()->start([] { PartialFile::removeAbandoned(AppSettings::outputDirectory()); });
    // Recordings are the exception: one that a crash cut off plays up to the cut, so it is kept.
    ScreenRecorder::shared().recoverUnfinished();
    Updates::shared();
}

std::optional<bool> TarvelApp::requestedDarkAppearance(const QStringList& arguments)
{
    QString value;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--appearance") && i + 1 < arguments.size())
            value = arguments[i + 1];
        else if (a.startsWith(QLatin1String("--appearance=")))
            value = a.mid(13);
    }
    if (value.isEmpty())
        value = qEnvironmentVariable("TARVEL_APPEARANCE");
    value = value.trimmed().toLower();
    if (value == QLatin1String("dark"))
        return true;
    if (value == QLatin1String("light"))
        return false;
    return std::nullopt;
}

void TarvelApp::applyAppearance(bool dark)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(Studio::applicationPalette(dark));
}

namespace {
// Prints the time to the first paint of the first window, then quits.
class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe(QElapsedTimer clock, QObject* parent)
        : QObject(parent), m_clock(clock) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            const qint64 inProcess = m_clock.elapsed();
            QTimer::singleShot(0, qApp, [inProcess] {
                std::printf("first-paint-epoch-ms %lld\nfirst-paint-in-process-ms %lld\n",
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), static_cast<long long>(inProcess));
                std::fflush(stdout);
                QApplication::exit(0);
            });
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
    bool m_seen = false;
};
} // namespace

int TarvelApp::main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication::setApplicationName(QStringLiteral("Tarvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvel"));
    QApplication::setDesktopFileName(QStringLiteral("tarvel"));
    QApplication application(argc, argv);
    AppResources::ensureLoaded();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tarvel.svg")));
    const QStringList arguments = QApplication::arguments();
    if (const auto dark = requestedDarkAppearance(arguments))
        applyAppearance(*dark);
    else if (QApplication::style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); // no desktop style to follow

    TarvelApp app(SettingsStore::shared());
    MainWindow* first = app.newWindow();
    if (arguments.contains(QStringLiteral("--benchmark-startup")))
        first->installEventFilter(new FirstPaintProbe(clock, &app));
    QTimer::singleShot(0, &app, [&app] { app.finishLaunching(); });
    return application.exec();
}
