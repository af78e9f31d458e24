/*
 * Answers capture questions through Xlib: where the monitors and windows are, and what the screen,
 * a window or the pointer looks like right now. The backend holds one connection, and the click
 * rings open another for their thread, because the two must not read each other's events. Both
 * connections are registered in a small table, so that the process-wide Xlib error handler can
 * tell their errors from other people's. Window queries go from the client list through small
 * property readers, while picture queries end in one converter that copies the pixels out of the
 * XImage. A window may vanish between any two requests, so each request's result is checked and a
 * failure becomes an empty value or a skipped entry.
 */
#include "Engine/capture/X11CaptureBackend.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPainter>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <atomic>
#include <bit>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Windows come and go while we read them; Xlib's default handler would end the process.
// Errors on our own connections are ignored, anyone else's go to the handler before ours.
std::mutex g_handlerMutex;
// The handler found in place when ours was installed. It receives the errors of connections that
// aren't in the table below.
XErrorHandler g_previousHandler = nullptr;
std::atomic<int> g_ownConnections {0};
Display* g_ownDisplays[4] = {};

// Xlib has one error handler per process, so this one is also called for connections opened by
// other libraries. Returning 0 drops the error, and the failed request then shows up only in its
// own return value.
int ignoreOwnErrors(Display* display, XErrorEvent* event)
{
    for (Display* own : g_ownDisplays)
        if (own == display)
            return 0;
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

Display* openOwnDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    std::lock_guard lock(g_handlerMutex);
    for (Display*& slot : g_ownDisplays)
        if (!slot) {
            slot = display;
            break;
        }
    // The handler goes in when the count rises from 0 to 1. Closing doesn't take it out, so a
    // later first connection may find our own handler already there. Storing that as the previous
    // one would make ignoreOwnErrors call itself without end, hence the comparison.
    if (g_ownConnections++ == 0) {
        XErrorHandler previous = XSetErrorHandler(ignoreOwnErrors);
        if (previous != ignoreOwnErrors)
            g_previousHandler = previous;
    }
    return display;
}

void closeOwnDisplay(Display* display)
{
    if (!display)
        return;
    {
        std::lock_guard lock(g_handlerMutex);
        for (Display*& slot : g_ownDisplays)
            if (slot == display)
                slot = nullptr;
        --g_ownConnections;
    }
    XCloseDisplay(display);
}

// False lets the server create an atom it doesn't know yet, so a name nobody has used simply
// matches no property.
Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// A property as raw items (32-bit items arrive as longs).
QByteArray property(Display* display, Window window, Atom name, Atom type, int* format = nullptr,
                    unsigned long* count = nullptr)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so one read covers up to 4 MiB. A property of another
    // type than the one asked for yields no items.
    if (XGetWindowProperty(display, window, name, 0, 1 << 20, False, type, &actualType, &actualFormat, &items,
                           &after, &data) != Success || !data)
        return {};
    // Xlib stores format 32 items as C longs, whatever the size of a long. With 8-byte longs,
    // three window IDs take 24 bytes here rather than 12, and readers must step through them as
    // longs.
    const int itemSize = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
    QByteArray bytes(reinterpret_cast<const char*>(data), int(items) * itemSize);
    XFree(data);
    if (format)
        *format = actualFormat;
    if (count)
        *count = items;
    return bytes;
}

QList<Window> windowList(Display* display, Window root, const char* name)
{
    unsigned long count = 0;
    const QByteArray bytes = property(display, root, atom(display, name), XA_WINDOW, nullptr, &count);
    QList<Window> list;
    const auto* items = reinterpret_cast<const long*>(bytes.constData());
    // Both limits apply: the server's item count and the bytes really copied. With 8-byte longs,
    // 24 bytes end the loop after the third item even if the count were higher.
    for (unsigned long i = 0; i < count && (i + 1) * sizeof(long) <= size_t(bytes.size()); ++i)
        list << Window(items[i]);
    return list;
}

QString windowTitle(Display* display, Window window)
{
    // The UTF-8 name is preferred. The older WM_NAME is read only when that is absent or empty,
    // and is decoded with the local 8-bit encoding.
    const QByteArray utf8 = property(display, window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"));
    if (!utf8.isEmpty())
        return QString::fromUtf8(utf8);
    XTextProperty text;
    if (XGetWMName(display, window, &text) && text.value) {
        QString title = QString::fromLocal8Bit(reinterpret_cast<const char*>(text.value), int(text.nitems));
        XFree(text.value);
        return title;
    }
    return {};
}

// Windows of these types are not ordinary application windows.
int windowLayer(Display* display, Window window)
{
    unsigned long count = 0;
    const QByteArray bytes = property(display, window, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, nullptr, &count);
    const auto* types = reinterpret_cast<const long*>(bytes.constData());
    // The first listed type decides: 0 for an ordinary window, -1 for the desktop, 1 for others
    // such as docks or menus. A window that states no type counts as ordinary.
    for (unsigned long i = 0; i < count; ++i) {
        const Atom type = Atom(types[i]);
        if (type == atom(display, "_NET_WM_WINDOW_TYPE_NORMAL") || type == atom(display, "_NET_WM_WINDOW_TYPE_DIALOG")
            || type == atom(display, "_NET_WM_WINDOW_TYPE_UTILITY"))
            return 0;
        if (type == atom(display, "_NET_WM_WINDOW_TYPE_DESKTOP"))
            return -1;
        return 1;
    }
    return 0;
}

// The window's top-level ancestor below the root: the window manager's frame.
Window frameOf(Display* display, Window window, Window root)
{
    Window current = window;
    // Climbs one parent at a time: for a client inside a frame inside the root, the first step
    // moves to the frame and the second finds the root as parent and returns the frame. An
    // unframed window returns itself. The limit of 16 ends the walk even if the tree changes under
    // it, and a failed query returns the last window reached.
    for (int depth = 0; depth < 16; ++depth) {
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, current, &rootReturn, &parent, &children, &n))
            return current;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            return current;
        current = parent;
    }
    return current;
}

std::optional<QRect> globalRect(Display* display, Window window, Window root)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    // A window that is unmapped, or has an unmapped ancestor, is not viewable. This is what drops
    // minimised windows from the list.
    if (attributes.map_state != IsViewable)
        return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    // The attributes give a position relative to the parent, which may be the frame, so the
    // window's own origin is translated into root coordinates instead. The size is that of the
    // window's inside, without its border.
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        return std::nullopt;
    return QRect(x, y, attributes.width, attributes.height);
}

// An XImage as a picture: the common 32-bit layout directly, any other pixel by pixel.
QImage pictureOf(XImage* image)
{
    // The QImage built here only borrows the XImage's memory. The copy is essential because
    // callers destroy the XImage as soon as this function returns.
    if (image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
        && image->blue_mask == 0xff)
        return QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height, image->bytes_per_line,
                      QImage::Format_RGB32)
            .copy();
    // A zero mask has no lowest set bit and would lead to a division by zero in the conversion
    // below, so such images give a null picture.
    if (!image->red_mask || !image->green_mask || !image->blue_mask)
        return {};
    // A channel of any width, brought to 8 bits.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // For a 5-bit red mask of 0xf800 the shift is 11 and the top value 31. A stored 31 becomes
        // 255 and a stored 16 becomes 16 * 255 / 31 = 131.
        const int shift = std::countr_zero(mask);
        const unsigned long top = mask >> shift;
        return int(((pixel & mask) >> shift) * 255 / top);
    };
    QImage picture(image->width, image->height, QImage::Format_RGB32);
    for (int y = 0; y < image->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            line[x]
                = qRgb(channel(pixel, image->red_mask), channel(pixel, image->green_mask), channel(pixel, image->blue_mask));
        }
    }
    return picture;
}

// The ring the click highlighter shows: an accent-coloured circle outline.
constexpr int ringSize = 46;
constexpr int ringWidth = 5;
constexpr int ringShownMs = 350;

// Shows a ring at the pointer for a moment after each click, for as long as the object lives.
// start() prepares the connection and the ring window on the caller's thread and then hands both
// to the loop thread, which alone uses them until the destructor has joined it.
class ClickRings {
public:
    static std::shared_ptr<ClickRings> start()
    {
        // The constructor is private, which rules out std::make_shared. On an early return the
        // shared pointer destroys the half-built object, and the destructor copes with whichever
        // parts are missing.
        auto rings = std::shared_ptr<ClickRings>(new ClickRings);
        if (!rings->m_display)
            return nullptr;
        if (!rings->setUp())
            return nullptr;
        // The thread gets a plain pointer on purpose. A shared one would keep the object alive
        // from its own thread, and the destructor that stops the thread would never run.
        rings->m_thread = std::jthread([r = rings.get()](std::stop_token stop) { r->loop(stop); });
        return rings;
    }

    ~ClickRings()
    {
        // The order matters: the stop is requested first, then a byte wakes the loop from a poll
        // that may have no timeout, then the thread is joined. Only after that may the window, the
        // connection and the pipe go, since the loop uses all three.
        if (m_thread.joinable()) {
            m_thread.request_stop();
            const char byte = 1;
            [[maybe_unused]] auto n = ::write(m_wake[1], &byte, 1);
            m_thread.join();
        }
        if (m_display) {
            if (m_ring)
                XDestroyWindow(m_display, m_ring);
            closeOwnDisplay(m_display);
        }
        for (int fd : m_wake)
            if (fd >= 0)
                ::close(fd);
    }

private:
    ClickRings() : m_display(openOwnDisplay())
    {
        // Without a pipe the thread couldn't be woken to stop. The -1 marks this for setUp(),
        // which then refuses to go on.
        if (::pipe(m_wake) != 0)
            m_wake[0] = m_wake[1] = -1;
    }

    bool setUp()
    {
        int event = 0, error = 0;
        if (!XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error))
            return false;
        int major = 2, minor = 0;
        if (XIQueryVersion(m_display, &major, &minor) != Success)
            return false;
        int shapeEvent = 0, shapeError = 0;
        if (!XShapeQueryExtension(m_display, &shapeEvent, &shapeError) || m_wake[0] < 0)
            return false;
        const Window root = DefaultRootWindow(m_display);
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        // Raw presses are selected on the root window and reported whichever window lies under the
        // pointer, so clicks in other programs count too.
        XISetMask(mask, XI_RawButtonPress);
        XIEventMask events {XIAllMasterDevices, int(sizeof(mask)), mask};
        XISelectEvents(m_display, root, &events, 1);

        XSetWindowAttributes attributes {};
        // Keeps the window manager from framing, placing or focusing the ring.
        attributes.override_redirect = True;
        attributes.background_pixel = 0xE8853A; // the accent colour, on a 24-bit visual
        m_ring = XCreateWindow(m_display, root, 0, 0, ringSize, ringSize, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        // A ring-shaped window that takes no input: clicks go to whatever lies beneath.
        const Pixmap shape = XCreatePixmap(m_display, m_ring, ringSize, ringSize, 1);
        // The mask is drawn in one-bit colours: clear everything, fill a disc 46 pixels wide, then
        // clear a disc of 46 - 2 * 5 = 36 pixels set 5 in from the edge. What stays set is a ring
        // 5 pixels thick. Arc angles are in 64ths of a degree, so 360 * 64 is a full turn.
        GC gc = XCreateGC(m_display, shape, 0, nullptr);
        XSetForeground(m_display, gc, 0);
        XFillRectangle(m_display, shape, gc, 0, 0, ringSize, ringSize);
        XSetForeground(m_display, gc, 1);
        XFillArc(m_display, shape, gc, 0, 0, ringSize, ringSize, 0, 360 * 64);
        XSetForeground(m_display, gc, 0);
        XFillArc(m_display, shape, gc, ringWidth, ringWidth, ringSize - 2 * ringWidth, ringSize - 2 * ringWidth, 0,
                 360 * 64);
        XFreeGC(m_display, gc);
        XShapeCombineMask(m_display, m_ring, ShapeBounding, 0, 0, shape, ShapeSet);
        XFreePixmap(m_display, shape);
        // Setting the input shape to zero rectangles leaves an empty region. The bounding shape
        // alone wouldn't do, since the ring's visible pixels would still catch clicks.
        XShapeCombineRectangles(m_display, m_ring, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        XFlush(m_display);
        return true;
    }

    void loop(std::stop_token stop)
    {
        QElapsedTimer shown;
        bool mapped = false;
        while (!stop.stop_requested()) {
            // Drains the queue before waiting. Events that Xlib has already read from the socket
            // no longer make it readable, so poll would sleep through them.
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.xcookie.type != GenericEvent || event.xcookie.extension != m_xiOpcode)
                    continue;
                // Extension events carry their data separately. It must be fetched here and, once
                // fetched, freed at the end of this pass.
                if (!XGetEventData(m_display, &event.xcookie))
                    continue;
                const auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
                // Buttons 1 to 3 are left, middle and right. Wheel steps arrive as presses of
                // buttons from 4 upwards and must not draw a ring.
                if (event.xcookie.evtype == XI_RawButtonPress && raw->detail >= 1 && raw->detail <= 3) {
                    Window rootReturn, child;
                    int x = 0, y = 0, wx = 0, wy = 0;
                    unsigned int buttons = 0;
                    // A raw event doesn't tell where on the root window the press happened, so the
                    // pointer's position is asked for now.
                    XQueryPointer(m_display, DefaultRootWindow(m_display), &rootReturn, &child, &x, &y, &wx, &wy,
                                  &buttons);
                    // Centres the ring: with the pointer at x = 500 its left edge goes to 500 - 23
                    // = 477.
                    XMoveWindow(m_display, m_ring, x - ringSize / 2, y - ringSize / 2);
                    XMapRaised(m_display, m_ring);
                    XFlush(m_display);
                    mapped = true;
                    // Restarts the clock, so another click while the ring is up moves it and gives
                    // it the full time again.
                    shown.start();
                }
                XFreeEventData(m_display, &event.xcookie);
            }
            if (mapped && shown.elapsed() >= ringShownMs) {
                XUnmapWindow(m_display, m_ring);
                XFlush(m_display);
                mapped = false;
            }
            pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            // With the ring up for 100 ms the wait is 250 ms. The minimum of 1 matters when the
            // time runs out between the check above and this line, since a negative timeout would
            // wait for ever. Without a ring, -1 is wanted: only an event or the wake byte ends the
            // wait.
            const int timeout = mapped ? std::max(1, ringShownMs - int(shown.elapsed())) : -1;
            ::poll(fds, 2, timeout);
        }
    }

    Display* m_display = nullptr;
    Window m_ring = 0;
    int m_xiOpcode = 0;
    // Read end, then write end, of the pipe that interrupts the loop's poll.
    int m_wake[2] = {-1, -1};
    std::jthread m_thread;
};

} // namespace

X11CaptureBackend::X11CaptureBackend()
    : m_display(openOwnDisplay())
{
    if (m_display)
        m_displayName = QString::fromLocal8Bit(DisplayString(m_display));
}

// Objects returned by keepWindowContents() use this connection when they are released, so they
// must be gone before the backend is.
X11CaptureBackend::~X11CaptureBackend()
{
    closeOwnDisplay(m_display);
}

bool X11CaptureBackend::available()
{
    return m_display != nullptr;
}

QString X11CaptureBackend::unavailableReason()
{
    if (m_display)
        return {};
    // Tells the two causes apart: no display named at all, or one named that didn't accept the
    // connection.
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return QStringLiteral("No X11 display is set (DISPLAY is empty).");
    return QStringLiteral("Couldn't connect to the X11 display %1.").arg(QString::fromLocal8Bit(name));
}

// Tries three sources in turn, each only if the one before gave nothing: RandR monitors, RandR
// outputs, then the whole root window. With a connection the list therefore has at least one
// entry.
QList<CaptureDisplay> X11CaptureBackend::displays()
{
    QList<CaptureDisplay> list;
    if (!m_display)
        return list;
    const Window root = DefaultRootWindow(m_display);
    int event = 0, error = 0, major = 0, minor = 0;
    const bool randr = XRRQueryExtension(m_display, &event, &error);
    // The monitor calls need RandR 1.5: version 1.4 goes on to the outputs below, while 1.5 or 2.0
    // passes.
    if (randr && XRRQueryVersion(m_display, &major, &minor) && (major > 1 || minor >= 5)) {
        // Monitors, as Qt lists its screens: one per output in use, or whatever areas the
        // user laid out (xrandr --setmonitor), named as Qt names them.
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(m_display, root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& monitor = monitors[i];
                if (monitor.width <= 0 || monitor.height <= 0)
                    continue;
                CaptureDisplay display;
                // The ID is the first output's, as in the fallback below. A monitor without
                // outputs uses its name atom instead.
                display.displayID = monitor.noutput > 0 ? quint32(monitor.outputs[0]) : quint32(monitor.name);
                if (char* name = XGetAtomName(m_display, monitor.name)) {
                    display.name = QString::fromLocal8Bit(name);
                    XFree(name);
                }
                display.frame = QRect(monitor.x, monitor.y, monitor.width, monitor.height);
                display.primary = monitor.primary;
                list << display;
            }
            XRRFreeMonitors(monitors);
        }
    }
    if (list.isEmpty() && randr) {
        // The "current" variant returns what the server already knows and doesn't make it probe
        // the hardware, which can be slow.
        if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_display, root)) {
            const RROutput primary = XRRGetOutputPrimary(m_display, root);
            for (int i = 0; i < resources->noutput; ++i) {
                XRROutputInfo* output = XRRGetOutputInfo(m_display, resources, resources->outputs[i]);
                if (!output)
                    continue;
                // An output can be connected yet switched off. It then has no CRTC, and so no
                // position or size to report.
                if (output->connection == RR_Connected && output->crtc) {
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, resources, output->crtc)) {
                        if (crtc->width > 0 && crtc->height > 0) {
                            CaptureDisplay display;
                            display.displayID = quint32(resources->outputs[i]);
                            display.name = QString::fromLocal8Bit(output->name, output->nameLen);
                            display.frame = QRect(crtc->x, crtc->y, int(crtc->width), int(crtc->height));
                            display.primary = resources->outputs[i] == primary;
                            list << display;
                        }
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(output);
            }
            XRRFreeScreenResources(resources);
        }
    }
    if (list.isEmpty()) {
        // No RandR outputs: the whole root window is the one display.
        CaptureDisplay display;
        display.displayID = quint32(root);
        display.name = QStringLiteral("Screen");
        display.frame = QRect(0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                              DisplayHeight(m_display, DefaultScreen(m_display)));
        display.primary = true;
        list << display;
    }
    // Makes sure that some display is primary, even if the user has set none.
    if (std::none_of(list.begin(), list.end(), [](const CaptureDisplay& d) { return d.primary; }))
        list.first().primary = true;
    return list;
}

QList<CaptureWindow> X11CaptureBackend::windows()
{
    QList<CaptureWindow> list;
    if (!m_display)
        return list;
    const Window root = DefaultRootWindow(m_display);
    // The stacking list is preferred because it gives the order on screen. The plain list, in the
    // order of mapping, stands in when the window manager doesn't offer it.
    QList<Window> clients = windowList(m_display, root, "_NET_CLIENT_LIST_STACKING");
    if (clients.isEmpty())
        clients = windowList(m_display, root, "_NET_CLIENT_LIST");
    // The stacking list runs bottom to top.
    std::reverse(clients.begin(), clients.end());
    const Atom pidAtom = atom(m_display, "_NET_WM_PID");
    for (Window client : clients) {
        const std::optional<QRect> rect = globalRect(m_display, client, root);
        if (!rect)
            continue; // minimised or gone
        CaptureWindow window;
        window.windowID = quint32(client);
        window.title = windowTitle(m_display, client);
        window.frame = *rect;
        const Window frame = frameOf(m_display, client, root);
        // The outer frame includes the window manager's decoration. Without a separate frame, or
        // if that frame can't be read, the client's own rectangle is used.
        window.outerFrame = frame != client ? globalRect(m_display, frame, root).value_or(*rect) : *rect;
        window.layer = windowLayer(m_display, client);
        unsigned long count = 0;
        const QByteArray pid = property(m_display, client, pidAtom, XA_CARDINAL, nullptr, &count);
        if (count >= 1)
            window.processID = qint64(reinterpret_cast<const long*>(pid.constData())[0]);
        XClassHint hint {};
        if (XGetClassHint(m_display, client, &hint)) {
            // The name is copied into the QString before the two strings, which Xlib allocated
            // separately, are freed below.
            window.applicationName = QString::fromLocal8Bit(hint.res_class ? hint.res_class : hint.res_name);
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
        list << window;
    }
    return list;
}

QString X11CaptureBackend::grabberDisplayName()
{
    return m_displayName;
}

bool X11CaptureBackend::keepsWindowContents()
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (!m_display || !XCompositeQueryExtension(m_display, &event, &error))
        return false;
    XCompositeQueryVersion(m_display, &major, &minor);
    // Needs Composite 0.2 or later. If the version query fails, both numbers stay 0 and the answer
    // is false.
    return major > 0 || minor >= 2;
}

std::shared_ptr<void> X11CaptureBackend::keepWindowContents(quint32 client, bool withFrame)
{
    if (!m_display)
        return nullptr;
    const quint32 windowID = withFrame ? quint32(frameOf(m_display, Window(client), DefaultRootWindow(m_display))) : client;
    if (!keepsWindowContents())
        return nullptr;
    // Automatic redirection: the server keeps painting the window where it is, and reads
    // of the window now come from its own picture rather than from the screen.
    XCompositeRedirectWindow(m_display, Window(windowID), CompositeRedirectAutomatic);
    // Waits until the server has handled the redirection, so it is in force when the caller gets
    // the object.
    XSync(m_display, False);
    Display* display = m_display;
    // The pointer is only the window ID in disguise and must never be dereferenced. Its use is to
    // be non-null and to run the deleter, which undoes the redirection when the last holder lets
    // go.
    return std::shared_ptr<void>(reinterpret_cast<void*>(quintptr(windowID)), [display, windowID](void*) {
        XCompositeUnredirectWindow(display, Window(windowID), CompositeRedirectAutomatic);
        XSync(display, False);
    });
}

QImage X11CaptureBackend::windowPicture(quint32 windowID, bool withFrame)
{
    if (!m_display)
        return {};
    const Window root = DefaultRootWindow(m_display);
    const Window target = withFrame ? frameOf(m_display, Window(windowID), root) : Window(windowID);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, target, &attributes) || attributes.map_state != IsViewable)
        return {};
    // The window may close or shrink after its size was read. The request then fails, our handler
    // swallows the error, and a null image comes back.
    XImage* image = XGetImage(m_display, target, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (!image)
        return {};
    const QImage picture = pictureOf(image);
    XDestroyImage(image);
    return picture;
}

QImage X11CaptureBackend::grab(const QRect& global)
{
    if (!m_display || global.isEmpty())
        return {};
    // The root's size now: Xlib's own record of it is stale after a resize.
    const Window root = DefaultRootWindow(m_display);
    Window rootReturn = None;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(m_display, root, &rootReturn, &x, &y, &width, &height, &border, &depth))
        return {};
    const QRect desktop(0, 0, int(width), int(height));
    // Starts out black, so any part of the request that lies off the desktop comes back black and
    // the picture keeps the requested size.
    QImage picture(global.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    // The root window can only be read within its bounds.
    const QRect part = global.intersected(desktop);
    if (part.isEmpty())
        return picture;
    XImage* image = XGetImage(m_display, root, part.x(), part.y(), unsigned(part.width()), unsigned(part.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    const QImage pixels = pictureOf(image);
    XDestroyImage(image);
    if (pixels.isNull())
        return {};
    if (part == global)
        return pixels;
    QPainter painter(&picture);
    // Puts the readable part back in place: a request 100 wide from x = -10 reads 90 columns from
    // x = 0 and draws them at x = 10.
    painter.drawImage(part.topLeft() - global.topLeft(), pixels);
    return picture;
}

std::optional<CaptureCursor> X11CaptureBackend::cursor()
{
    if (!m_display)
        return std::nullopt;
    int event = 0, error = 0;
    if (!XFixesQueryExtension(m_display, &event, &error))
        return std::nullopt;
    XFixesCursorImage* cursor = XFixesGetCursorImage(m_display);
    if (!cursor)
        return std::nullopt;
    CaptureCursor result;
    result.image = QImage(cursor->width, cursor->height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < cursor->height; ++y) {
        auto* line = reinterpret_cast<quint32*>(result.image.scanLine(y));
        // XFixes delivers each premultiplied ARGB pixel in an unsigned long, which may be 8 bytes
        // wide, so the pixels are narrowed one by one instead of copied as a block.
        for (int x = 0; x < cursor->width; ++x)
            line[x] = quint32(cursor->pixels[y * cursor->width + x]);
    }
    result.hotSpot = QPoint(cursor->xhot, cursor->yhot);
    result.position = QPoint(cursor->x, cursor->y);
    XFree(cursor);
    return result;
}

// Null when the connection, the pipe or a needed extension can't be had. Releasing the returned
// object stops the thread and removes the ring.
std::shared_ptr<void> X11CaptureBackend::highlightClicks()
{
    return ClickRings::start();
}
