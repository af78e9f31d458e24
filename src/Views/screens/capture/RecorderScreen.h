#pragma once
#include "Engine/capture/RecordingOptions.h"
#include "Views/toolkit/ToolPage.h"

#include <optional>

class ControlPanel;
class ControlRow;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ScreenPermissionNote;
class ScreenRecorder;
class SegmentedPicker;
class SettingsStore;

// The Screen Recorder page: what to record, the sound and video settings, and the status
// strip that starts, counts down, stops and times a recording of the shared recorder.
// Built anew each time the tool is chosen; the recording itself goes on without it.
class RecorderScreen : public ToolPage {
    Q_OBJECT
public:
    RecorderScreen(SettingsStore& settings, QWidget* parent = nullptr);

    // The options Start would pass now: without sound while no sound server answers.
    RecordingOptions options() const;
    bool canStart() const;
    // Reloads the recorder's sources and keeps the chosen ones where still listed, and asks
    // again whether a sound server answers (off the main thread).
    void refresh();
    // Whether a sound server answered the last check (of any page); none until the first.
    std::optional<bool> soundServer() const { return m_soundServer; }

    // For tests and screenshots.
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stopButton; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* countdownLabel() const { return m_countdownText; }
    QLabel* clockLabel() const { return m_clock; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* errorLabel() const { return m_error; }
    QWidget* errorLine() const { return m_errorLine; }
    ScreenPermissionNote* permissionNote() const { return m_note; }
    SegmentedPicker* sourcePicker() const { return m_sourcePicker; }
    QComboBox* displayPicker() const { return m_displays; }
    QComboBox* windowPicker() const { return m_windows; }
    QLabel* chooserNote() const { return m_chooserNote; }
    QCheckBox* clicksSwitch() const { return m_clicks; }
    QCheckBox* systemAudioSwitch() const { return m_systemAudio; }
    QCheckBox* microphoneSwitch() const { return m_microphone; }
    QLabel* soundNote() const { return m_soundNote; }
    QToolButton* refreshButton() const { return m_refresh; }
    QWidget* settingsPanels() const { return m_settingsBox; }
    ControlPanel* recentPanel() const { return m_recent; }
    void setRecordWindow(bool window);
    void setWindowID(quint32 id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void fillSources();
    void fillRecent();
    void pressShortcut();
    void pressStart();
    void checkSoundServer();
    // The sound switches: as stored, or off and disabled while no sound server answers.
    void showSound();

    SettingsStore& m_settings;
    ScreenRecorder& m_recorder;
    bool m_recordWindow = false;
    quint32 m_displayID = 0;
    quint32 m_windowID = 0;

    ScreenPermissionNote* m_note;
    QList<QWidget*> m_status; // idle, countdown, recording, stopping: one shown at a time
    QPushButton* m_start;
    QLabel* m_hint;
    QLabel* m_countdownText;
    QPushButton* m_cancel;
    QLabel* m_clock;
    QPushButton* m_stopButton;
    QWidget* m_errorLine;
    QLabel* m_errorIcon;
    QLabel* m_error;
    QWidget* m_settingsBox;
    SegmentedPicker* m_sourcePicker;
    ControlRow* m_displayRow;
    QLabel* m_displayNote;
    ControlRow* m_windowRow;
    QLabel* m_windowNote;
    QLabel* m_chooserNote; // the desktop's own chooser picks the source (Wayland)
    QCheckBox* m_clicks;
    QCheckBox* m_systemAudio;
    QCheckBox* m_microphone;
    QLabel* m_soundNote;
    std::optional<bool> m_soundServer;
    int m_soundCheck = 0; // the latest check; earlier answers are stale
    QComboBox* m_displays;
    QComboBox* m_windows;
    QToolButton* m_refresh;
    ControlPanel* m_recent;
    QVBoxLayout* m_recentRows;
};
