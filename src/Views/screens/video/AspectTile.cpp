/*
 * Draws one selectable shape tile from its preset. The constructor hands name and tooltip to the
 * base tile; painting then lays the base background, a glyph on the left and two lines of text
 * beside it. Selection and enabled state are read afresh at each paint, so nothing about them is
 * stored here.
 */
#include "Views/screens/video/AspectTile.h"

#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include <QPainter>

AspectTile::AspectTile(AspectPreset preset, QWidget* parent)
    : ChoiceTile(46, 8, parent),
      m_preset(preset)
{
    setText(rawValue(preset));
    setAccessibleName(rawValue(preset) + QStringLiteral(", ") + caption(preset));
    setToolTip(caption(preset)); // narrow tiles cut the caption short
}

QSize AspectTile::sizeHint() const
{
    return {130, 46};
}

QSize AspectTile::minimumSizeHint() const
{
    return {104, 46};
}

void AspectTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(0.4);
    paintTile(p);
    const bool selected = isChecked();

    const QColor glyphColour = selected ? Studio::accent() : Studio::muted();
    // A 22 by 22 box, 10 from the left and centred in height: in a tile 46 high it starts at y =
    // 12.
    const QRectF glyph(10, (height() - 22) / 2.0, 22, 22);
    if (const std::optional<double> r = ratio(m_preset)) {
        // The shape itself, 20 on its long side.
        const QSizeF s = *r >= 1 ? QSizeF(20, 20 / *r) : QSizeF(20 * *r, 20);
        // A ratio of 2 gives an outline of 20 by 10, a ratio of 0.5 one of 10 by 20.
        const QRectF outline(glyph.center() - QPointF(s.width() / 2, s.height() / 2), s);
        p.setPen(QPen(glyphColour, 1.5));
        // The inset is half the pen width, which keeps the stroke within the outline.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(outline.adjusted(0.75, 0.75, -0.75, -0.75), 2, 2);
    } else {
        ToolIcons::paint(p, glyph.toRect(), QStringLiteral("crop"), glyphColour);
    }

    const int textLeft = int(glyph.right()) + 9;
    // At the minimum width of 104 the text starts at 41 and has 53 left; the floor of 0 guards
    // narrower tiles.
    const int textWidth = std::max(0, width() - 10 - textLeft);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    QFont captionFont = font();
    captionFont.setPixelSize(10);
    const QFontMetrics tm(titleFont), cm(captionFont);
    const int block = tm.height() + 1 + cm.height();
    const int top = (height() - block) / 2;
    p.setFont(titleFont);
    p.setPen(Studio::ink());
    p.drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(text(), Qt::ElideRight, textWidth));
    p.setFont(captionFont);
    p.setPen(Studio::muted());
    p.drawText(QRect(textLeft, top + tm.height() + 1, textWidth, cm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               cm.elidedText(caption(m_preset), Qt::ElideRight, textWidth));
}
