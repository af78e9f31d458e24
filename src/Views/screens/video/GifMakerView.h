#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class FileListBox;
class JobQueue;
class QComboBox;
class QSlider;
class SectionSource;
class SettingsStore;

// The GIF Maker screen: a section of up to 30 seconds of one video becomes a looping
// GIF. The file and the selection stay after queuing.
class GifMakerView : public ToolPage {
    Q_OBJECT
public:
    GifMakerView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    SectionSource* source() const { return m_source; }
    FileListBox* fileList() const;
    AddToQueueButton* actionButton() const { return m_action; }
    QSlider* frameRateSlider() const { return m_fps; }
    QComboBox* widthPicker() const { return m_width; }

private:
    JobQueue& m_queue;
    SettingsStore& m_settings;
    SectionSource* m_source = nullptr;
    QSlider* m_fps = nullptr;
    QComboBox* m_width = nullptr;
    AddToQueueButton* m_action = nullptr;
};
