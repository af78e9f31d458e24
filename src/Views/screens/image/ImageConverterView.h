/*
 * Declares the converter page and hands out its child widgets through plain accessors, so other
 * code can reach the controls without owning them. The constructor sets every pointer.
 */
#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class ControlRow;
class FileListBox;
class JobQueue;
class QComboBox;
class SegmentedPicker;
class SettingsStore;
class ValueSlider;

// The Image Converter: each listed photo to one image format, optionally shrunk.
class ImageConverterView : public ToolPage {
    Q_OBJECT
public:
    ImageConverterView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    SegmentedPicker* formatPicker() const { return m_format; }
    QComboBox* maxSizeMenu() const { return m_maxSize; }
    ControlRow* qualityRow() const { return m_qualityRow; }
    ValueSlider* qualitySlider() const { return m_quality; }
    AddToQueueButton* action() const { return m_action; }

private:
    JobQueue& m_queue;
    // Callbacks read this long after construction, so the store must outlive the page.
    SettingsStore& m_settings;
    FileListBox* m_files;
    SegmentedPicker* m_format;
    QComboBox* m_maxSize;
    ValueSlider* m_quality;
    // Visible only while the stored format is a lossy one.
    ControlRow* m_qualityRow;
    AddToQueueButton* m_action;
};
