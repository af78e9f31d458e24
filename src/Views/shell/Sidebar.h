#pragma once
#include "Engine/core/Tool.h"

#include <QHash>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SidebarRow;

// The main window's sidebar: the brand header, the tools by section (Settings left out),
// and a footer with the Settings row and the toggle between the full sidebar (222 px)
// and the compact icon rail (60 px). Selection and rail state belong to one window.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    explicit Sidebar(QWidget* parent = nullptr);

    static constexpr int fullWidth = 222;
    static constexpr int compactWidth = 60;

    Tool selected() const { return m_selected; }
    void setSelected(Tool tool);
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);
    void toggleCompact() { setCompact(!m_compact); }
    std::optional<Tool> hovered() const { return m_hovered; }

    // Rows as shown: every listed tool, then Settings in the footer.
    SidebarRow* row(Tool tool) const { return m_rows.value(tool); }
    // The tools listed under each section heading, in order (Settings is in the footer).
    QList<QPair<QString, QList<Tool>>> listedSections() const;
    QToolButton* toggleButton() const { return m_toggle; }
    bool isFooterRow(const SidebarRow* row) const;

Q_SIGNALS:
    void toolSelected(Tool tool);
    void compactChanged(bool compact);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    SidebarRow* makeRow(Tool tool, QWidget* parent);
    void setHovered(std::optional<Tool> tool);

    Tool m_selected = Tool::converter;
    bool m_compact = false;
    std::optional<Tool> m_hovered;
    QWidget* m_content = nullptr;
    QHash<Tool, SidebarRow*> m_rows;
    SidebarRow* m_footerRow = nullptr;
    QToolButton* m_toggle = nullptr;
};
