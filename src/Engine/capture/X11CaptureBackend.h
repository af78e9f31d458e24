#pragma once
#include "Engine/capture/CaptureBackend.h"

typedef struct _XDisplay Display;

// The capture backend of an X11 session: XRandR monitors (else outputs) as displays, the
// window manager's client list as windows, XComposite to keep a covered window's picture,
// XFixes for the pointer, XInput2 for click rings. Owns one Xlib connection of its own, so it works
// whatever Qt platform the app runs on. Main thread only (the click rings run their own
// connection on their own thread).
class X11CaptureBackend : public CaptureBackend {
public:
    // Connects to $DISPLAY; `available()` is false when that fails.
    X11CaptureBackend();
    ~X11CaptureBackend() override;

    System system() const override { return System::x11; }
    bool available() override;
    QString unavailableReason() override;
    QList<CaptureDisplay> displays() override;
    QList<CaptureWindow> windows() override;
    QString grabberDisplayName() override;
    bool keepsWindowContents() override;
    std::shared_ptr<void> keepWindowContents(quint32 windowID, bool withFrame = false) override;
    QImage windowPicture(quint32 windowID, bool withFrame) override;
    QImage grab(const QRect& global) override;
    std::optional<CaptureCursor> cursor() override;
    std::shared_ptr<void> highlightClicks() override;

private:
    Display* m_display = nullptr;
    QString m_displayName;
};
