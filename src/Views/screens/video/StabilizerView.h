/*
 * Declares the stabilizer page, whose constructor creates all the controls and connects them to
 * the settings store and the job queue. The accessors only hand out those controls.
 */
#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class ControlPanel;
class FileListBox;
class JobQueue;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class SettingsStore;

// The Stabilizer: steadies each listed video (or shows it beside the steadied one).
class StabilizerView : public ToolPage {
    Q_OBJECT
public:
    StabilizerView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    ControlPanel* panel() const { return m_panel; }
    QList<QAbstractButton*> strengthButtons() const { return m_strength; }
    QCheckBox* zoomSwitch() const { return m_zoom; }
    QComboBox* outputPicker() const { return m_output; }
    QCheckBox* hardwareSwitch() const { return m_hardware; }
    AddToQueueButton* action() const { return m_action; }

private:
    // Both are held by reference, so the queue and the store must outlive the view.
    JobQueue& m_queue;
    SettingsStore& m_settings;
    // These pointers have no initial value; the constructor assigns each one.
    FileListBox* m_files;
    ControlPanel* m_panel;
    // In the order of the strength titles.
    QList<QAbstractButton*> m_strength;
    QCheckBox* m_zoom;
    QComboBox* m_output;
    QCheckBox* m_hardware;
    AddToQueueButton* m_action;
};
