/*
 * Declares the upscaler page, with accessors that lend out its child widgets while Qt's parent
 * chain keeps ownership. The constructor sets every pointer, so the members need no initial
 * values.
 */
#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class FileListBox;
class JobQueue;
class QComboBox;
class SegmentedPicker;
class SettingsStore;
class ValueSlider;

// The Image Upscaler: each listed photo enlarged with noise reduction and sharpening.
class UpscalerView : public ToolPage {
    Q_OBJECT
public:
    UpscalerView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    SegmentedPicker* scalePicker() const { return m_scale; }
    ValueSlider* denoiseSlider() const { return m_denoise; }
    ValueSlider* sharpenSlider() const { return m_sharpen; }
    QComboBox* formatMenu() const { return m_format; }
    AddToQueueButton* action() const { return m_action; }

private:
    JobQueue& m_queue;
    // Read again whenever a batch is built, so the store must outlive the page.
    SettingsStore& m_settings;
    FileListBox* m_files;
    SegmentedPicker* m_scale;
    // Both strengths run from 0 to 1 and are stored under separate keys.
    ValueSlider* m_denoise;
    ValueSlider* m_sharpen;
    QComboBox* m_format;
    AddToQueueButton* m_action;
};
