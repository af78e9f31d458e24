#pragma once
#include <QWidget>

class OutputFolderLabel;
class QLabel;
class QPushButton;
class QShortcut;

// The footer row of every screen that queues work: the output folder on the left, the
// screen's primary action on the right. Ctrl+Return presses the action (ignored while it
// is disabled). It builds no jobs: triggered() runs the screen's enqueue step.
//
// The action reads `label` for 0 or 1 file and "label (N files)" for more, and is
// disabled while the count is 0 or the screen's own condition (setActionEnabled) is false.
class AddToQueueButton : public QWidget {
    Q_OBJECT
public:
    explicit AddToQueueButton(const QString& label, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    // The action's symbol ("play.fill" unless a screen names its own).
    void setSymbol(const QString& symbol);
    QString label() const { return m_label; }
    // How many files the action will queue (screens pass the length of their list).
    void setCount(int count);
    int count() const { return m_count; }
    // The screen's own extra condition (true where it has none).
    void setActionEnabled(bool enabled);
    bool isActionEnabled() const { return m_enabled; }

    // Whether pressing does anything now (count > 0 and the screen's condition).
    bool canTrigger() const { return m_count > 0 && m_enabled; }
    // The button's text, e.g. "Convert" or "Convert (3 files)".
    static QString buttonText(const QString& label, int count);
    QString buttonText() const { return buttonText(m_label, m_count); }
    // The output-folder line as shown (home folder written as "~").
    QString folderText() const;

    QPushButton* button() const { return m_button; }

    // Presses the action the way a click or the shortcut does (nothing while disabled).
    void press();

Q_SIGNALS:
    void triggered();

private:
    void refresh();

    QString m_label;
    QString m_symbol = QStringLiteral("play.fill");
    int m_count = 0;
    bool m_enabled = true;
    OutputFolderLabel* m_folderLabel = nullptr;
    QPushButton* m_button = nullptr;
};
