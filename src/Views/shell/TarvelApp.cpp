#include "Views/shell/TarvelApp.h"

#include "Engine/capture/ScreenRecorder.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/PartialFile.h"
#include "Engine/core/ScratchFolder.h"
#include "Engine/ffmpeg/EncoderSupport.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/SingleInstance.h"
#include "Engine/core/Updates.h"
#include "Views/shell/AppResources.h"
#include "Views/shell/MainWindow.h"
#include "Views/theme/AppStyle.h"
#include "Views/theme/Studio.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

TarvelApp::TarvelApp(SettingsStore& settings, QObject* parent)
    : QObject(parent),
      m_settings(settings)
{ }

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
    // Scratch files (command files, join lists, rendered marks) of runs that are gone.
    QThreadPool::globalInstance()->start([] { ScratchFolder::removeAbandoned(); });
    // Recordings are the exception: one that a crash cut off plays up to the cut, so it is kept.
    ScreenRecorder::shared().recoverUnfinished();
    Updates::shared();
}

void TarvelApp::reopen()
{
    const QList<MainWindow*> list = windows();
    auto* window = qobject_cast<MainWindow*>(QApplication::activeWindow());
    if (!window && !list.isEmpty())
        window = list.constLast();
    if (!window)
        window = newWindow();
    if (ScreenRecorder::shared().state().kind != ScreenRecorder::State::Kind::idle)
        window->selectTool(Tool::recorder);
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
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

namespace {
// The style the desktop gave the app, before any appearance of ours replaced it.
QString& desktopStyle()
{
    static QString name;
    return name;
}
} // namespace

void TarvelApp::applyAppearance(bool dark)
{
    if (desktopStyle().isEmpty() && QApplication::style())
        desktopStyle() = AppStyle::baseName();
    AppStyle::use(QStringLiteral("Fusion"));
    QApplication::setPalette(Studio::applicationPalette(dark));
}

void TarvelApp::applyDesktopScheme(DesktopAppearance::Scheme scheme)
{
    switch (scheme) {
    case DesktopAppearance::Scheme::dark:
        applyAppearance(true);
        break;
    case DesktopAppearance::Scheme::light:
        applyAppearance(false);
        break;
    case DesktopAppearance::Scheme::noPreference:
        // Nothing of ours applied yet: the desktop's look is already there.
        if (desktopStyle().isEmpty())
            break;
        if (AppStyle::baseName().compare(desktopStyle(), Qt::CaseInsensitive) != 0)
            AppStyle::use(desktopStyle());
        // A palette that sets no colour of its own: the style's and the desktop's again.
        QApplication::setPalette(QPalette());
        break;
    }
}

DesktopAppearance* TarvelApp::setUpAppearance(const QStringList& arguments, const std::optional<QDBusConnection>& bus,
                                              QObject* owner)
{
    if (const auto dark = requestedDarkAppearance(arguments)) {
        applyAppearance(*dark);
        return nullptr;
    }
    if (!bus)
        return nullptr;
    auto* desktop = new DesktopAppearance(*bus, owner);
    QObject::connect(desktop, &DesktopAppearance::schemeChanged, desktop, &TarvelApp::applyDesktopScheme);
    desktop->start();
    return desktop;
}

namespace {
// Calls back once, from the event loop, just after the first paint of the watched window.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* watched, std::function<void()> then)
        : QObject(watched),
          m_then(std::move(then))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_then) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, std::exchange(m_then, {}));
        }
        return false;
    }

private:
    std::function<void()> m_then;
};
} // namespace

int TarvelApp::main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    // Before anything else: a launch that hands over to the running Tarvel ends here.
    SingleInstance instance;
    switch (instance.claim(SingleInstance::sessionFolder())) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::unanswered:
        std::fprintf(stderr, "Tarvel is already running, but it isn't answering.\n");
        return 1;
    case SingleInstance::Role::first:
    case SingleInstance::Role::alone:
        break;
    }
    QApplication::setApplicationName(QStringLiteral("Tarvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvel"));
    QApplication::setDesktopFileName(QStringLiteral("tarvel"));
    QApplication application(argc, argv);
    AppResources::ensureLoaded();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tarvel.svg")));
    const QStringList arguments = QApplication::arguments();
    const QString desktop = QApplication::style()->name();
    if (desktop.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0)
        AppStyle::use(QStringLiteral("Fusion")); // no desktop style to follow
    else
        AppStyle::use(desktop); // when it can't be made again, the desktop's stays as it is
    // Without a session bus to join, asking for one would start a bus daemon first, and
    // even a connection that goes nowhere starts QtDBus's thread.
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    const bool hasBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
        || (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") && QFileInfo::exists(runtimeBus));
    setUpAppearance(arguments, hasBus ? std::optional(QDBusConnection::sessionBus()) : std::nullopt, &application);

    // Qt's raster engine hands every large blend to the global pool, in slices, and the pool
    // would start a thread per core for the first paint's panels and dividers: more work than
    // the slices save. One thread serves the first paint; the pool gets its size back with
    // the launch's chores.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int poolThreads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);

    TarvelApp app(SettingsStore::shared());
    QObject::connect(&instance, &SingleInstance::reopenRequested, &app, &TarvelApp::reopen);
    instance.listen();
    MainWindow* first = app.newWindow();
    // The launch's chores (cleaning up after earlier runs, the encoder list) wait until the
    // window is on screen rather than compete with its first paint. A window that is never
    // painted starts them anyway.
    auto launched = std::make_shared<bool>(false);
    const auto finish = [&app, launched, pool, poolThreads] {
        if (!std::exchange(*launched, true)) {
            pool->setMaxThreadCount(poolThreads);
            app.finishLaunching();
        }
    };
    new AfterFirstPaint(first, finish);
    QTimer::singleShot(2000, &app, finish);
    if (arguments.contains(QStringLiteral("--benchmark-startup"))) {
        // Prints the time to the first paint, then quits (installed last, it sees the paint first).
        new AfterFirstPaint(first, [clock] {
            std::printf("first-paint-epoch-ms %lld\nfirst-paint-in-process-ms %lld\nfirst-paint-threads %lld\n",
                        static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                        static_cast<long long>(clock.elapsed()),
                        static_cast<long long>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
            std::fflush(stdout);
            // After the launch's chores, which were started by the same paint.
            QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
        });
    }
    return application.exec();
}
