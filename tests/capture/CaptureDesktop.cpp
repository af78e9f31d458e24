#include "CaptureDesktop.h"

#include "Engine/capture/CaptureBackend.h"
#include "TestSupport.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPalette>
#include <QThread>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

QString g_failure = QStringLiteral("not started");
QString g_pulse;
QString g_dir;
std::vector<pid_t> g_children;

pid_t spawn(const QStringList& command, int keepFd = -1, const char* log = nullptr)
{
    std::vector<QByteArray> store;
    for (const QString& a : command)
        store.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray logPath = log ? QFile::encodeName(g_dir + '/' + log) : QByteArray("/dev/null");
    posix_spawn_file_actions_addopen(&actions, 1, logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    (void)keepFd; // inherited: opened without close-on-exec
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool runQuiet(const QStringList& command)
{
    const pid_t pid = spawn(command);
    if (pid < 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool waitFor(const std::function<bool()>& ready, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (ready())
            return true;
        QThread::msleep(50);
    }
    return ready();
}

void endChild(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    QElapsedTimer t;
    t.start();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (t.elapsed() > 3000) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        QThread::msleep(20);
    }
}

bool start()
{
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray pattern = base + "/tarvel-desktop-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return g_failure = QStringLiteral("no temporary folder"), false;
    g_dir = QString::fromLocal8Bit(pattern);

    // Xvfb picks a free display number and writes it to the pipe.
    int fds[2];
    if (::pipe(fds) != 0)
        return g_failure = QStringLiteral("no pipe"), false;
    const pid_t xvfb = spawn({"Xvfb", "-displayfd", QString::number(fds[1]), "-screen", "0", "1280x800x24", "-nolisten",
                              "tcp", "-noreset", "+extension", "Composite", "+extension", "RANDR"},
                             fds[1], "xvfb.log");
    ::close(fds[1]);
    if (xvfb < 0) {
        ::close(fds[0]);
        return g_failure = QStringLiteral("Xvfb is not installed"), false;
    }
    g_children.push_back(xvfb);
    QByteArray number;
    pollfd p {fds[0], POLLIN, 0};
    while (::poll(&p, 1, 15000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.isEmpty())
        return g_failure = QStringLiteral("Xvfb didn't start"), false;
    qputenv("DISPLAY", ":" + number);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");

    const pid_t wm = spawn({"openbox", "--sm-disable"}, -1, "openbox.log");
    if (wm < 0)
        return g_failure = QStringLiteral("openbox is not installed"), false;
    g_children.push_back(wm);
    if (!waitFor([] { return runQuiet({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}); }, 15000))
        return g_failure = QStringLiteral("openbox didn't start"), false;

    // PulseAudio, private to this run: its socket in our folder, no autospawned daemons.
    const QString run = g_dir + "/pulse";
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    g_pulse = "unix:" + run + "/native";
    qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
    qputenv("PULSE_RUNTIME_PATH", run.toLocal8Bit());
    qputenv("PULSE_STATE_PATH", run.toLocal8Bit());
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", g_dir.toLocal8Bit());
    const pid_t pulse = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                               "--use-pid-file=no", "--system=false", "-L",
                               "module-native-protocol-unix auth-anonymous=1 socket=" + run + "/native", "-L",
                               "module-null-sink sink_name=" + CaptureDesktop::sinkName, "-L",
                               "module-sine-source source_name=tarvel_mic rate=48000 frequency=880"},
                              -1, "pulseaudio.log");
    qputenv("HOME", home);
    if (pulse < 0)
        return g_failure = QStringLiteral("pulseaudio is not installed"), false;
    g_children.push_back(pulse);
    qputenv("PULSE_SERVER", g_pulse.toLocal8Bit());
    if (!waitFor([] { return runQuiet({"pactl", "set-default-source", "tarvel_mic"}); }, 15000))
        return g_failure = QStringLiteral("pulseaudio didn't start"), false;
    runQuiet({"pactl", "set-default-sink", CaptureDesktop::sinkName});
    g_failure.clear();
    return true;
}

void stop()
{
    for (auto it = g_children.rbegin(); it != g_children.rend(); ++it)
        endChild(*it);
    g_children.clear();
    if (!g_dir.isEmpty())
        QDir(g_dir).removeRecursively();
}

// A helper process of this same program that shows one plain window, then waits.
int runWindowHelper(const QByteArray& spec)
{
    const QList<QByteArray> parts = spec.split(';');
    if (parts.size() != 6)
        return 2;
    int argc = 1;
    char name[] = "window-helper";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(parts[0]));
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(QString::fromLatin1(parts[1])));
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    window.setGeometry(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt());
    window.show();
    return app.exec();
}

struct Starter {
    Starter()
    {
        if (const QByteArray helper = qgetenv("TARVEL_CAPTURE_WINDOW"); !helper.isEmpty())
            std::_Exit(runWindowHelper(helper));
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests"))
            return;
        start();
    }
    ~Starter() { stop(); }
} g_starter;

} // namespace

namespace CaptureDesktop {

bool ready()
{
    return g_failure.isEmpty();
}

QString failure()
{
    return g_failure;
}

QString pulseServer()
{
    return g_pulse;
}

Window::~Window()
{
    endChild(pid_t(pid));
}

std::unique_ptr<Window> openWindow(const QString& title, const QColor& colour, const QRect& rect)
{
    auto window = std::make_unique<Window>();
    const QByteArray spec = title.toUtf8() + ';' + colour.name().toLatin1() + ';' + QByteArray::number(rect.x()) + ';'
        + QByteArray::number(rect.y()) + ';' + QByteArray::number(rect.width()) + ';' + QByteArray::number(rect.height());
    qputenv("TARVEL_CAPTURE_WINDOW", spec);
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    window->pid = n > 0 ? spawn({QString::fromLocal8Bit(path, int(n))}, -1, "window.log") : -1;
    qunsetenv("TARVEL_CAPTURE_WINDOW");
    // Listed by the window manager and drawn.
    TestSupport::waitUntil([&] {
        for (const CaptureWindow& w : CaptureBackend::current().windows())
            if (w.title == title) {
                window->id = w.windowID;
                return true;
            }
        return false;
    }, 20000);
    QElapsedTimer settle;
    settle.start();
    TestSupport::waitUntil([&] { return settle.elapsed() > 400; }, 2000);
    return window;
}

Tone::~Tone()
{
    endChild(pid_t(pid));
}

std::unique_ptr<Tone> playTone(int frequency, double seconds)
{
    auto tone = std::make_unique<Tone>();
    tone->pid = spawn({TestSupport::systemFFmpeg(), "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-f", "lavfi",
                       "-i", QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=48000").arg(frequency).arg(seconds),
                       "-f", "pulse", "-device", sinkName, "tarvel-test-tone"},
                      -1, "tone.log");
    return tone;
}

} // namespace CaptureDesktop
