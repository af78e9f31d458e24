#pragma once
#include <QWidget>

class ElidedLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsStore;
class ToolPage;

// The Settings screen: output folder, the hardware-encoding default, custom ffmpeg and
// ffprobe paths with the programs in use right now, and the FFmpeg licence note.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(SettingsStore& settings, QWidget* parent = nullptr);

    // Opens the folder dialog and stores the chosen folder.
    void chooseFolder();
    // Stores a chosen folder (what the dialog does on confirm).
    void setOutputPath(const QString& path);

    // "ffmpeg in use" / "ffprobe in use": the shown path (or "Not found") and the source line.
    QString inUseText(const QString& name) const;
    QString inUseSourceText(const QString& name) const;
    // The output folder as shown.
    QString outputFolderText() const;
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* chooseButton() const { return m_choose; }
    QCheckBox* hardwareSwitch() const { return m_hardware; }
    QLineEdit* ffmpegField() const { return m_ffmpegField; }
    QLineEdit* ffprobeField() const { return m_ffprobeField; }
    ToolPage* page() const { return m_page; }

    // "Built in (GPL)": the licence of the FFmpeg beside the app, from the build.
    static QString builtInText();

private:
    struct InUse {
        ElidedLabel* path = nullptr;
        QLabel* source = nullptr;
    };
    void refreshOutput();
    void refreshInUse();
    QWidget* makeInUse(InUse& slot);

    SettingsStore& m_settings;
    ToolPage* m_page = nullptr;
    ElidedLabel* m_outputLabel = nullptr;
    QPushButton* m_choose = nullptr;
    QPushButton* m_reset = nullptr;
    QCheckBox* m_hardware = nullptr;
    QLineEdit* m_ffmpegField = nullptr;
    QLineEdit* m_ffprobeField = nullptr;
    InUse m_ffmpegInUse;
    InUse m_ffprobeInUse;
};
