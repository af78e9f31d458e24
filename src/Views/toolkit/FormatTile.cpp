/*
 * Paints a checkable tile by hand: the base class draws the tile, then the symbol, an optional
 * check circle and two lines of text go on top. The title lives in the inherited button text,
 * while the detail and symbol are kept here and read again at each paint. Space is given out from
 * both edges inwards, so the text gets what the symbol and the check leave over.
 */
#include "Views/toolkit/FormatTile.h"

#include "Views/theme/FrameworkSymbols.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include <QPainter>
#include <QPainterPath>

FormatTile::FormatTile(const QString& presetID, const QString& title, const QString& detail, const QString& symbol,
                       QWidget* parent)
    : ChoiceTile(52, 7, parent)
    , m_presetID(presetID)
    , m_detail(detail)
    , m_symbol(symbol)
{
    setText(title);
    setAccessibleName(title);
    // The drawn detail may be cut short, so the full text is also given to screen readers.
    setAccessibleDescription(detail);
}

QSize FormatTile::sizeHint() const
{
    return {180, 52};
}

QSize FormatTile::minimumSizeHint() const
{
    return {120, 52};
}

void FormatTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintTile(p);
    const bool selected = isChecked();

    const int left = 12;
    const QString symbol = FrameworkSymbols::pick(m_symbol, QStringLiteral("play.fill"));
    const QRect icon(left, (height() - 17) / 2, 17, 17);
    ToolIcons::paint(p, icon, symbol, selected ? Studio::accent() : Studio::muted());

    int right = width() - 12;
    if (selected) {
        // The filled check circle, drawn here: a tinted symbol would lose its white tick.
        const QRectF check(right - 16, (height() - 16) / 2.0, 16, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Studio::accent());
        p.drawEllipse(check);
        QPainterPath tick;
        tick.moveTo(check.left() + 4.8, check.top() + 8.2);
        tick.lineTo(check.left() + 7.0, check.top() + 10.4);
        tick.lineTo(check.left() + 11.2, check.top() + 5.9);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(Qt::white), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
        right = int(check.left()) - 8;
    }

    // QRect::right() is left + width - 1, hence the + 1. The symbol spans 12 to 28, so the text
    // starts at 39.
    const int textLeft = icon.right() + 1 + 10;
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    QFont detailFont = font();
    detailFont.setPixelSize(11);
    const QFontMetrics tm(titleFont), dm(detailFont);
    const int block = tm.height() + 3 + dm.height();
    const int top = (height() - block) / 2;
    // At width 180 the text gets 168 - 39 = 129 pixels, or 144 - 39 = 105 once the check takes its
    // share. The floor of 0 keeps a very narrow tile from passing a negative width on.
    const int textWidth = std::max(0, right - textLeft);
    p.setFont(titleFont);
    p.setPen(Studio::ink());
    p.drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(text(), Qt::ElideRight, textWidth));
    p.setFont(detailFont);
    p.setPen(Studio::muted());
    p.drawText(QRect(textLeft, top + tm.height() + 3, textWidth, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               dm.elidedText(m_detail, Qt::ElideRight, textWidth));
}
