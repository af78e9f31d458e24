/*
 * Fills a rounded rectangle and strokes its border along the same path; paintEvent passes the
 * widget's rect to the static paintPanel().
 */
#include "Views/theme/StudioPanel.h"

#include "Views/theme/Studio.h"

#include <QPainter>
#include <QPainterPath>

StudioPanel::StudioPanel(QWidget* parent)
    : QWidget(parent)
{
}

void StudioPanel::paintPanel(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-px pen covers half a pixel on either side of the path, hence the inset.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5); // border inside the edge
    QPainterPath path;
    path.addRoundedRect(inner, radius, radius);
    painter.fillPath(path, Studio::panel());
    painter.setPen(QPen(Studio::line(), 1.0));
    painter.drawPath(path);
    painter.restore();
}

void StudioPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPanel(p, rect());
}
