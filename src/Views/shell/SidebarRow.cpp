/*
 * Draws a row by hand and reports the pointer entering or leaving, without deciding anything
 * itself. The checked state is the selection, and the hover fill follows setHovered() alone: the
 * enter and leave events just emit hoverChanged, and the receiver sets the flag. The size hints
 * and paintEvent() repeat the same paddings and widths, so they must change together.
 */
#include "Views/shell/SidebarRow.h"

#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include <QPainter>
#include <QPainterPath>

SidebarRow::SidebarRow(Tool tool, bool compact, QWidget* parent)
    : QAbstractButton(parent)
    , m_tool(tool)
    , m_compact(compact)
{
    setCheckable(true);
    // Focus comes by Tab and not by a click, so the ring in paintEvent() stays away from mouse
    // users.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(title(tool));
    setAccessibleName(title(tool));
    setText(title(tool));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(29);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("row-") + rawValue(tool));
}

void SidebarRow::setSelected(bool selected)
{
    if (selected != isChecked()) {
        setChecked(selected);
        update();
    }
}

void SidebarRow::setHovered(bool hovered)
{
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

QFont SidebarRow::titleFont() const
{
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    return f;
}

QSize SidebarRow::sizeHint() const
{
    const int pad = m_compact ? 8 : 11;
    if (m_compact)
        return {pad + 21 + pad, 29};
    // Measured in the selected weight whatever the state, so selecting a row never changes its
    // hint. A 100 px title gives 11 + 21 + 10 + 100 + 10 + 5 + 11 = 168.
    QFont bold = font();
    bold.setPixelSize(13);
    bold.setWeight(QFont::DemiBold);
    const int text = QFontMetrics(bold).horizontalAdvance(title(m_tool));
    return {pad + 21 + 10 + text + 10 + 5 + pad, 29};
}

// Leaves the title out, so a narrow sidebar shortens the text instead of forcing the row wider.
QSize SidebarRow::minimumSizeHint() const
{
    const int pad = m_compact ? 8 : 11;
    return {pad + 21 + pad, 29};
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    QPainterPath bg;
    bg.addRoundedRect(QRectF(rect()), 6, 6);
    if (selected)
        p.fillPath(bg, Studio::selected());
    else if (m_hovered)
        p.fillPath(bg, Studio::inset());

    const int pad = m_compact ? 8 : 11;
    const QColor iconColor = selected ? Studio::accent() : Studio::muted();
    const QRect iconFrame(m_compact ? (width() - 21) / 2 : pad, 0, 21, height());
    ToolIcons::paint(p, QRect(iconFrame.x() + 2, (height() - 16) / 2, 17, 16), symbolName(m_tool), iconColor);

    // The inset is half the pen's width, which keeps the whole stroke inside the row.
    if (hasFocus()) {
        p.setPen(QPen(Studio::accent(), 1.2));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 6, 6);
    }
    if (m_compact)
        return;
    // QRect::right() is the last pixel inside, hence the + 1: 31 + 1 + 10 = 42.
    const int textX = iconFrame.right() + 1 + 10;
    p.setFont(titleFont());
    p.setPen(Studio::ink());
    // The selection dot keeps its own room: a long title ends in an ellipsis before it.
    const int dotRoom = selected ? 5 + 6 : 0;
    // In a row 202 px wide the text gets 149 px, or 138 when selected. It then ends at 180, 6 px
    // before the dot at 186.
    const QRect textRect(textX, 0, width() - textX - pad - dotRoom, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        p.fontMetrics().elidedText(title(m_tool), Qt::ElideRight, textRect.width()));
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(Studio::accent());
        p.drawEllipse(QRectF(width() - pad - 5, (height() - 5) / 2.0, 5, 5));
    }
}

void SidebarRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    Q_EMIT hoverChanged(m_tool, true);
}

void SidebarRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    Q_EMIT hoverChanged(m_tool, false);
}
