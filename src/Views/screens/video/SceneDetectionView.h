#pragma once
#include "Engine/analysis/DetectedScene.h"
#include "Engine/jobs/SceneExportJob.h"
#include "Views/toolkit/ToolPage.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <memory>
#include <stop_token>

class AddToQueueButton;
class ControlPanel;
class ControlRow;
class FileListBox;
class JobQueue;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSlider;
class SceneGrid;
class SettingsStore;
struct SceneAnalysis;

// Scene Detection: one video, analysed in the screen itself (its own progress and Cancel,
// not the queue) into a grid of scenes, all selected; the selected scenes are split into
// clips or saved as stills through the queue, and the whole list can be saved as CSV.
class SceneDetectionView : public ToolPage {
    Q_OBJECT
public:
    using SplitMethod = SceneExportJob::SplitMethod;

    SceneDetectionView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);
    ~SceneDetectionView() override;

    FileListBox* fileList() const { return m_files; }
    QSlider* sensitivitySlider() const { return m_sensitivity; }
    QSlider* minimumSlider() const { return m_minimumSlider; }
    QLabel* minimumLabel() const { return m_minimumLabel; }
    QPushButton* findButton() const { return m_find; }
    QPushButton* cancelButton() const { return m_cancel; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* messageLabel() const { return m_messageLabel; }
    ControlPanel* scenesPanel() const { return m_scenesPanel; }
    ControlPanel* exportPanel() const { return m_exportPanel; }
    SceneGrid* grid() const { return m_grid; }
    ControlRow* hardwareRow() const { return m_hardwareRow; }
    QLabel* methodNote() const { return m_methodNote; }
    QPushButton* csvButton() const { return m_csv; }
    QPushButton* stillsButton() const { return m_stills; }
    AddToQueueButton* splitButton() const { return m_split; }

    // The screen's state as the user sees it.
    const QList<DetectedScene>& scenes() const { return m_scenes; }
    QList<DetectedScene> selectedScenes() const;
    bool isAnalyzing() const { return m_analyzing; }
    double progress() const { return m_progress; }
    QString message() const { return m_message; }
    double frameRate() const { return m_frameRate; }
    bool hasThumbnail(qint64 index) const { return m_thumbnails.contains(index); }

    // The actions behind the buttons.
    void analyze();
    void cancelAnalysis();
    void toggle(qint64 index);
    void selectAll();
    void selectNone();
    void split();
    void saveStills();
    void saveCSV();

    // "Split 3 Scenes", "Split 1 Scene".
    static QString splitLabel(int count);
    // "4 scenes · 2 selected"
    static QString countTitle(int scenes, int selected);
    // The sensitivity slider shows 0.7 − threshold, so it grows toward more cuts.
    static double sliderValue(double threshold) { return 0.7 - threshold; }

Q_SIGNALS:
    // An analysis ended (scenes shown, a message, or cancelled).
    void analysisFinished();

private:
    void fileChanged();
    void finishAnalysis(quint64 run, const SceneAnalysis* result, std::exception_ptr error);
    void showScenes();
    void refreshSelection();
    void refreshState();
    void refreshMethod();
    void startThumbnails();
    void nextThumbnail(quint64 run, qsizetype position);
    QString source() const;

    JobQueue& m_queue;
    SettingsStore& m_settings;

    FileListBox* m_files = nullptr;
    QSlider* m_sensitivity = nullptr;
    QSlider* m_minimumSlider = nullptr;
    QLabel* m_minimumLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_percent = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QPushButton* m_find = nullptr;
    QList<QShortcut*> m_findShortcuts; // Ctrl+Return for Find while no Split is shown
    ControlPanel* m_scenesPanel = nullptr;
    SceneGrid* m_grid = nullptr;
    ControlPanel* m_exportPanel = nullptr;
    ControlRow* m_hardwareRow = nullptr;
    QLabel* m_methodNote = nullptr;
    QPushButton* m_csv = nullptr;
    QPushButton* m_stills = nullptr;
    AddToQueueButton* m_split = nullptr;

    QList<DetectedScene> m_scenes;
    QSet<qint64> m_selected;
    QHash<qint64, QImage> m_thumbnails;
    bool m_analyzing = false;
    double m_progress = 0;
    QString m_message;
    double m_frameRate = 30;

    // The running analysis: its number (late reports of older runs are dropped) and the
    // handle that stops it.
    quint64 m_run = 0;
    std::shared_ptr<std::stop_source> m_analysis;
    quint64 m_thumbnailRun = 0;
};
