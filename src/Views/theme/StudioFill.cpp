/*
 * Stores a colour function and calls it anew at each paint.
 */
#include "Views/theme/StudioFill.h"

#include <QPainter>

StudioFill::StudioFill(ColorFunction color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
}

void StudioFill::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_color());
}
