#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class FileListBox;
class JobQueue;
class QComboBox;
class SegmentedPicker;
class SettingsStore;

// Auto Reframe: landscape videos to a vertical (or square, 4:5, 16:9) crop that follows
// people's faces, one job per file.
class ReframeView : public ToolPage {
    Q_OBJECT
public:
    ReframeView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    AddToQueueButton* action() const { return m_action; }
    QComboBox* shapePicker() const { return m_shape; }
    SegmentedPicker* motionPicker() const { return m_motion; }
    QComboBox* sizePicker() const { return m_size; }
    SegmentedPicker* formatPicker() const { return m_format; }

private:
    JobQueue& m_queue;
    SettingsStore& m_settings;
    FileListBox* m_files;
    QComboBox* m_shape;
    SegmentedPicker* m_motion;
    QComboBox* m_size;
    SegmentedPicker* m_format;
    AddToQueueButton* m_action;
};
