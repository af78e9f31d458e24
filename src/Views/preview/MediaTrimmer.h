#pragma once
#include "Engine/preview/LivePlayer.h"

#include <QIcon>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

class PlayerModel;
class PlayerSurface;
class TimelineBar;
class TimeField;
class QLabel;
class QPushButton;
class QToolButton;

// The preview-and-selection panel that screens embed for one file: the picture (live
// video, a still frame, or a waveform symbol), a transport row, a timeline with filmstrip
// or waveform and, by mode, an in/out selection, a single frame time, or nothing.
//
// The embedding screen owns the selection. It gives the trimmer its start and end with
// setSelection() (written as they are) and follows selectionChanged(), which the trimmer
// sends whenever it writes them itself (handles, fields, In/Out, the playhead in point
// mode, the initial selection after a load). In preview mode nothing is ever written.
class MediaTrimmer : public QWidget {
    Q_OBJECT
public:
    enum class Mode { range, point, preview };
    static constexpr double minGap = 0.1;

    explicit MediaTrimmer(Mode mode, QWidget* parent = nullptr);
    // For tests: a trimmer on a model made by the caller (the trimmer takes it over).
    MediaTrimmer(Mode mode, PlayerModel* model, QWidget* parent = nullptr);
    ~MediaTrimmer() override; // tears the model down

    Mode mode() const { return m_mode; }
    PlayerModel& model() { return *m_model; }

    // Shows a file; a different path starts a new load that overtakes the running one.
    void load(const QString& path);
    void setFile(const QString& path) { load(path); }
    QString file() const { return m_file; }
    bool isLoading() const;

    // The embedder's values, taken as they are (no clamping, no signal).
    void setSelection(double start, double end);
    double start() const { return m_start; }
    double end() const { return m_end; }

    // Moves the selection start / end as the handles do: clamped to the file, the
    // minimum gap and the maximum length. Return the value applied; send selectionChanged.
    double setStart(double t);
    double setEnd(double t);

    // Longest selection in range mode (seconds, > 0.1); none: no limit.
    void setMaxLength(std::optional<double> seconds);
    std::optional<double> maxLength() const { return m_maxLength; }

    // Height of the picture area (235 by default; the crop screen uses 340).
    void setPreviewHeight(int height);
    int previewHeight() const { return m_previewHeight; }

    // A widget laid over the whole picture area (it is reparented and owned by the
    // trimmer). It is shown only while no load runs. The picture inside that area is
    // fitted by aspect and centred; pictureRect() gives where it lands for a picture size.
    void setPictureOverlay(QWidget* overlay);
    QWidget* pictureOverlay() const { return m_overlay; }
    QSize pictureAreaSize() const;
    static QRectF pictureRect(const QSizeF& area, const QSizeF& picture);
    // The note over the picture of a file that isn't played live, by its reason.
    static QString liveNotice(LivePlayer::Problem problem);
    QString noticeText() const;

signals:
    void selectionChanged(double start, double end);
    void loadingChanged(bool loading);
    // The file's load is over: duration known (or not), the initial selection written.
    void loaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    bool spaceFilter(QObject* watched, QEvent* event);
    void refresh();
    void refreshSelection();
    void layoutPreview();
    void writeSelection(double start, double end);
    void afterLoad(const QString& path);
    void togglePlay();
    void step(double delta);
    void setIn();
    void setOut();
    void playSelection();

    Mode m_mode;
    PlayerModel* m_model = nullptr;
    QString m_file;
    double m_start = 0;
    double m_end = 0;
    std::optional<double> m_maxLength;
    int m_previewHeight = 235;

    PlayerSurface* m_surface = nullptr;
    QWidget* m_spinner = nullptr;
    QLabel* m_notice = nullptr;
    QPointer<QWidget> m_overlay;
    TimelineBar* m_timeline = nullptr;
    QWidget* m_transport = nullptr;
    QWidget* m_timeRow = nullptr;
    QLabel* m_durationMessage = nullptr;
    QToolButton* m_playButton = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QLabel* m_clock = nullptr;
    QPushButton* m_setIn = nullptr;
    QPushButton* m_setOut = nullptr;
    QPushButton* m_playSelection = nullptr;
    TimeField* m_startField = nullptr;
    TimeField* m_endField = nullptr;
    TimeField* m_frameField = nullptr;
    QLabel* m_lengthLabel = nullptr;
    QLabel* m_maxLabel = nullptr;
    QIcon m_playIcon;
    QIcon m_pauseIcon;
};
