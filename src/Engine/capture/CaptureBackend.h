#pragma once
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// One display as the windowing system reports it. Geometry is in the desktop's global
// pixel space (origin at the top-left of the whole desktop).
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

// What the capture tools need from the windowing system. One implementation per system
// (X11 now); everything is called on the main thread.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // The backend of this session; a backend whose `available()` is false when none works.
    static CaptureBackend& current();
    // Tests: replace the backend (nullptr restores the session's).
    static void setCurrentForTesting(std::unique_ptr<CaptureBackend> backend);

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
    virtual std::optional<CaptureCursor> cursor() = 0;
    // Draws a short-lived ring wherever a mouse button goes down, in a small window that
    // lets input through, for as long as the returned handle lives (nullptr when the
    // system can't).
    virtual std::shared_ptr<void> highlightClicks() = 0;
};
