#pragma once
#include "Engine/ffmpeg/ProbeResult.h"

#include <QWidget>
#include <optional>

class FileListBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class SettingsStore;
class StudioPanel;
class ToolPage;

// Media Info: one file's summary (container, duration, size, bitrate, video and audio)
// and the full ffprobe report, with "Copy Report". The probe runs off the main thread.
class MediaInfoView : public QWidget {
    Q_OBJECT
public:
    explicit MediaInfoView(SettingsStore& settings, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    const std::optional<ProbeResult>& info() const { return m_info; }
    const std::optional<QString>& error() const { return m_error; }
    bool isLoading() const { return m_loading; }

    // The summary rows as shown (label, value), in order.
    QList<QPair<QString, QString>> summaryRows() const;
    // The sentence naming the file that couldn't be read (ffprobe's own words, when it
    // said any, are in the report area below it).
    QString errorText() const;
    QToolButton* reportToggle() const { return m_reportToggle; }
    bool isReportExpanded() const;
    QPushButton* copyButton() const { return m_copy; }
    QPlainTextEdit* reportView() const { return m_report; }
    void copyReport();

    // The summary's texts, for any probe result.
    static QList<QPair<QString, QString>> rows(const ProbeResult& info);
    static QString videoSummary(const ProbeResult& info);
    static QString audioSummary(const ProbeResult& info);
    // The picture's size as shown: "1080×1920 (rotated 90°, stored 1920×1080)" for a
    // turned clip, "1200×800" otherwise; empty without a size.
    static QString pictureSize(const ProbeResult& info);
    // A still picture's format: "JPEG image", "PNG image".
    static QString pictureFormat(const ProbeResult& info);
    // "30000/1001" gives "29.97" (in the user's locale); anything but two numbers with a
    // positive denominator gives none.
    static std::optional<QString> frameRate(const QString& fraction);
    // Byte counts as a file manager shows them: "850 bytes", "12 KB", "3.4 MB", "1.25 GB".
    static QString byteCount(qint64 bytes);

Q_SIGNALS:
    void probeFinished();

private:
    void startProbe();
    void setReportExpanded(bool expanded);
    void refresh();

    SettingsStore& m_settings;
    ToolPage* m_page = nullptr;
    FileListBox* m_files = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_errorLabel = nullptr;
    StudioPanel* m_summary = nullptr;
    QGridLayout* m_grid = nullptr;
    QWidget* m_reportBox = nullptr;
    QToolButton* m_reportToggle = nullptr;
    QWidget* m_reportBody = nullptr;
    QPlainTextEdit* m_report = nullptr;
    QPushButton* m_copy = nullptr;

    std::optional<ProbeResult> m_info;
    std::optional<QString> m_error;
    bool m_loading = false;
    quint64 m_generation = 0;
};
