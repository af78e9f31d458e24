#pragma once
#include "Engine/jobs/ThumbnailsJob.h"
#include "Views/toolkit/ToolPage.h"

class AddToQueueButton;
class ControlPanel;
class ControlRow;
class FileListBox;
class JobQueue;
class QAbstractButton;
class QComboBox;
class QSpinBox;
class SectionSource;
class SettingsStore;

// The Thumbnails screen: contact sheets of several videos, or the single frame at a
// moment scrubbed to in one video. After sheets are queued the list is emptied; after a
// frame it stays, so further frames of the same video can be saved in turn.
class ThumbnailsView : public ToolPage {
    Q_OBJECT
public:
    using Mode = ThumbnailMode;

    ThumbnailsView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    double frameTime() const;
    SectionSource* source() const { return m_source; }
    FileListBox* fileList() const;
    QAbstractButton* modeButton(Mode mode) const;
    ControlPanel* sheetPanel() const { return m_sheetPanel; }
    ControlRow* columnsRow() const { return m_columnsRow; }
    ControlRow* rowsRow() const { return m_rowsRow; }
    AddToQueueButton* sheetButton() const { return m_sheetAction; }
    AddToQueueButton* frameButton() const { return m_frameAction; }

private:
    void applyMode(Mode mode);
    void enqueueSheets();
    void enqueueFrame();
    void refresh();

    JobQueue& m_queue;
    SettingsStore& m_settings;
    Mode m_mode = Mode::sheet;
    bool m_modeKnown = false;
    QList<QAbstractButton*> m_modeButtons; // sheet, frame
    SectionSource* m_source = nullptr;
    ControlPanel* m_sheetPanel = nullptr;
    ControlRow* m_columnsRow = nullptr;
    ControlRow* m_rowsRow = nullptr;
    AddToQueueButton* m_sheetAction = nullptr;
    AddToQueueButton* m_frameAction = nullptr;
};
