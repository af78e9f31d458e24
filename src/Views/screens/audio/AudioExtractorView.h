#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class FileListBox;
class JobQueue;
class PresetPicker;
class SettingsStore;

// The Audio Extractor: the first audio track of each file to an audio format.
class AudioExtractorView : public ToolPage {
    Q_OBJECT
public:
    AudioExtractorView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    AddToQueueButton* action() const { return m_action; }
    PresetPicker* formatPicker() const { return m_picker; }

private:

    JobQueue& m_queue;
    SettingsStore& m_settings;
    FileListBox* m_files;
    PresetPicker* m_picker;
    AddToQueueButton* m_action;
};
