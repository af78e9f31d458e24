/*
 * Chooses between symbols by whether they really draw, and supplies pixmaps for them, either
 * cached from ToolIcons or painted here as status marks. Both the choice and the symbol pixmaps
 * are remembered in static tables.
 */
#include "Views/theme/FrameworkSymbols.h"

#include "Views/theme/ToolIcons.h"

#include <QHash>
#include <QImage>

namespace {
// A symbol drawn from the desktop's icon theme is blank where no theme provides it.
bool drawable(const QString& symbol)
{
    // Answers are kept for the whole run, so a later change of icon theme doesn't alter them.
    static QHash<QString, bool> known;
    if (auto it = known.constFind(symbol); it != known.constEnd())
        return *it;
    bool ok = ToolIcons::has(symbol);
    // A symbol with a resource path is accepted as it is. Any other is rendered at 16 px and
    // scanned until one pixel isn't fully transparent.
    if (ok && ToolIcons::resourcePath(symbol).isEmpty()) {
        const QImage image = ToolIcons::pixmap(symbol, 16, Qt::black).toImage();
        ok = false;
        for (int y = 0; y < image.height() && !ok; ++y)
            for (int x = 0; x < image.width() && !ok; ++x)
                ok = qAlpha(image.pixel(x, y)) > 0;
    }
    known.insert(symbol, ok);
    return ok;
}
} // namespace

QString FrameworkSymbols::pick(const QString& wanted, const QString& standIn)
{
    return drawable(wanted) ? wanted : standIn;
}

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

QPixmap FrameworkSymbols::cachedPixmap(const QString& symbol, int size, const QColor& color, qreal dpr)
{
    static QHash<QString, QPixmap> cache;
    // Every input that changes the picture is in the key: opaque black at size 16 and ratio 2 ends
    // in "|16|ff000000|2".
    const QString key = symbol + QLatin1Char('|') + QString::number(size) + QLatin1Char('|')
        + QString::number(color.rgba(), 16) + QLatin1Char('|') + QString::number(dpr);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // Tested before the insert, so the table can reach 257 entries; the next new key empties it.
    // Pixmaps already handed out share their data and stay valid.
    if (cache.size() > 256)
        cache.clear();
    const QPixmap pm = ToolIcons::pixmap(symbol, size, color, dpr);
    cache.insert(key, pm);
    return pm;
}

QPixmap FrameworkSymbols::mark(Mark mark, int size, const QColor& color, qreal dpr)
{
    // Size 16 at ratio 1.5 gives 24 device pixels and a scale of 1.5 below. At least 1, because a
    // null pixmap can't be painted on.
    const int px = std::max(1, int(std::lround(size * dpr)));
    QPixmap out(px, px);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / 16.0, px / 16.0); // draw on a 16-unit grid
    // Used in Clear mode, which erases what lies under the stroke, so the black never shows and
    // the background comes through.
    const QPen cut(Qt::black, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Leaves the painter in Clear mode, so it has to be the last thing a mark draws.
    auto exclamation = [&p](double top, double bottom, double dot) {
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, top), QPointF(8, bottom));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(8, dot), 1.05, 1.05);
    };
    switch (mark) {
    case Mark::checkCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(cut);
        p.setBrush(Qt::NoBrush);
        QPainterPath check;
        check.moveTo(4.8, 8.3);
        check.lineTo(7.1, 10.6);
        check.lineTo(11.3, 5.6);
        p.drawPath(check);
        break;
    }
    case Mark::xCircle:
        p.setPen(QPen(color, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5.6, 5.6), QPointF(10.4, 10.4));
        p.drawLine(QPointF(10.4, 5.6), QPointF(5.6, 10.4));
        break;
    case Mark::alertOctagon: {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // Starting half a step round gives flat sides: the first corner is near (14.65, 10.76)
            // and the last near (14.65, 5.24), one above the other.
            const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
            octagon << QPointF(8 + 7.2 * std::cos(a), 8 + 7.2 * std::sin(a));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(octagon);
        exclamation(4.3, 8.6, 11.3);
        break;
    }
    case Mark::alertTriangle: {
        QPainterPath triangle;
        triangle.moveTo(8, 1.2);
        triangle.lineTo(15.3, 14.3);
        triangle.lineTo(0.7, 14.3);
        triangle.closeSubpath();
        // The outline in the fill colour rounds the corners and adds 0.6 on each side, which still
        // fits: 15.3 + 0.6 = 15.9 of 16.
        p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        p.drawPath(triangle);
        exclamation(6.0, 9.6, 12.0);
        break;
    }
    }
    p.end();
    // Set after painting: a ratio set earlier would make the painter scale by it on top of the
    // grid's own scale.
    out.setDevicePixelRatio(dpr);
    return out;
}
