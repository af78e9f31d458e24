/*
 * Declares a page whose controls edit stored settings that are then applied to the listed files as
 * a batch.
 */
#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class ControlRow;
class FileListBox;
class JobQueue;
class QComboBox;
class QLabel;
class QSlider;
class SettingsStore;

// Quick Edit: one set of simple edits for every listed file.
class QuickEditView : public ToolPage {
    Q_OBJECT
public:
    QuickEditView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    // Any edit away from its neutral value.
    bool hasChanges() const;
    // "+3 dB", "0 dB", "-6 dB".
    static QString volumeText(double volumeDB);
    // "Normal (1×)", "0.25×", "2×".
    static QString speedText(double speed);

    FileListBox* fileList() const { return m_files; }
    AddToQueueButton* action() const { return m_action; }
    // Item data is the clockwise rotation in degrees, 0 to 270.
    QComboBox* rotatePicker() const { return m_rotate; }
    QComboBox* speedPicker() const { return m_speed; }
    ControlRow* volumeRow() const { return m_volumeRow; }
    QLabel* volumeLabel() const { return m_volumeText; }

private:
    // Runs when a stored edit changes; hides the volume row while muted and enables the action
    // only if there is an edit.
    void refresh();

    // Both references are used by later callbacks, so their objects must outlive the page.
    JobQueue& m_queue;
    SettingsStore& m_settings;
    FileListBox* m_files;
    QComboBox* m_rotate;
    QComboBox* m_speed;
    ControlRow* m_volumeRow;
    // This slider and the label below are parts of one ValueSlider made in the constructor.
    QSlider* m_volume;
    QLabel* m_volumeText;
    AddToQueueButton* m_action;
};
