#pragma once
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

// A private Wayland desktop for the capture tests: a headless sway with one output, its own
// session bus with the screen-cast and screenshot portals (answering without prompts),
// PipeWire with WirePlumber, and a PulseAudio server with a null sink and an 880 Hz sine
// source. Started before the QApplication (which stays on the offscreen platform) and ended
// with the test program; see WaylandDesktop.cpp for what each piece is for.
namespace WaylandDesktop {

// Whether the desktop came up (tests skip with the reason when it didn't).
bool ready();
QString failure();
// The PulseAudio server's address, as PULSE_SERVER takes it.
QString pulseServer();
// The null sink the computer's sound goes to.
inline const QString sinkName = QStringLiteral("tarvel_null");
// The only output and its mode.
inline const QString outputName = QStringLiteral("HEADLESS-1");
QSize outputSize();
// XDG_RUNTIME_DIR of every piece (wayland socket, pipewire-0, the bus).
QString runtimeDir();
// How many times the portal asked the stand-in for its Access dialog (always answered "allow").
int accessDialogs();

// The whole output as the compositor shows it now (grim); null when grim fails.
QImage grabOutput();

// xdg-desktop-portal-wlr writes every portal screenshot to the same file, /tmp/out.png (not
// under TMPDIR): a test that takes one holds this until it has read the file, since test
// programs run side by side.
class ScreenshotLock {
public:
    ScreenshotLock();
    ~ScreenshotLock();
    ScreenshotLock(const ScreenshotLock&) = delete;
    ScreenshotLock& operator=(const ScreenshotLock&) = delete;

private:
    int m_fd = -1;
};

// Whether the user turns down the portal's screen chooser (otherwise the first output is
// picked). A remembered grant skips the chooser.
void refusePicks(bool refuse);

// What the user picks when the portal lets them pick an area (xdpw asks slurp): a
// rectangle as slurp prints it, "100,80 300x200"; empty backs out as Escape does.
void answerAreaPicks(const QString& geometry);

// A window of another process in a plain colour, full screen on the output, with the system
// clock drawn at the output's top-left corner when asked (ClockStrip); returned once the
// output shows it, ended with the handle.
struct Window {
    qint64 pid = 0;
    bool shown = false;
    ~Window();
};
std::unique_ptr<Window> openWindow(const QColor& colour, bool clock = false);

} // namespace WaylandDesktop
