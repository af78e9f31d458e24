#pragma once
#include "Engine/capture/ScreenshotCapture.h"
#include "Views/toolkit/ToolPage.h"

class ControlPanel;
class ControlRow;
class QGridLayout;
class QLabel;
class QPushButton;
class ScreenPermissionNote;
class SegmentedPicker;
class SettingsStore;

// The Screenshot page: what to capture, where the picture goes (a file, the clipboard or
// both), and the screenshots saved in this run. Captures are the app's (ScreenshotTaker):
// one started here finishes and is saved when the page is gone; a page shows the one
// running, and the outcome of the last.
class ScreenshotView : public ToolPage {
    Q_OBJECT
public:
    ScreenshotView(SettingsStore& settings, QWidget* parent = nullptr);

    // Starts one capture; nothing while one runs or when neither output is on.
    void capture();

    bool isBusy() const { return m_busy; }
    QString message() const { return m_message; }
    bool isPermitted() const { return m_permitted; }
    bool needsRestart() const { return m_needsRelaunch; }
    // The file the last capture saved (empty when none).
    QString lastSaved() const;

    // For tests and screenshots.
    QPushButton* captureButton() const { return m_button; }
    QLabel* hintLabel() const { return m_hint; }
    QWidget* shadowRow() const;
    QLabel* messageLabel() const { return m_messageLabel; }
    ScreenPermissionNote* permissionNote() const { return m_note; }
    ControlPanel* recentPanel() const { return m_recent; }
    QList<QWidget*> thumbnails() const;

Q_SIGNALS:
    // A capture has ended, whatever its outcome.
    void captureFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    void fillHistory();
    void layoutHistory();
    // Takes the running or last capture's state from the taker.
    void follow();
    void setMessage(const QString& text);
    void checkPermission();

    SettingsStore& m_settings;
    bool m_busy = false;
    QString m_message;
    bool m_permitted = true;
    bool m_needsRelaunch = false;

    ScreenPermissionNote* m_note;
    QLabel* m_hint;
    ControlRow* m_delayRow;
    ControlRow* m_pointerRow;
    ControlRow* m_shadowRow;
    ControlRow* m_formatRow;
    QLabel* m_messageLabel;
    QPushButton* m_button;
    ControlPanel* m_recent;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QList<QWidget*> m_tiles;
    int m_columns = 0;
};
