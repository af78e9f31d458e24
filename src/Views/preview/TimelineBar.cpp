/*
 * Draws a strip of thumbnails or a waveform with the selection and the playhead over it, and turns
 * mouse drags into seeks and selection changes. layout() works out the geometry from the model's
 * times and the range, and both painting and hit testing use it, so the handles are grabbed where
 * they are drawn. A press fixes what is dragged, and dragTo() then handles each move until the
 * release. A drag doesn't write the range here: the time goes to a mover callback, and the drawn
 * range changes only through setRange().
 */
#include "Views/preview/TimelineBar.h"

#include "Engine/preview/PlayerModel.h"
#include "Views/theme/Studio.h"
#include "Views/preview/WaveformShape.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
double unit(double q)
{
    return q > 0 ? std::min(q, 1.0) : 0.0; // NaN counts as 0
}

void paintChevron(QPainter& p, const QRectF& r, bool left)
{
    const QPointF c = r.center();
    const double dx = 2.5, dy = 5;
    QPainterPath path;
    if (left) {
        path.moveTo(c.x() + dx, c.y() - dy);
        path.lineTo(c.x() - dx, c.y());
        path.lineTo(c.x() + dx, c.y() + dy);
    } else {
        path.moveTo(c.x() - dx, c.y() - dy);
        path.lineTo(c.x() + dx, c.y());
        path.lineTo(c.x() - dx, c.y() + dy);
    }
    QPen pen(QColor(0, 0, 0, int(255 * 0.7)), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}
} // namespace

TimelineBar::TimelineBar(PlayerModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // Without tracking, move events come only while a button is held, and the cursor couldn't
    // change on hovering over a handle.
    setMouseTracking(true);
    setFixedHeight(54 + 2 * marginY);
    setMinimumWidth(2 * marginX + 40);
    // Several model signals in a row cost little, since update() merges them into one later paint.
    auto redraw = [this] { update(); };
    connect(&m_model, &PlayerModel::durationChanged, this, redraw);
    connect(&m_model, &PlayerModel::currentTimeChanged, this, redraw);
    connect(&m_model, &PlayerModel::thumbnailsChanged, this, redraw);
    connect(&m_model, &PlayerModel::thumbnailChanged, this, redraw);
    connect(&m_model, &PlayerModel::waveformChanged, this, redraw);
    connect(&m_model, &PlayerModel::hasVideoChanged, this, redraw);
}

void TimelineBar::setRange(double start, double end)
{
    if (start == m_start && end == m_end)
        return;
    m_start = start;
    m_end = end;
    update();
}

void TimelineBar::setShowsRange(bool shows)
{
    m_showsRange = shows;
    update();
}

// Each mover gets the time under the mouse and returns the time it applied, which dragTo() then
// seeks to.
void TimelineBar::setMovers(Mover onStart, Mover onEnd)
{
    m_onStart = std::move(onStart);
    m_onEnd = std::move(onEnd);
}

QRectF TimelineBar::stripRect() const
{
    return QRectF(marginX, marginY, std::max(width() - 2 * marginX, 0), std::max(height() - 2 * marginY, 0));
}

TimelineBar::Layout TimelineBar::layout() const
{
    const QRectF strip = stripRect();
    Layout l;
    // At least 1, because timeAt() divides by it even when the widget is too narrow for a strip.
    l.w = std::max(strip.width(), 1.0);
    l.h = strip.height();
    // Keeps the divisions below valid while the duration is still 0.
    l.d = std::max(m_model.duration(), 0.001);
    // On a strip 400 wide, a selection from 5 to 15 s in a 20 s file gives startX 100 and endX
    // 300, with 100 pixels dimmed on each side.
    l.startX = unit(m_start / l.d) * l.w;
    l.endX = unit(m_end / l.d) * l.w;
    l.playheadX = unit(m_model.currentTime() / l.d) * l.w;
    l.leftDim = QRectF(0, 0, l.startX, l.h);
    l.rightDim = QRectF(l.endX, 0, std::max(l.w - l.endX, 0.0), l.h);
    // A very short selection still gets a frame 6 pixels wide, so its border can be drawn.
    l.frame = QRectF(l.startX, 0, std::max(l.endX - l.startX, 6.0), l.h);
    // Handles are centred on the selection's edges, so at the start or end of the file half a
    // handle lies outside the strip.
    l.startHandle = QRectF(l.startX - handleWidth / 2.0, 0, handleWidth, l.h);
    l.endHandle = QRectF(l.endX - handleWidth / 2.0, 0, handleWidth, l.h);
    l.playhead = QRectF(l.playheadX - 1, -5, 2, l.h + 10);
    return l;
}

// The reverse of layout(), with x counted from the strip's left edge. With 400 pixels for 20 s,
// 100 gives 5 s; -30 gives 0 and 450 gives 20 s, so a drag past the ends stays within the file.
double TimelineBar::timeAt(double x) const
{
    const Layout l = layout();
    return unit(x / l.w) * l.d;
}

void TimelineBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Layout l = layout();
    // From here on coordinates count from the strip's corner, as in layout().
    p.translate(stripRect().topLeft());

    // Filmstrip or waveform, clipped to the rounded strip.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, l.w, l.h), 6, 6);
    p.setClipPath(clip);
    QColor tileBack = Studio::muted();
    tileBack.setAlphaF(0.25f);
    const QVector<QImage>& tiles = m_model.thumbnails();
    // Thumbnails take precedence over a waveform. A video with neither shows just the tinted
    // strip.
    if (!tiles.isEmpty()) {
        const int n = int(tiles.size());
        const double tw = l.w / n;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < n; ++i) {
            const QRectF tile(i * tw, 0, tw, l.h);
            p.fillRect(tile, tileBack);
            const QImage& img = tiles[i];
            if (img.isNull())
                continue;
            // Fill the tile, keeping the aspect ratio; the tile crops the rest.
            const double scale = std::max(tile.width() / img.width(), tile.height() / img.height());
            // A 160x90 image in a tile of 50x54 is scaled by the larger of 0.3125 and 0.6, giving
            // 96x54; the tile then cuts 23 pixels from each side.
            const QSizeF drawn(img.width() * scale, img.height() * scale);
            const QRectF target(tile.center().x() - drawn.width() / 2, tile.center().y() - drawn.height() / 2,
                                drawn.width(), drawn.height());
            p.save();
            // Intersecting keeps the strip's rounded clip in force; replacing it would let the
            // outer tiles paint over the corners.
            p.setClipRect(tile, Qt::IntersectClip);
            p.drawImage(target, img);
            p.restore();
        }
    } else {
        p.fillRect(QRectF(0, 0, l.w, l.h), tileBack);
        if (!m_model.waveform().isEmpty()) {
            QColor fill = Studio::accent();
            fill.setAlphaF(0.85f);
            const QPainterPath bars = WaveformShape(m_model.waveform()).path(QRectF(0, 4, l.w, std::max(l.h - 8, 0.0)));
            p.fillPath(bars, fill);
        } else if (!m_model.hasVideo()) {
            paintWaveformSymbol(p, QPointF(l.w / 2, l.h / 2), 18, Studio::muted());
        }
    }
    // Lifts the rounded clip, since the handles and the playhead reach beyond the strip.
    p.restore();

    if (m_showsRange) {
        const QColor dim(0, 0, 0, int(255 * 0.55));
        p.fillRect(l.leftDim, dim);
        p.fillRect(l.rightDim, dim);
        // Border stroked inside the frame's shape.
        QPen pen(Studio::warning(), 3);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The 3 pixel pen is centred on its path, so an inset of 1.5 keeps the border within the
        // frame.
        p.drawRoundedRect(l.frame.adjusted(1.5, 1.5, -1.5, -1.5), 2.5, 2.5);
        // The end handle is painted last and covers the start handle where they meet; hit() has to
        // test them in the matching order.
        for (const auto& [r, left] : {std::pair{l.startHandle, true}, std::pair{l.endHandle, false}}) {
            p.setPen(Qt::NoPen);
            p.setBrush(Studio::warning());
            p.drawRoundedRect(r, 3, 3);
            paintChevron(p, r, left);
        }
    }

    // Playhead: white with a soft dark edge, standing out above and below the strip.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, int(255 * 0.35)));
    p.drawRoundedRect(l.playhead.adjusted(-1, -1, 1, 1), 1.5, 1.5);
    p.fillRect(l.playhead, Qt::white);
}

TimelineBar::Drag TimelineBar::hit(const QPointF& pos) const
{
    // Handles are tested before the strip, so their outer halves can be grabbed too. Elsewhere in
    // the margins nothing is hit.
    const QPointF p = pos - stripRect().topLeft();
    const Layout l = layout();
    if (m_showsRange) {
        // The end handle lies on top of the start handle.
        if (l.endHandle.contains(p))
            return Drag::end;
        if (l.startHandle.contains(p))
            return Drag::start;
    }
    if (QRectF(0, 0, l.w, l.h).contains(p))
        return Drag::scrub;
    return Drag::none;
}

void TimelineBar::dragTo(double x)
{
    // Playback would otherwise keep moving the playhead away from the mouse. It isn't resumed
    // after the drag.
    if (m_model.isPlaying())
        m_model.pause();
    const double t = timeAt(x);
    switch (m_drag) {
    case Drag::scrub:
        m_model.seek(t);
        break;
    case Drag::start:
        // Seeks to the time the mover applied, not the one under the mouse: if the mouse asks for
        // 12 s and the mover allows 9.9, the playhead goes to 9.9, on the selection's real edge.
        m_model.seek(m_onStart ? m_onStart(t) : t);
        break;
    case Drag::end:
        m_model.seek(m_onEnd ? m_onEnd(t) : t);
        break;
    case Drag::none:
        break;
    }
}

void TimelineBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Decided once per press, so dragging one handle across the other doesn't switch between them.
    m_drag = hit(event->position());
    if (m_drag == Drag::none)
        return;
    // The press itself already counts as a move, so a plain click on the strip seeks there.
    dragTo(event->position().x() - stripRect().left());
}

void TimelineBar::mouseMoveEvent(QMouseEvent* event)
{
    // Only x matters during a drag; the pointer may wander above or below the bar.
    if (m_drag != Drag::none) {
        dragTo(event->position().x() - stripRect().left());
        return;
    }
    const Drag over = hit(event->position());
    if (over == Drag::start || over == Drag::end)
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
}

void TimelineBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_drag = Drag::none;
}

void TimelineBar::leaveEvent(QEvent*)
{
    // A running drag keeps its cursor when the pointer leaves the bar.
    if (m_drag == Drag::none)
        unsetCursor();
}
