/*
 * Paints a fixed drawing laid out in its own coordinates around an origin, which the static
 * paint() maps into the target rectangle. The widget's paintEvent only passes its own rect to
 * paint(), so both ways of using it give the same picture.
 */
#include "Views/theme/ImportArtwork.h"

#include "Views/theme/Studio.h"

#include <QPainter>

ImportArtwork::ImportArtwork(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ImportArtwork::paint(QPainter& p, const QRectF& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.left() + 0.77 * rect.width(), rect.top() + 0.5 * rect.height());
    // The smaller ratio wins, so the drawing is never stretched: a 520 x 252 rect gives min(2, 1)
    // = 1.
    const qreal s = std::min(rect.height() / 126.0, rect.width() / 520.0);
    p.scale(s, s);

    QColor white(255, 255, 255);
    white.setAlphaF(0.3f);
    p.setPen(QPen(white, 0.75));
    // Ticks stand 7 units apart; multiples of 21 (-126, -105, 0) reach down to 50, the others to
    // 47.
    for (int x = -126; x <= 126; x += 7)
        p.drawLine(QPointF(x, 44), QPointF(x, x % 21 == 0 ? 50 : 47));

    white.setAlphaF(0.24f);
    p.setPen(QPen(white, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(-64, -38, 128, 72));
    p.drawRect(QRectF(-38, -38, 76, 72));
    p.drawRect(QRectF(-21, -38, 42, 72));

    const QColor accent = Studio::accent();
    p.setPen(QPen(accent, 1.6));
    for (int sx : {-1, 1}) {
        for (int sy : {-1, 1}) {
            const QPointF pts[3] = {{54.0 * sx, 36.0 * sy - 2}, {64.0 * sx, 36.0 * sy - 2}, {64.0 * sx, 26.0 * sy - 2}};
            p.drawPolyline(pts, 3);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QRectF(-2, -4, 4, 4));
    p.restore();
}

void ImportArtwork::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, rect());
}
