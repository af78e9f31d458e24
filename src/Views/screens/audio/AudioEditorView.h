#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class FileListBox;
class JobQueue;
class QComboBox;
class SectionSource;
class SettingsStore;

// The Audio Editor screen: export a section of a file's first audio track with fades,
// gain, loudness normalisation and silence trimming. The file and the selection stay
// after queuing.
class AudioEditorView : public ToolPage {
    Q_OBJECT
public:
    AudioEditorView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    // The value texts beside the sliders: "Off", "1.5 s"; "+3 dB", "-6 dB".
    static QString fadeText(double seconds);
    static QString volumeText(double decibels);

    SectionSource* source() const { return m_source; }
    FileListBox* fileList() const;
    AddToQueueButton* actionButton() const { return m_action; }
    QComboBox* formatPicker() const { return m_format; }

private:
    JobQueue& m_queue;
    SettingsStore& m_settings;
    SectionSource* m_source = nullptr;
    QComboBox* m_format = nullptr;
    AddToQueueButton* m_action = nullptr;
};
