#pragma once
#include "Engine/core/Tool.h"

#include <QAbstractButton>

// One sidebar row: the tool's symbol, and (unless compact) its title and, when selected,
// an accent dot. Selected rows have a tinted fill, the hovered row an inset fill.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(Tool tool, bool compact, QWidget* parent = nullptr);

    Tool tool() const { return m_tool; }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    bool isCompact() const { return m_compact; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void hoverChanged(Tool tool, bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override {} // selection is set by the sidebar, never toggled by a click

private:
    QFont titleFont() const;
    Tool m_tool;
    bool m_compact;
    bool m_hovered = false;
};
