#pragma once
#include "Engine/jobs/WatermarkJob.h"
#include "Views/toolkit/ToolPage.h"

#include <QImage>
#include <optional>

class AddToQueueButton;
class ControlPanel;
class ControlRow;
class ElidedLabel;
class FileListBox;
class JobQueue;
class QAbstractButton;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class SettingsStore;

// The Watermark screen: stamps a text or a logo onto a batch of videos and photos.
// Photos keep their format; videos are written as MP4. The list empties after queuing.
class WatermarkView : public ToolPage {
    Q_OBJECT
public:
    using Kind = WatermarkJob::Kind;

    WatermarkView(JobQueue& queue, SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    QAbstractButton* kindButton(Kind kind) const { return m_kindButtons.value(kind == Kind::text ? 0 : 1); }
    QLineEdit* textField() const { return m_text; }
    QSlider* textSizeSlider() const { return m_textSize; }
    QSlider* logoSizeSlider() const { return m_logoSize; }
    QSlider* opacitySlider() const { return m_opacity; }
    QComboBox* positionPicker() const { return m_position; }
    QLabel* textSizeLabel() const { return m_textSizeText; }
    QLabel* logoSizeLabel() const { return m_logoSizeText; }
    QLabel* opacityLabel() const { return m_opacityText; }
    ElidedLabel* logoNameLabel() const { return m_logoName; }
    QLabel* logoPreview() const { return m_logoPreview; }
    QPushButton* chooseButton() const { return m_choose; }
    QLabel* note() const { return m_note; }
    ControlPanel* panel() const { return m_panel; }
    AddToQueueButton* action() const { return m_action; }
    bool isTextRowShown() const;
    bool isLogoRowShown() const;

    // The chosen logo when its path is set and something exists there.
    std::optional<QString> logoURL() const;
    bool isReady() const;
    // The action's step: one job per file, all queued at once, then the list empties.
    void enqueue();
    // Stores a logo path (what the open dialog does on confirm).
    void setLogoPath(const QString& path);
    // Shows the open dialog for a single image.
    void chooseLogo();
    // The preview image of the chosen logo (null while none is loaded).
    QImage logoImage() const { return m_logoImage; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void reloadLogo();

    JobQueue& m_queue;
    SettingsStore& m_settings;
    FileListBox* m_files = nullptr;
    ControlPanel* m_panel = nullptr;
    QList<QAbstractButton*> m_kindButtons; // text, logo
    ControlRow* m_textRow = nullptr;
    ControlRow* m_textSizeRow = nullptr;
    ControlRow* m_logoRow = nullptr;
    ControlRow* m_logoSizeRow = nullptr;
    QLineEdit* m_text = nullptr;
    QSlider* m_textSize = nullptr;
    QSlider* m_logoSize = nullptr;
    QSlider* m_opacity = nullptr;
    QLabel* m_textSizeText = nullptr;
    QLabel* m_logoSizeText = nullptr;
    QLabel* m_opacityText = nullptr;
    QComboBox* m_position = nullptr;
    QLabel* m_logoPreview = nullptr;
    ElidedLabel* m_logoName = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_note = nullptr;
    AddToQueueButton* m_action = nullptr;
    QFileSystemWatcher* m_logoWatcher = nullptr;
    QImage m_logoImage;
    int m_logoLoad = 0;
};
