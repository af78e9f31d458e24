/*
 * Gives the capture tests a private desktop: an Xvfb display, the openbox window manager and a
 * PulseAudio server, all logging to one temporary folder. A static object starts them before main
 * and ends them at exit, and ready and failure tell how that went. The same program also serves as
 * its own helper: with one of two environment variables set it shows a window or records the
 * screen and exits without running tests. The CaptureDesktop functions paint the root window, open
 * such helpers and play tones; the objects they return undo this when destroyed.
 */
#include "CaptureDesktop.h"

#include "ClockStrip.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/ScreenRecorder.h"
#include "Engine/core/AppSettings.h"
// The recorder helper runs from a static initialiser: the shared keys it reads are
// initialised before it only when their headers come first in this file.
#include "Engine/core/GlobalKeys.h"
#include "Engine/core/PartialFile.h"
#include "DesktopProcesses.h"
#include "TestSupport.h"

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPalette>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace DesktopProcesses;

#ifdef TARVEL_CAPTURE_TWO_SCREENS
// The right monitor sits 128 px lower, so the two don't fill the rectangle around them: 2304 by
// 896, with strips above the right one and below the left one that belong to no monitor.
const QList<CaptureDesktop::Monitor> g_monitors = {{"LEFT", QRect(0, 0, 1280, 800)}, {"RIGHT", QRect(1280, 128, 1024, 768)}};
#else
const QList<CaptureDesktop::Monitor> g_monitors = {{"screen", QRect(0, 0, 1280, 800)}};
#endif

// Smallest rectangle around the monitors. It starts out null, and uniting a null QRect with
// another gives the other one.
QRect desktopRect()
{
    QRect all;
    for (const CaptureDesktop::Monitor& m : g_monitors)
        all |= m.frame;
    return all;
}

// Lays the monitors out on the one screen Xvfb has, the named one the main one.
bool layOutMonitors(const QString& primary)
{
    // The single screen stays as Xvfb made it, so setPrimary changes nothing in that build.
    if (g_monitors.size() < 2)
        return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    // Laid out anew: a monitor can't take an output another one holds, even its namesake.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // On the first run these monitors don't exist yet and the server answers with errors. Xlib's
    // default handler would end the process, so they are ignored for this step.
    for (const CaptureDesktop::Monitor& m : g_monitors)
        XRRDeleteMonitor(display, root, XInternAtom(display, m.name.toLatin1().constData(), False));
    // Errors arrive later than the calls that cause them, so the queue is flushed while the
    // lenient handler is still in place.
    XSync(display, False);
    XSetErrorHandler(previous);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    bool first = true;
    for (const CaptureDesktop::Monitor& m : g_monitors) {
        // The first monitor takes Xvfb's one output, so the output adds no monitor of its own.
        const int outputs = first && resources && resources->noutput > 0 ? 1 : 0;
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, outputs);
        monitor->name = XInternAtom(display, m.name.toLatin1().constData(), False);
        monitor->primary = m.name == primary;
        monitor->automatic = False;
        monitor->x = m.frame.x();
        monitor->y = m.frame.y();
        monitor->width = m.frame.width();
        monitor->height = m.frame.height();
        // Millimetres: pixels / 96 * 25.4 in whole numbers, so 1280 px become 338 mm.
        monitor->mwidth = m.frame.width() * 254 / 960; // 96 dpi
        monitor->mheight = m.frame.height() * 254 / 960;
        if (outputs)
            monitor->outputs[0] = resources->outputs[0];
        XRRSetMonitor(display, root, monitor);
        XRRFreeMonitors(monitor);
        first = false;
    }
    if (resources)
        XRRFreeScreenResources(resources);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// Empty means ready. It starts with a text, so a run in which start was skipped doesn't count as
// ready either.
QString g_failure = QStringLiteral("not started");
QString g_pulse;
QString g_dir;
// In the order they were started; stop goes through them backwards.
std::vector<pid_t> g_children;

// A daemon's log in our folder.
QString logFile(const char* name)
{
    return g_dir + '/' + QLatin1String(name);
}

// Brings up the display, window manager and sound server in turn, as each step needs the ones
// before it. On failure it stores the reason in g_failure and returns false; processes already
// started stay in g_children for stop to end.
bool start()
{
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray pattern = base + "/tarvel-desktop-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the array's own writable bytes, and the
    // folder's name is read from there afterwards.
    if (!mkdtemp(pattern.data()))
        return g_failure = QStringLiteral("no temporary folder"), false;
    g_dir = QString::fromLocal8Bit(pattern);

    // Xvfb picks a free display number and writes it to the pipe.
    int fds[2];
    if (::pipe(fds) != 0)
        return g_failure = QStringLiteral("no pipe"), false;
    const QRect desktop = desktopRect();
    // QRect's right and bottom are the last pixels inside, hence the + 1: two monitors give
    // 2304x896x24.
    const QString screen = QStringLiteral("%1x%2x24").arg(desktop.right() + 1).arg(desktop.bottom() + 1);
    // With -noreset the server keeps its state when the last client leaves; otherwise the layout
    // would be lost as soon as layOutMonitors closes its connection.
    const pid_t xvfb = spawn({"Xvfb", "-displayfd", QString::number(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                              "-noreset", "+extension", "Composite", "+extension", "RANDR"},
                             logFile("xvfb.log")); // inherits the pipe
    ::close(fds[1]);
    // The write end was closed just before, so this process holds no copy of it and the read below
    // sees the end of the pipe if Xvfb dies.
    if (xvfb < 0) {
        ::close(fds[0]);
        return g_failure = QStringLiteral("Xvfb is not installed"), false;
    }
    g_children.push_back(xvfb);
    QByteArray number;
    pollfd p {fds[0], POLLIN, 0};
    // Waits up to 15 seconds for each byte and stops at the line's end, so "99\n" leaves 99 and
    // DISPLAY becomes :99.
    while (::poll(&p, 1, 15000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.isEmpty())
        return g_failure = QStringLiteral("Xvfb didn't start"), false;
    // Set before a QApplication exists and before the other processes start, since these inherit
    // the environment. The Wayland variable is cleared so nothing reaches the user's own session.
    qputenv("DISPLAY", ":" + number);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");
    if (!layOutMonitors(g_monitors.first().name))
        return g_failure = QStringLiteral("the monitors couldn't be laid out"), false;

    const pid_t wm = spawn({"openbox", "--sm-disable"}, logFile("openbox.log"));
    if (wm < 0)
        return g_failure = QStringLiteral("openbox is not installed"), false;
    g_children.push_back(wm);
    // A window manager sets this property on the root window once it is running, and xprop prints
    // "window id" just when the property is there.
    if (!waitFor([] { return runQuiet({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}) == 0; },
                 15000, wm))
        return g_failure = QStringLiteral("openbox didn't start"), false;

    // PulseAudio, private to this run: its socket in our folder, no autospawned daemons.
    const QString run = g_dir + "/pulse";
    qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
    const pid_t pulse = startPulseAudio(run, CaptureDesktop::sinkName, logFile("pulseaudio.log"), {"HOME=" + g_dir},
                                        &g_failure);
    if (pulse < 0)
        return false;
    g_children.push_back(pulse);
    g_pulse = qEnvironmentVariable("PULSE_SERVER");
    // Cleared last, so ready stays false until each step has worked.
    g_failure.clear();
    return true;
}

// Newest first, so the sound server and window manager go before the display they may still be
// using. Works after a start that stopped halfway, too.
void stop()
{
    for (auto it = g_children.rbegin(); it != g_children.rend(); ++it)
        end(*it);
    g_children.clear();
    // An empty path would mean the current folder to QDir, and that would be deleted instead.
    if (!g_dir.isEmpty())
        QDir(g_dir).removeRecursively();
}

// A helper process of this same program that shows one plain window, then waits.
int runWindowHelper(const QByteArray& spec)
{
    // Title, colour, x, y, width, height and "clock" or "plain". A semicolon in the title would
    // make more than seven parts, and the helper would end with code 2.
    const QList<QByteArray> parts = spec.split(';');
    if (parts.size() != 7)
        return 2;
    // The window goes where the test says in device pixels, whatever scale the test runs at.
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    int argc = 1;
    char name[] = "window-helper";
    char* argv[] = {name, nullptr};
    // Qt reads the scale variables when the application is made, so they are cleared before it. It
    // also keeps a reference to argc, so this must outlive it.
    QApplication app(argc, argv);
    ClockStrip::Widget window(QColor(QString::fromLatin1(parts[1])), parts[6] == "clock");
    window.setWindowTitle(QString::fromUtf8(parts[0]));
    window.setGeometry(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt());
    window.show();
    return app.exec();
}

// A helper process of this same program that records the screen as another Tarvel would.
int runRecorderHelper(const QByteArray& spec)
{
    // The path of the go file and the length in seconds. Progress is reported as lines on stdout:
    // "ready" with the output folder, "recording", then "saved" with the file or "failed" with the
    // reason.
    const QList<QByteArray> parts = spec.split(';');
    if (parts.size() != 2)
        return 2;
    const QString goFile = QString::fromLocal8Bit(parts[0]);
    const double seconds = parts[1].toDouble();
    int argc = 1;
    char name[] = "recorder-helper";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const auto say = [](const QString& line) {
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        // Stdout goes to a file here and would be buffered in blocks, so a test reading the log
        // meanwhile would see nothing without the flush.
        std::fflush(stdout);
    };
    ScreenRecorder& recorder = ScreenRecorder::shared();
    bool recorded = false;
    // Idle can mean two things, and recorded tells them apart: before a recording it is a failure
    // if there is an error message, afterwards it means the file is saved. The flag also keeps
    // repeated signals from starting the stop timer twice.
    QObject::connect(&recorder, &ScreenRecorder::changed, &app, [&] {
        const ScreenRecorder::State::Kind kind = recorder.state().kind;
        if (kind == ScreenRecorder::State::Kind::recording && !recorded) {
            recorded = true;
            say(QStringLiteral("recording"));
            // With 0 seconds no timer is set, and the recording runs until something else ends it.
            if (seconds > 0)
                QTimer::singleShot(int(seconds * 1000), &recorder, &ScreenRecorder::stop);
        } else if (kind == ScreenRecorder::State::Kind::idle && !recorder.errorMessage().isEmpty() && !recorded) {
            say(QStringLiteral("failed ") + recorder.errorMessage());
            app.exit(1);
        } else if (kind == ScreenRecorder::State::Kind::idle && recorded) {
            say(QStringLiteral("saved ") + recorder.currentFile());
            app.exit(0);
        }
    });
    QTimer go;
    go.setInterval(5);
    // The go file holds a start time in milliseconds since the epoch. Checking every 5 ms lets
    // several helpers begin at nearly the same moment, whatever time each took to load.
    QObject::connect(&go, &QTimer::timeout, &app, [&] {
        QFile file(goFile);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const qint64 at = file.readAll().trimmed().toLongLong();
        // An empty or unreadable number becomes 0 and counts as not there yet.
        if (at <= 0 || QDateTime::currentMSecsSinceEpoch() < at)
            return;
        go.stop();
        RecordingOptions options;
        options.countdown = 0;
        options.hideApp = false;
        options.systemAudio = false;
        recorder.start(options);
    });
    go.start();
    say(QStringLiteral("ready ") + AppSettings::outputDirectory());
    return app.exec();
}

// Runs before main, and so before the tests. The helper modes are checked first, so a helper
// doesn't start a desktop of its own but uses the one whose DISPLAY it inherited.
struct Starter {
    Starter()
    {
        // _Exit leaves at once, without running main or the destructors of static objects.
        if (const QByteArray helper = qgetenv("TARVEL_CAPTURE_WINDOW"); !helper.isEmpty())
            std::_Exit(runWindowHelper(helper));
        if (const QByteArray helper = qgetenv("TARVEL_CAPTURE_RECORDER"); !helper.isEmpty())
            std::_Exit(runRecorderHelper(helper));
        // Listing the tests needs no desktop, so it stays quick and works without Xvfb.
        if (!listingTests())
            start();
    }
    // g_starter is defined after the globals it uses, so they are built before it and destroyed
    // after it; stop can still read them here.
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

QList<Monitor> monitors()
{
    return g_monitors;
}

void setPrimary(const QString& name)
{
    layOutMonitors(name);
}

// Puts the position into the colour, so a captured pixel tells where it came from. Red and green
// are the low bytes of x and y, blue holds the next four bits of x below those of y. For (1300,
// 800), x = 5 * 256 + 20 and y = 3 * 256 + 32 give red 20, green 32 and blue 0x35. Unique up to
// 4095 in both directions.
QRgb patternAt(QPoint p)
{
    return qRgb(p.x() & 0xff, p.y() & 0xff, ((p.x() >> 8) & 0xf) | ((p.y() >> 8) & 0xf) << 4);
}

// Turns the root black again, over a connection of its own because paintBackground has closed the
// one it used.
Background::~Background()
{
    if (Display* display = XOpenDisplay(nullptr)) {
        const ::Window root = DefaultRootWindow(display);
        XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
        XClearWindow(display, root);
        XSync(display, False);
        XCloseDisplay(display);
    }
}

// Paints the root in one colour, or with the position code of patternAt when none is given. The
// caller must keep the returned object, since its destructor blackens the root; null means the
// display couldn't be opened.
std::unique_ptr<Background> paintBackground(std::optional<QColor> plain)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    const ::Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    if (plain) {
        // Drops the alpha byte. What is left serves directly as the pixel value, as the screen has
        // 24-bit colour.
        XSetWindowBackground(display, root, plain->rgb() & 0xffffff);
    } else {
        // Drawn once into a pixmap the root then shows wherever no window is.
        const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
        QImage code(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(code.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = patternAt(QPoint(x, y));
        }
        XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(code.bits()), width, height, 32, int(code.bytesPerLine()));
        const Pixmap pixmap = XCreatePixmap(display, root, width, height, DefaultDepth(display, screen));
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
        XFreeGC(display, gc);
        // XDestroyImage frees the data it points to, so the pointer is taken away first.
        image->data = nullptr; // the QImage's
        XDestroyImage(image);
        XSetWindowBackgroundPixmap(display, root, pixmap);
        XFreePixmap(display, pixmap); // the root keeps it
    }
    // A new background shows only where the window is redrawn, so the whole root is cleared once.
    XClearWindow(display, root);
    XSync(display, False);
    XCloseDisplay(display);
    return std::make_unique<Background>();
}

Window::~Window()
{
    end(pid_t(pid));
}

// Starts this program again as a window helper and waits until the window manager lists the title.
// Titles should differ, as the first match supplies the id. The object is returned even when no
// window appeared within 20 seconds, and then its id hasn't been set here.
std::unique_ptr<Window> openWindow(const QString& title, const QColor& colour, const QRect& rect, bool clock)
{
    auto window = std::make_unique<Window>();
    const QByteArray spec = title.toUtf8() + ';' + colour.name().toLatin1() + ';' + QByteArray::number(rect.x()) + ';'
        + QByteArray::number(rect.y()) + ';' + QByteArray::number(rect.width()) + ';' + QByteArray::number(rect.height())
        + ';' + (clock ? "clock" : "plain");
    qputenv("TARVEL_CAPTURE_WINDOW", spec);
    char path[4096] = {};
    // readlink adds no terminating zero, so the length it returns is what counts.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    window->pid = n > 0 ? spawn({QString::fromLocal8Bit(path, int(n))}, logFile("window.log")) : -1;
    // Removed right after the start, or the next copy of this program would turn into a window
    // helper as well.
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
    // Being listed doesn't mean being painted, so another 400 ms are allowed for the drawing.
    QElapsedTimer settle;
    settle.start();
    TestSupport::waitUntil([&] { return settle.elapsed() > 400; }, 2000);
    return window;
}

Tone::~Tone()
{
    end(pid_t(pid));
}

// Reads the whole log anew on each call, so a test can follow a running helper; it is empty while
// the file can't be opened.
QString Recorder::log() const
{
    QFile file(logPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

Recorder::~Recorder()
{
    end(pid_t(pid));
}

// Returns without waiting for the helper, whose "ready" line in the log tells when it is set up.
// It records once the go file holds a start time that has been reached. The path must contain no
// semicolon, since that separates it from the seconds.
std::unique_ptr<Recorder> startRecorder(const QString& goFile, double seconds)
{
    auto recorder = std::make_unique<Recorder>();
    recorder->logPath = TestSupport::freshDir("recorder") + "/recorder.log";
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    // Here the variable is passed for the child alone, so this process's own environment stays as
    // it is.
    recorder->pid = n > 0 ? spawn({QString::fromLocal8Bit(path, int(n))}, recorder->logPath,
                                  {"TARVEL_CAPTURE_RECORDER=" + goFile + ';' + QString::number(seconds)})
                          : -1;
    return recorder;
}

std::unique_ptr<Tone> playTone(int frequency, double seconds)
{
    auto tone = std::make_unique<Tone>();
    // Plays into the private sound server's sink. With -re the tone is produced at real speed, so
    // it lasts as long as it says; destroying the returned object ends it early.
    tone->pid = spawn({TestSupport::systemFFmpeg(), "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-f", "lavfi",
                       "-i", QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=48000").arg(frequency).arg(seconds),
                       "-f", "pulse", "-device", sinkName, "tarvel-test-tone"},
                      logFile("tone.log"));
    return tone;
}

} // namespace CaptureDesktop
