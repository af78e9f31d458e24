/*
 * Lets the user choose an area or a point on frozen pictures of the screens. pick() pairs screens
 * with displays, grabs all the pictures, then opens one SelectionWindow per pair. The windows
 * share one Session, and the first to call Session::finish() ends the selection for all of them.
 * Mouse positions stay in window coordinates for painting and become display pixels only for the
 * answer.
 */
#include "Engine/capture/ScreenshotSelection.h"

#include "Engine/capture/ScreenCapture.h"
#include "Engine/core/ToolError.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRasterWindow>
#include <QScreen>
#include <cmath>
#include <memory>

namespace {

class SelectionWindow;

// What one selection's windows share: the windows and the answer, delivered once.
struct Session {
    // Weak pointers: the windows own the session through their shared_ptr, so strong ones here
    // would make a cycle.
    QList<QPointer<SelectionWindow>> windows;
    ScreenshotSelection::Done done;
    void finish(const CaptureDisplay& display, std::optional<QRect> rect);
};

// The overlays now up, kept apart from the sessions so that openWindows() can find them; finish()
// takes its windows out again.
QList<QPointer<SelectionWindow>>& openList()
{
    static QList<QPointer<SelectionWindow>> list;
    return list;
}

class SelectionWindow : public QRasterWindow {
public:
    SelectionWindow(std::shared_ptr<Session> session, QScreen* screen, CaptureDisplay display, bool drag, QImage frozen)
        : m_session(std::move(session))
        , m_display(std::move(display))
        , m_drag(drag)
        , m_frozen(std::move(frozen))
    {
        setScreen(screen);
        // Above everything and outside the window manager's reach, like a screen-wide menu.
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
        setGeometry(screen->geometry());
        setCursor(drag ? Qt::CrossCursor : Qt::PointingHandCursor);
    }

    QRect selection() const { return m_selection; }

private:
    // Events arrive in Qt's device-independent pixels; the answer is in the display's own.
    QPointF devicePoint(QPointF p) const
    {
        // At a ratio of 1.5 the point (101, 33) becomes (152, 50): halves round away from zero.
        const double ratio = devicePixelRatio();
        return {std::round(p.x() * ratio), std::round(p.y() * ratio)};
    }
    // Starts at (0, 0), not at the frame's place on the desktop, because the answer counts from
    // the display's own corner.
    QRect deviceBounds() const { return QRect(QPoint(0, 0), m_display.frame.size()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect all(QPoint(0, 0), size());
        painter.drawImage(all, m_frozen);
        const QColor dim(0, 0, 0, int(0.18 * 255 + 0.5));
        // Before a drag covers anything, and throughout window mode, the whole picture is dimmed.
        if (m_selection.isEmpty()) {
            painter.fillRect(all, dim);
            return;
        }
        // Dim everything but the selection, then outline it.
        QRegion outside(all);
        outside -= QRegion(m_selection);
        // A region's rectangles don't overlap, so no pixel is dimmed twice.
        for (const QRect& r : outside)
            painter.fillRect(r, dim);
        painter.setPen(QPen(Qt::white, 1));
        // Half a pixel inwards, the one-pixel pen stays inside the selection: for x 10 and width
        // 20 the lines run at 10.5 and 29.5, on pixels 10 and 29.
        painter.drawRect(QRectF(m_selection).adjusted(0.5, 0.5, -0.5, -0.5));
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            m_session->finish(m_display, std::nullopt);
        else
            QRasterWindow::keyPressEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton) {
            m_session->finish(m_display, std::nullopt);
            return;
        }
        if (event->button() == Qt::LeftButton)
            m_start = event->position();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Without a press on this window, movement is just hovering.
        if (!m_drag || !m_start)
            return;
        m_selection = ScreenshotSelection::dragRect(*m_start, event->position(), QRect(QPoint(0, 0), size()));
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const QPointF p = event->position();
        if (!m_drag) {
            // A held button can be released beyond the window's edge, so the point is clamped: on
            // a display 1920 wide, x 1920 becomes 1919.
            const QPointF point = devicePoint(p);
            const QRect bounds = deviceBounds();
            m_session->finish(m_display,
                              QRect(QPoint(std::clamp(int(point.x()), 0, bounds.width() - 1),
                                           std::clamp(int(point.y()), 0, bounds.height() - 1)),
                                    QSize(0, 0)));
            return;
        }
        // A release without a press here starts and ends at one point, which gives an empty
        // rectangle and so cancels.
        const QPointF start = m_start.value_or(p);
        const QRect rect = ScreenshotSelection::dragRect(start, p, QRect(QPoint(0, 0), size()));
        // The size is tested in window coordinates, but the answer is worked out afresh from the
        // two points, not scaled from the widened rectangle. At ratio 2, (10, 10) to (110, 60)
        // gives 200 x 100 at (20, 20).
        if (rect.width() >= 2 && rect.height() >= 2)
            m_session->finish(m_display, ScreenshotSelection::dragRect(devicePoint(start), devicePoint(p), deviceBounds()));
        else
            m_session->finish(m_display, std::nullopt);
    }

private:
    std::shared_ptr<Session> m_session;
    CaptureDisplay m_display;
    bool m_drag;
    QImage m_frozen;
    std::optional<QPointF> m_start;
    QRect m_selection;
};

void Session::finish(const CaptureDisplay& display, std::optional<QRect> rect)
{
    // A later call, from another window or a second event, finds the answer already given.
    if (!done)
        return;
    const ScreenshotSelection::Done deliver = std::move(done);
    // A moved-from function may still test as set, so it is cleared before anything else can call
    // in.
    done = nullptr;
    const QList<QPointer<SelectionWindow>> taken = std::exchange(windows, {});
    for (const QPointer<SelectionWindow>& window : taken) {
        openList().removeAll(window);
        if (window) {
            window->setKeyboardGrabEnabled(false);
            window->setMouseGrabEnabled(false);
            window->hide();
            // Not deleted directly: finish() runs inside an event handler of one of these windows,
            // and `display` refers to that window's member.
            window->deleteLater();
        }
    }
    if (rect)
        deliver(ScreenshotSelection::Result {display, *rect}, nullptr);
    else
        deliver({}, std::make_exception_ptr(CancelledError()));
}

// The display shown on this screen.
std::optional<CaptureDisplay> displayOf(QScreen* screen, const QList<CaptureDisplay>& displays)
{
    for (const CaptureDisplay& d : displays)
        if (ScreenCapture::shows(screen, d))
            return d;
    // With one screen and one display there is nothing to confuse, so they pair even when they
    // don't match; with more, no guess is made.
    if (displays.size() == 1 && QGuiApplication::screens().size() == 1)
        return displays.first();
    return std::nullopt;
}

} // namespace

namespace ScreenshotSelection {

QRect dragRect(QPointF from, QPointF to, const QRect& bounds)
{
    const double left = std::max<double>(std::min(from.x(), to.x()), bounds.left());
    const double top = std::max<double>(std::min(from.y(), to.y()), bounds.top());
    // QRect::right() is one less than left plus width, so the edge is added up here; otherwise the
    // last column could never be selected.
    const double right = std::min<double>(std::max(from.x(), to.x()), bounds.left() + bounds.width());
    const double bottom = std::min<double>(std::max(from.y(), to.y()), bounds.top() + bounds.height());
    // A straight line, or a drag wholly outside the bounds, has no area.
    if (right <= left || bottom <= top)
        return {};
    // From edges, not from two corner pixels: QRect(p1, p2) would add one.
    const int x0 = int(std::floor(left)), y0 = int(std::floor(top));
    // Rounding outwards keeps each touched pixel: 10.4 to 20.2 becomes 10 to 21, a width of 11.
    const int x1 = int(std::ceil(right)), y1 = int(std::ceil(bottom));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void pick(bool drag, const QList<CaptureDisplay>& displays, Done done)
{
    auto session = std::make_shared<Session>();
    session->done = std::move(done);
    QList<std::pair<QScreen*, CaptureDisplay>> pairs;
    for (QScreen* screen : QGuiApplication::screens())
        if (const std::optional<CaptureDisplay> display = displayOf(screen, displays))
            pairs.append({screen, *display});
    if (pairs.isEmpty()) {
        // This error reaches the caller before pick() returns; the other answers come later, from
        // window events.
        const Done deliver = std::move(session->done);
        deliver({}, std::make_exception_ptr(ToolError::message(QStringLiteral("No display is available for selection."))));
        return;
    }
    // Freeze every screen first, so no overlay shows in another's picture.
    QList<QImage> frozen;
    for (const auto& [screen, display] : pairs) {
        // When the backend gives no picture, Qt's own grab of the screen stands in.
        QImage picture = CaptureBackend::current().grab(display.frame);
        frozen << (picture.isNull() ? screen->grabWindow(0).toImage() : picture);
    }
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        // The windows have no parent; finish() disposes of them.
        auto* window = new SelectionWindow(session, pairs[i].first, pairs[i].second, drag, frozen[i]);
        session->windows << window;
        openList() << window;
        window->show();
    }
    // Key presses go to the last overlay without a click.
    SelectionWindow* last = session->windows.last();
    last->requestActivate();
    last->setKeyboardGrabEnabled(true);
}

QList<QWindow*> openWindows()
{
    QList<QWindow*> list;
    for (const QPointer<SelectionWindow>& w : openList())
        if (w)
            list << w;
    return list;
}

} // namespace ScreenshotSelection
