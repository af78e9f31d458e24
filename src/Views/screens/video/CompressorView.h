/*
 * Declares the compression page as a thin layer over the settings store. The constructor builds
 * the controls and keeps pointers to those that refresh() changes or that callers reach through
 * the accessors.
 */
#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class ControlRow;
class FileListBox;
class JobQueue;
class QAbstractButton;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class SettingsStore;

// The Compressor: MP4s at a bit rate worked out from a wanted size.
class CompressorView : public ToolPage {
    Q_OBJECT
public:
    CompressorView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    AddToQueueButton* action() const { return m_action; }
    QList<QAbstractButton*> modeButtons() const { return m_modeButtons; }
    ControlRow* percentRow() const { return m_percentRow; }
    ControlRow* sizeRow() const { return m_sizeRow; }
    QSlider* percentSlider() const { return m_percent; }
    QLabel* percentText() const { return m_percentText; }
    QDoubleSpinBox* targetField() const { return m_target; }

private:
    void refresh();

    // Both are held by reference, so the queue and the store must outlive the view.
    JobQueue& m_queue;
    SettingsStore& m_settings;
    // These pointers have no initial value; the constructor must set them before anything can call
    // refresh().
    FileListBox* m_files;
    QList<QAbstractButton*> m_modeButtons;
    ControlRow* m_percentRow;
    ControlRow* m_sizeRow;
    QSlider* m_percent;
    QLabel* m_percentText;
    QDoubleSpinBox* m_target;
    AddToQueueButton* m_action;
};
