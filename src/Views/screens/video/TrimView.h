#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class FileListBox;
class JobQueue;
class QCheckBox;
class SectionSource;
class SettingsStore;
class ControlRow;

// The Trim screen: cut one section of one file, by stream copy or re-encoded. The file
// and the selection stay after queuing, so several sections can be queued in turn.
class TrimView : public ToolPage {
    Q_OBJECT
public:
    TrimView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    SectionSource* source() const { return m_source; }
    FileListBox* fileList() const;
    AddToQueueButton* actionButton() const { return m_action; }
    QCheckBox* fastSwitch() const { return m_fast; }
    ControlRow* hardwareRow() const { return m_hardwareRow; }

private:
    JobQueue& m_queue;
    SettingsStore& m_settings;
    SectionSource* m_source = nullptr;
    QCheckBox* m_fast = nullptr;
    ControlRow* m_hardwareRow = nullptr;
    AddToQueueButton* m_action = nullptr;
};
