/*
 * Draws a selectable tile whose checked state is decided by its owner. Painting reads isChecked(),
 * a click leaves that state as it was, and the owner changes it through setSelected().
 */
#include "Views/toolkit/ChoiceTile.h"

#include "Views/theme/Studio.h"

#include <QPainter>
#include <QPainterPath>

ChoiceTile::ChoiceTile(int height, double cornerRadius, QWidget* parent)
    : QAbstractButton(parent),
      m_radius(cornerRadius)
{
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Qt toggles a checkable button before it emits clicked(), so this toggles it back: an
    // unselected tile goes false, true, false. Connected first, it runs before slots connected
    // later, which see the restored state.
    connect(this, &QAbstractButton::clicked, this, [this] { setChecked(!isChecked()); });
}

void ChoiceTile::setSelected(bool selected)
{
    setChecked(selected);
    update();
}

void ChoiceTile::paintTile(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    // Moved in by half a pixel so that the 1 px border falls on whole pixels and isn't cut at the
    // edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, m_radius, m_radius);
    p.fillPath(shape, selected ? Studio::selected() : Studio::inset());
    p.setPen(QPen(selected ? Studio::accent() : Studio::line(), 1));
    p.drawPath(shape);
    if (hasFocus()) {
        p.setPen(QPen(Studio::accent(), 2));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), m_radius - 1, m_radius - 1);
    }
}
