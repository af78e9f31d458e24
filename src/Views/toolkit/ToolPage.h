#pragma once
#include "Engine/core/Tool.h"

#include <QWidget>

class PresetMenu;
class QLabel;
class QVBoxLayout;
class SettingsStore;

// The page of one tool screen: a header (caption line with the tool's symbol and
// section, large title, the tool's preset menu where it has preset keys, one-line
// subtitle), then the screen's content, 18 px apart. The main window puts the page in
// its scroll area, so the page grows with its content and scrolls as a whole.
//
// A screen builds its page and adds its parts to body(), top to bottom: FileListBox,
// preview, ControlPanel cards, AddToQueueButton.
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

private:
    Tool m_tool;
    QVBoxLayout* m_body = nullptr;
    QLabel* m_subtitle = nullptr;
    PresetMenu* m_presetMenu = nullptr;
};
