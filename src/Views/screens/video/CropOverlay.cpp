/*
 * Draws the crop box and turns mouse and key input into a new normalized rectangle. A press
 * records the grip, the pointer and the starting rectangle; each move computes the result from
 * that start through moved() or resized(), and a release clears the drag. User changes pass
 * through apply(), which repaints and signals, while the owner's setRect() repaints silently.
 * Painting, hit testing and dragging share pictureFrame(), so they agree on where the picture
 * lies.
 */
#include "Views/screens/video/CropOverlay.h"

#include "Views/preview/MediaTrimmer.h"
#include "Views/theme/Studio.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
constexpr double handleSize = 14;
// The grab area is larger than the drawn handle: a press counts up to 13 points from the corner on
// each axis, while the square reaches only 7.
constexpr double handleArea = 26;

bool isRight(CropOverlay::Corner c)
{
    return c == CropOverlay::Corner::topRight || c == CropOverlay::Corner::bottomRight;
}

bool isBottom(CropOverlay::Corner c)
{
    return c == CropOverlay::Corner::bottomLeft || c == CropOverlay::Corner::bottomRight;
}

// Guards the divisions by the frame's width and height in moved() and resized().
bool hasArea(const QRectF& frame)
{
    return frame.width() > 0 && frame.height() > 0;
}

// The order must match both Corner and Grip. Grip has two entries before its corners, so index i
// here is Corner i and Grip i + 2.
constexpr CropOverlay::Corner corners[] = {CropOverlay::Corner::topLeft, CropOverlay::Corner::topRight,
                                           CropOverlay::Corner::bottomLeft, CropOverlay::Corner::bottomRight};
} // namespace

CropOverlay::CropOverlay(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends move events only while a button is down, and the cursor could not
    // change on hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(tr("Crop box"));
}

void CropOverlay::setRect(const QRectF& rect)
{
    if (rect == m_rect)
        return;
    // The old area has to be taken before m_rect changes. Repainting both areas wipes the old
    // border and handles and draws the new ones.
    const QRect before = paintedArea(m_rect);
    m_rect = rect;
    update(before | paintedArea(m_rect));
}

void CropOverlay::setVideoSize(const QSizeF& size)
{
    if (size == m_videoSize)
        return;
    m_videoSize = size;
    // A new size can shift the whole picture frame, so a partial repaint would not do.
    update();
}

void CropOverlay::setRatio(std::optional<double> ratio)
{
    // The current box keeps its shape; the ratio takes effect at the next corner drag.
    m_ratio = ratio;
}

QRectF CropOverlay::pictureFrame(const QSizeF& area, const QSizeF& video)
{
    if (video.width() > 0 && video.height() > 0 && area.width() > 0 && area.height() > 0)
        return MediaTrimmer::pictureRect(area, video);
    return QRectF(QPointF(0, 0), area);
}

QRectF CropOverlay::boxOnScreen() const
{
    const QRectF f = pictureFrame(size(), m_videoSize);
    return {f.x() + m_rect.x() * f.width(), f.y() + m_rect.y() * f.height(), m_rect.width() * f.width(),
            m_rect.height() * f.height()};
}

QPointF CropOverlay::handleCentre(Corner corner) const
{
    const QRectF box = boxOnScreen();
    return {isRight(corner) ? box.right() : box.left(), isBottom(corner) ? box.bottom() : box.top()};
}

QRectF CropOverlay::moved(const QRectF& start, QPointF translation, const QRectF& frame)
{
    if (!hasArea(frame))
        return start;
    // Pointer distance becomes a fraction of the frame, then the box is held inside 0 to 1. With x
    // 0.7, width 0.2 and a drag of 100 in a frame 400 wide, 0.95 is cut to 0.8.
    const double x = std::min(1 - start.width(), std::max(0.0, start.x() + translation.x() / frame.width()));
    const double y = std::min(1 - start.height(), std::max(0.0, start.y() + translation.y() / frame.height()));
    return {x, y, start.width(), start.height()};
}

QRectF CropOverlay::resized(const QRectF& start, Corner corner, QPointF location, const QRectF& frame, const QSizeF& video,
                            std::optional<double> ratio, double minSize)
{
    if (!hasArea(frame))
        return start;
    const bool right = isRight(corner), bottom = isBottom(corner);
    // The opposite corner stays where it is.
    const double ax = right ? start.left() : start.right();
    const double ay = bottom ? start.top() : start.bottom();
    const double px = (location.x() - frame.x()) / frame.width();
    const double py = (location.y() - frame.y()) / frame.height();
    // The room between the fixed corner and the picture's edge. It wins over the minimum size: a
    // right-hand corner with its anchor at 0.95 gets at most 0.05, even if minSize is 0.08.
    const double limitX = right ? 1 - ax : ax;
    const double limitY = bottom ? 1 - ay : ay;
    // Across the anchor gives the minimum size: the box never turns over.
    double w = std::min(limitX, std::max(minSize, right ? px - ax : ax - px));
    double h = std::min(limitY, std::max(minSize, bottom ? py - ay : ay - py));
    if (ratio && *ratio > 0 && video.height() > 0 && video.width() > 0) {
        // The normalized height that goes with a normalized width of 1; the width leads.
        const double k = video.width() / (video.height() * *ratio);
        // For a 1920 by 1080 video and ratio 1, k is about 1.78, so width 0.45 goes with height
        // 0.8. If only 0.8 is free, a wanted width of 0.5 would need 0.89 and is cut to 0.45. With
        // a ratio set, the pointer's vertical position has no effect.
        if (w * k > limitY) {
            h = limitY;
            w = limitY / k;
        } else {
            h = w * k;
        }
    }
    return {right ? ax : ax - w, bottom ? ay : ay - h, w, h};
}

QRect CropOverlay::paintedArea(const QRectF& rect) const
{
    const QRectF f = pictureFrame(size(), m_videoSize);
    const QRectF box(f.x() + rect.x() * f.width(), f.y() + rect.y() * f.height(), rect.width() * f.width(),
                     rect.height() * f.height());
    // Handles reach half their area past the corners, their shadow one more point.
    const double m = handleArea / 2 + 2;
    // Rounds outwards to whole pixels, so partly covered edge pixels are repainted too.
    return box.adjusted(-m, -m, m, m).toAlignedRect();
}

void CropOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = pictureFrame(size(), m_videoSize);
    const QRectF box = boxOnScreen();

    QPainterPath dim;
    // With the odd-even rule the box, lying inside the frame, counts twice and stays clear, while
    // the rest is dimmed.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(frame);
    dim.addRect(box);
    p.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.58f));

    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 0.5));
    for (const double third : {1.0 / 3.0, 2.0 / 3.0}) {
        const double x = box.left() + box.width() * third;
        const double y = box.top() + box.height() * third;
        p.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
        p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    }

    const QColor yellow = Studio::warning();
    p.setPen(QPen(yellow, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(1, 1, -1, -1)); // inside the crop

    p.setPen(Qt::NoPen);
    for (const Corner c : corners) {
        const QRectF handle(handleCentre(c) - QPointF(handleSize / 2, handleSize / 2), QSizeF(handleSize, handleSize));
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.25f)); // a soft one-point shadow
        p.drawRoundedRect(handle.adjusted(-1, -1, 1, 1), 3, 3);
        p.setBrush(yellow);
        p.drawRoundedRect(handle, 2, 2);
    }
}

CropOverlay::Grip CropOverlay::gripAt(QPointF point) const
{
    // Handles lie on top of the box, the last drawn on top of the others.
    for (int i = 3; i >= 0; --i) {
        const QPointF c = handleCentre(corners[i]);
        if (std::abs(point.x() - c.x()) <= handleArea / 2 && std::abs(point.y() - c.y()) <= handleArea / 2)
            return static_cast<Grip>(i + 2);
    }
    return boxOnScreen().contains(point) ? Grip::box : Grip::none;
}

// The closed hand depends on m_grip, not on the argument, so callers must set or clear m_grip
// before calling this.
void CropOverlay::updateCursor(Grip grip)
{
    if (grip == Grip::none)
        unsetCursor();
    else if (grip == Grip::box)
        setCursor(m_grip == Grip::box ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    else
        setCursor(Qt::CrossCursor);
}

// Emits only on a real change, for example not while a box is pushed further against an edge it
// already touches.
void CropOverlay::apply(const QRectF& rect)
{
    if (rect == m_rect)
        return;
    setRect(rect);
    emit rectChanged(m_rect);
}

void CropOverlay::mousePressEvent(QMouseEvent* event)
{
    const Grip grip = event->button() == Qt::LeftButton ? gripAt(event->position()) : Grip::none;
    if (grip == Grip::none) {
        event->ignore();
        return;
    }
    m_grip = grip;
    m_moving = false;
    m_pressPoint = event->position();
    // Moves are worked out from this start and not step by step. A pointer that overshoots an edge
    // and comes back therefore finds the box where it should be.
    m_dragStart = m_rect;
    updateCursor(grip);
    event->accept();
}

void CropOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (m_grip == Grip::none || !m_dragStart) {
        updateCursor(gripAt(event->position()));
        return;
    }
    const QRectF frame = pictureFrame(size(), m_videoSize);
    if (m_grip == Grip::box) {
        const QPointF translation = event->position() - m_pressPoint;
        // The move starts once the pointer has gone a point; a click alone moves nothing.
        if (!m_moving && std::max(std::abs(translation.x()), std::abs(translation.y())) < 1)
            return;
        // Stays set for the rest of the drag, so the box can also be brought back to within a
        // point of its start.
        m_moving = true;
        apply(moved(*m_dragStart, translation, frame));
    } else {
        const auto corner = static_cast<Corner>(static_cast<int>(m_grip) - 2);
        // The corner goes to the pointer's position itself, so the distance from the press point
        // is not needed.
        apply(resized(*m_dragStart, corner, event->position(), frame, m_videoSize, m_ratio, m_minSize));
    }
}

void CropOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_grip == Grip::none) {
        event->ignore();
        return;
    }
    // Cleared before the cursor update, which would otherwise show the closed hand again.
    m_grip = Grip::none;
    m_dragStart.reset();
    updateCursor(gripAt(event->position()));
}

void CropOverlay::keyPressEvent(QKeyEvent* event)
{
    // Steps are overlay points, not fractions: one point in a frame 500 wide moves the box by
    // 0.002.
    const double step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPointF by;
    switch (event->key()) {
    case Qt::Key_Left:
        by = {-step, 0};
        break;
    case Qt::Key_Right:
        by = {step, 0};
        break;
    case Qt::Key_Up:
        by = {0, -step};
        break;
    case Qt::Key_Down:
        by = {0, step};
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Keys are ignored during a drag, since the next mouse move would compute from m_dragStart and
    // undo their effect.
    if (m_grip == Grip::none)
        apply(moved(m_rect, by, pictureFrame(size(), m_videoSize)));
}

void CropOverlay::leaveEvent(QEvent*)
{
    if (m_grip == Grip::none)
        unsetCursor();
}
