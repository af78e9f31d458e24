/*
 * Declares the conversion page, whose format choice lives in the settings store and not in a
 * member. The pointers kept here let refreshFormat() select tiles and show or hide encoding rows
 * after a change.
 */
#pragma once
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class ControlPanel;
class ControlRow;
class FileListBox;
class FormatTile;
class JobQueue;
class PresetPicker;
class QualitySlider;
class ResolutionPicker;
class SettingsStore;

// The Converter: each listed file to one chosen output format.
class ConverterView : public ToolPage {
    Q_OBJECT
public:
    ConverterView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    AddToQueueButton* action() const { return m_action; }
    QList<FormatTile*> tiles() const { return m_tiles; }
    PresetPicker* formatPicker() const { return m_picker; }
    ControlPanel* encodingPanel() const { return m_encoding; }
    ResolutionPicker* resolutionRow() const { return m_resolution; }
    QualitySlider* qualityRow() const { return m_quality; }
    ControlRow* hardwareRow() const { return m_hardware; }

private:
    void refreshFormat();

    // Held by reference, so both objects must outlive the view.
    JobQueue& m_queue;
    SettingsStore& m_settings;
    FileListBox* m_files;
    // The quick tiles in display order; refreshFormat() walks this list to mark the one whose ID
    // is stored, if there is one.
    QList<FormatTile*> m_tiles;
    PresetPicker* m_picker;
    ControlPanel* m_encoding;
    ResolutionPicker* m_resolution;
    QualitySlider* m_quality;
    ControlRow* m_hardware;
    AddToQueueButton* m_action;
};
