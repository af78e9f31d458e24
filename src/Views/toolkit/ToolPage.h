#pragma once
#include "Engine/core/Tool.h"

#include <QWidget>

class PresetMenu;
class QLabel;
class QVBoxLayout;
class SettingsStore;

// The page of one tool screen: a header (caption line with the tool's symbol and
// section, large title, the tool's preset menu where it has preset keys, one-line
// subtitle), then the screen's content, 18 px apart, then the footer. The main window
// puts the page in its scroll area, so the page grows with its content and scrolls as a
// whole, and lifts the footer out of it (takeFooter) so that the action stays in view
// above the queue panel however long the page or the queue.
//
// A screen builds its page and adds its parts with addWidget(), top to bottom:
// FileListBox, preview, ControlPanel cards, AddToQueueButton. An AddToQueueButton goes
// into the footer by itself (a screen may have more than one, shown by turns).
class ToolPage : public QWidget {
    Q_OBJECT
public:
    ToolPage(Tool tool, const QString& subtitle, SettingsStore& settings, QWidget* parent = nullptr);

    Tool tool() const { return m_tool; }
    QVBoxLayout* body() const { return m_body; }
    void addWidget(QWidget* widget, int stretch = 0);
    void addLayout(QLayout* layout, int stretch = 0);

    // "VIDEO TOOLS", "UTILITIES"; empty when the tool is in no section.
    static QString captionText(Tool tool);
    QString subtitle() const;
    // Null for tools without preset keys (Media Info, Settings).
    PresetMenu* presetMenu() const { return m_presetMenu; }

    // The footer row holding the screen's action buttons; null while it has none.
    QWidget* footer() const { return m_footer; }
    // Takes the footer out of the page for the caller to place (and own); null when the
    // page has none or it was taken already.
    QWidget* takeFooter();

private:
    void addToFooter(QWidget* widget);

    Tool m_tool;
    QVBoxLayout* m_body = nullptr;
    QLabel* m_subtitle = nullptr;
    PresetMenu* m_presetMenu = nullptr;
    QWidget* m_footer = nullptr;
    bool m_footerTaken = false;
};
