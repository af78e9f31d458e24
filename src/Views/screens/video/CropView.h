#pragma once
#include "Views/screens/video/CropOverlay.h"
#include "Views/toolkit/ToolPage.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <optional>

class AddToQueueButton;
class AspectTile;
class ControlRow;
class FileListBox;
class JobQueue;
class MediaTrimmer;
class QLabel;
class QComboBox;
class SettingsStore;
struct CropPlan;

// Crop & Resize: change the shape of videos, cropped or kept whole with bars or a blurred
// background. With one file the preview shows a crop box to place by hand, and a line
// states the source and output sizes; several files are cropped from their centre.
class CropView : public ToolPage {
    Q_OBJECT
public:
    CropView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    AddToQueueButton* action() const { return m_action; }
    QList<AspectTile*> tiles() const { return m_tiles; }
    MediaTrimmer* trimmer() const { return m_trimmer; }
    CropOverlay* overlay() const { return m_overlay; }
    QWidget* multipleNote() const { return m_note; }
    ControlRow* barColorRow() const { return m_barColorRow; }
    QComboBox* sizePicker() const { return m_size; }
    QLabel* sizeLine() const { return m_sizeLine; }

    // The single file's displayed size, once probed; none otherwise.
    std::optional<QSizeF> sourceSize() const { return m_sourceSize; }
    QRectF cropRect() const { return m_cropRect; }
    // The plan the size line shows; none without a known size or for a fit without a shape.
    std::optional<CropPlan> previewPlan() const;
    // The size line's text ("1920 × 1080 → 1080 × 1920"); empty while there is no plan.
    QString sizeText() const;

private:
    QString singleFile() const;
    void filesChanged();
    void loadSourceSize();
    void resetCrop();
    void settingsChanged();
    void aspectChanged();
    void methodChanged();
    void syncOverlay();
    void refreshSizeLine();
    void enqueue();

    JobQueue& m_queue;
    SettingsStore& m_settings;
    FileListBox* m_files = nullptr;
    QWidget* m_previewSlot = nullptr;
    MediaTrimmer* m_trimmer = nullptr;
    QPointer<CropOverlay> m_overlay;
    QWidget* m_note = nullptr;
    QList<AspectTile*> m_tiles;
    ControlRow* m_barColorRow = nullptr;
    QComboBox* m_size = nullptr;
    QLabel* m_sizeLine = nullptr;
    AddToQueueButton* m_action = nullptr;

    std::optional<QSizeF> m_sourceSize;
    QRectF m_cropRect {0, 0, 1, 1};
    // Which size probe may still land: a late answer for an earlier file is dropped.
    quint64 m_sizeGeneration = 0;
    QString m_sizeFile;
    QString m_lastAspect;
    QString m_lastMethod;
};
