#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class FileListBox;
class JobQueue;
class QCheckBox;
class SettingsStore;

// The Background Remover: each listed photo's subjects cut out to a transparent PNG.
class BackgroundRemoverView : public ToolPage {
    Q_OBJECT
public:
    BackgroundRemoverView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    QCheckBox* cropSwitch() const { return m_crop; }
    AddToQueueButton* action() const { return m_action; }

private:
    JobQueue& m_queue;
    SettingsStore& m_settings;
    FileListBox* m_files;
    QCheckBox* m_crop;
    AddToQueueButton* m_action;
};
