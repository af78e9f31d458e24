#pragma once
#include "Views/theme/StudioPanel.h"

class ControlRow;
class MicroLabel;
class QVBoxLayout;

// A settings card: a MicroLabel caption, 12 px above the content, 16 px of padding, the
// panel look. Check boxes inside it are drawn as switches and controls use the small size.
class ControlPanel : public StudioPanel {
    Q_OBJECT
public:
    explicit ControlPanel(const QString& title, QWidget* parent = nullptr);

    ControlRow* addRow(const QString& title, QWidget* content);
    void addRow(ControlRow* row);
    void addWidget(QWidget* widget);
    QVBoxLayout* contentLayout() const { return m_content; }
    QString title() const;
    void setTitle(const QString& title);

protected:
    bool event(QEvent* event) override;

private:
    void polishControls();
    MicroLabel* m_caption;
    QVBoxLayout* m_content;
};
