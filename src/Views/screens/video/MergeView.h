/*
 * Declares a page that turns an ordered file list and the stored merge settings into one queued
 * job.
 */
#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class ControlRow;
class FileListBox;
class JobQueue;
class QLabel;
class QRadioButton;
class SettingsStore;

// Merge: the listed clips, in order, joined into one file by one job.
class MergeView : public ToolPage {
    Q_OBJECT
public:
    MergeView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    AddToQueueButton* action() const { return m_action; }
    QList<QRadioButton*> methodButtons() const { return m_methods; }
    ControlRow* hardwareRow() const { return m_hardware; }
    QLabel* reencodeNote() const { return m_reencodeNote; }
    QLabel* fastNote() const { return m_fastNote; }

private:
    // Brings the buttons, hardware row and notes in line with the stored mode.
    void refresh();
    void enqueue();

    // Held by reference, so the queue and the settings must outlive the page.
    JobQueue& m_queue;
    SettingsStore& m_settings;
    // The pointers have no initial value until the constructor assigns them.
    FileListBox* m_files;
    QList<QRadioButton*> m_methods;
    ControlRow* m_hardware;
    QLabel* m_reencodeNote;
    QLabel* m_fastNote;
    AddToQueueButton* m_action;
};
