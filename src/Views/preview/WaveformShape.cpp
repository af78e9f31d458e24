/*
 * Turns a list of audio peaks into a painter path of evenly spaced bars scaled to a rectangle, and
 * separately draws a small waveform glyph with fixed proportions.
 */
#include "Views/preview/WaveformShape.h"

#include <algorithm>

QPainterPath WaveformShape::path(const QRectF& r) const
{
    QPainterPath path;
    const int n = int(m_peaks.size());
    if (n == 0)
        return path;
    const double step = r.width() / n;
    // With a width of 100 and 50 peaks, step is 2 and each bar 1.4 wide, leaving a gap of 0.6.
    // Below a step of about 0.71 the 0.5 minimum takes over, and below 0.5 neighbouring bars
    // overlap.
    const double barWidth = std::max(step * 0.7, 0.5);
    for (int i = 0; i < n; ++i) {
        const double h = std::max(double(m_peaks[i]) * r.height(), 1.0);
        path.addRect(QRectF(r.left() + i * step, r.center().y() - h / 2, barWidth, h));
    }
    return path;
}

#include <QColor>
#include <QPainter>

void paintWaveformSymbol(QPainter& painter, const QPointF& centre, double size, const QColor& colour)
{
    static constexpr double heights[] = {0.30, 0.55, 0.85, 1.0, 0.65, 0.40, 0.75, 0.50, 0.25};
    const int n = int(std::size(heights));
    const double step = size * 0.11;
    const double bar = step * 0.55;
    // Going back half of the n - 1 steps plus half a bar puts the middle bar exactly on the
    // centre.
    const double left = centre.x() - step * (n - 1) / 2 - bar / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int i = 0; i < n; ++i) {
        const double h = size * heights[i];
        painter.drawRoundedRect(QRectF(left + i * step, centre.y() - h / 2, bar, h), bar / 2, bar / 2);
    }
    painter.restore();
}
