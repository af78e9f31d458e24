#pragma once
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class ScreenCastSession;

// One display as the windowing system reports it. Geometry is in the desktop's global
// pixel space (origin at the top-left of the whole desktop): device pixels, not the
// device-independent pixels Qt lays windows out in when it scales (QT_SCALE_FACTOR, a
// high-DPI screen).
struct CaptureDisplay {
    quint32 displayID = 0;
    QString name;  // the output's name, e.g. "HDMI-1"
    QRect frame;
    bool primary = false;
};

// One ordinary window of some application.
struct CaptureWindow {
    quint32 windowID = 0;
    QString title;
    QString applicationName; // empty when unknown
    qint64 processID = 0;    // 0 when unknown
    QRect frame;             // the client area, global pixels
    QRect outerFrame;        // with the window manager's frame (equal to frame when there is none)
    int layer = 0;           // 0 for normal windows; docks, desktops and menus are above 0
};

// The pointer's picture and where it is, for screenshots that include it.
struct CaptureCursor {
    QImage image;
    QPoint hotSpot;
    QPoint position; // global pixels
};

// What the capture tools need from the windowing system. One implementation per system:
// X11 (its own lists of displays and windows, x11grab) and Wayland (the desktop portal,
// whose own chooser picks what is captured); everything is called on the main thread.
class CaptureBackend {
public:
    enum class System { x11, wayland };

    virtual ~CaptureBackend() = default;

    // The backend of this session; a backend whose `available()` is false when none works.
    static CaptureBackend& current();
    // Tests: replace the backend (nullptr restores the session's).
    static void setCurrentForTesting(std::unique_ptr<CaptureBackend> backend);
    // The system a session with these environment values captures through: Wayland when
    // XDG_SESSION_TYPE says so, or says nothing and WAYLAND_DISPLAY is set. (An X11 grab on
    // a Wayland desktop sees only XWayland windows.)
    static System systemFor(const QString& sessionType, const QString& waylandDisplay);
    // An X11 backend with nothing to capture, whose `unavailableReason()` is `reason`: where
    // the capture module can't be loaded, and for tests of a session without a display.
    static std::unique_ptr<CaptureBackend> unavailable(QString reason);

    virtual System system() const = 0;

    // Whether the display server answers at all.
    virtual bool available() = 0;
    // Why not, as a sentence ending in a full stop (empty while available).
    virtual QString unavailableReason() = 0;
    virtual QList<CaptureDisplay> displays() = 0;
    // Windows of every application, front to back, as the window manager lists them.
    virtual QList<CaptureWindow> windows() = 0;
    // The display ffmpeg's screen grabber opens (":0", ":99.0").
    virtual QString grabberDisplayName() = 0;
    // Whether keepWindowContents works here (X11: the Composite extension).
    virtual bool keepsWindowContents() = 0;
    // Keeps the window's own picture (with its frame when asked) while it is covered, for
    // as long as the returned handle lives (nullptr when the system can't). The window
    // draws itself into it anew, which takes a moment.
    virtual std::shared_ptr<void> keepWindowContents(quint32 windowID, bool withFrame = false) = 0;
    // The window's picture (with the window manager's frame when asked): its own, even
    // where other windows cover it, while keepWindowContents holds it; a null image when
    // the system can't give it.
    virtual QImage windowPicture(quint32 windowID, bool withFrame) = 0;
    // The desktop's own pixels in this rectangle of the global pixel space, whatever scale
    // the app draws at (parts beyond the desktop black); a null image when the system
    // can't give them.
    virtual QImage grab(const QRect& global);
    virtual std::optional<CaptureCursor> cursor() = 0;
    // Draws a short-lived ring wherever a mouse button goes down, in a small window that
    // lets input through, for as long as the returned handle lives (nullptr when the
    // system can't).
    virtual std::shared_ptr<void> highlightClicks() = 0;

    // Whether the desktop's own chooser picks the screen or window (no lists of ours).
    virtual bool systemPicksSources() { return false; }
    // Whether a single window can be recorded.
    virtual bool recordsWindows() { return true; }
    // Whether capturing is allowed as far as is known without asking anyone.
    virtual bool permitted() { return available(); }
    // Asks again, which may show the desktop's own prompt; `done` runs later on the main
    // thread with the answer (by default, ScreenCapture::checkPermission()).
    virtual void requestPermission(std::function<void(bool)> done);
    // A screen cast through the desktop (nullptr where pictures come from a grabber
    // instead). Remembers the grant it receives, so the next cast of the same kind asks
    // nothing; `hasGrant` tells whether there is one.
    virtual std::unique_ptr<ScreenCastSession> screenCast(bool window, bool cursor, int fps);
    virtual bool hasGrant(bool window);
};
