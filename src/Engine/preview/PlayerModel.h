#pragma once
#include "Engine/core/Background.h"
#include "Engine/preview/LivePlayer.h"
#include "Engine/ffmpeg/ProbeResult.h"

#include <QImage>
#include <QObject>
#include <atomic>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// The model behind a media preview: loads one file at a time, plays it live where the
// platform player can, and otherwise previews it with frames and peaks made by ffmpeg.
// Main thread only. A newer load overtakes an older one; a stale load never writes.
class PlayerModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int tileCount = 12;
    static constexpr int waveformBuckets = 600;
    static constexpr int stillWidth = 960;
    static constexpr int tileWidth = 240;
    static constexpr int stillDebounceMs = 120;
    static constexpr int tickIntervalMs = 33; // about 1/30 s
    static constexpr double endSlack = 0.05;
    // How long a load waits for the live player before it shows the file from ffprobe and
    // ffmpeg (taking it live later, when the player does answer).
    static constexpr int liveGraceMs = 400;

    // The blocking readers the model calls off the main thread (replaceable in tests).
    struct Readers {
        std::function<ProbeResult(const QString& path)> probe;   // throws on failure
        std::function<QImage(const QString& path, double at, int width)> frame;
        std::function<QVector<float>(const QString& path, int buckets)> peaks;
        static Readers standard();
    };

    explicit PlayerModel(QObject* parent = nullptr);
    PlayerModel(std::unique_ptr<LivePlayer> player, Readers readers, QObject* parent = nullptr);
    ~PlayerModel() override;

    LivePlayer& player() { return *m_player; }

    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    bool isPlaying() const { return m_isPlaying; }
    bool isLoading() const { return m_isLoading; }
    bool canPlay() const { return m_canPlay; }
    bool hasVideo() const { return m_hasVideo; }
    const QVector<QImage>& thumbnails() const { return m_thumbnails; } // empty or tileCount slots; null = empty slot
    const QImage& still() const { return m_still; }
    const QVector<float>& waveform() const { return m_waveform; }
    QString url() const { return m_url; }
    // Why the loaded file has no length to show: the probe's message (one sentence naming
    // the file, perhaps followed by ffprobe's words), or "Couldn't read the duration of
    // <name>."; empty while loading or when the duration is known.
    QString loadProblem() const { return m_loadProblem; }
    // Why the file isn't played live; none while it is, and while the live player hasn't
    // answered yet. A player still opening past its time gives the likely reason, which goes
    // when it takes the file over.
    LivePlayer::Problem liveProblem() const { return m_liveProblem; }

    // The 12 filmstrip times: the middle of each twelfth of the file.
    QVector<double> tileTimes() const;

    // Loads a file (returns at once); loadFinished(path) once it has been decided and
    // its filmstrip or waveform has been read. Loading the current file again does nothing.
    // The first picture (the still at 0 s) comes from ffmpeg as soon as ffprobe has found a
    // picture, whatever the live player does; a live player that hasn't answered within
    // liveGraceMs no longer holds the load up, and takes the file over when it answers,
    // however late.
    void load(const QString& path);
    void play();
    void pause();
    void seek(double seconds);
    void playRange(double a, double b);
    // Stops playback, the playhead timer and a pending still.
    void teardown();

signals:
    void currentTimeChanged(double seconds);
    void durationChanged(double seconds);
    void isPlayingChanged(bool playing);
    void isLoadingChanged(bool loading);
    void canPlayChanged(bool canPlay);
    void hasVideoChanged(bool hasVideo);
    void liveProblemChanged();
    void thumbnailsChanged();        // the list was replaced (emptied or made 12 empty slots)
    void thumbnailChanged(int index); // one slot filled
    void stillChanged();
    void waveformChanged();
    // The load of `path` is over (decided and its tiles or peaks read); not sent for overtaken loads.
    void loadFinished(const QString& path);
    // Decided how to show the file (isLoading became false for it).
    void loadDecided(const QString& path);

private:
    void attachObserver();
    void tick();
    void refreshStill();
    void onOpened(const QString& path, const LivePlayer::Info& info);
    void onProbed(quint64 serial, const QString& path, const Background::Outcome<ProbeResult>& outcome);
    // Takes the load a step further with what has come back (probe, live answer, time).
    void advance(quint64 serial, const QString& path);
    // Shown from the probe already: the live player's late answer takes over, or says why not.
    void settleLive();
    void firstStill(const QString& path);
    void goLive(quint64 serial, const QString& path, double duration, bool hasVideo);
    // The file isn't played live: the player lets go of it.
    void leaveLive();
    void decideFallback(quint64 serial, const QString& path, const Background::Outcome<ProbeResult>& outcome);
    void loadTiles(quint64 serial, const QString& path);
    void loadWaveform(quint64 serial, const QString& path);
    bool current(quint64 serial) const { return serial == m_serial; }

    void setCurrentTime(double t);
    void setDuration(double d);
    void setPlaying(bool p);
    void setLoading(bool l);
    void setCanPlay(bool c);
    void setHasVideo(bool h);
    void setLiveProblem(LivePlayer::Problem p);

    std::unique_ptr<LivePlayer> m_player;
    Readers m_readers;
    double m_currentTime = 0;
    double m_duration = 0;
    QString m_loadProblem;
    LivePlayer::Problem m_liveProblem = LivePlayer::Problem::none;
    // What this load has heard back so far.
    std::optional<Background::Outcome<ProbeResult>> m_probe;
    std::optional<LivePlayer::Info> m_liveInfo;
    bool m_graceOver = false;
    bool m_liveLate = false; // the live player is still opening past its time
    bool m_liveLeft = false; // the live player let go of this file
    bool m_shownEarly = false;  // decided from the probe before the live player answered
    bool m_firstStill = false;  // the first picture was asked for
    bool m_isPlaying = false;
    bool m_isLoading = false;
    bool m_canPlay = true;
    bool m_hasVideo = true;
    QVector<QImage> m_thumbnails;
    QImage m_still;
    QVector<float> m_waveform;
    QString m_url;
    quint64 m_serial = 0;          // bumped by every load of a new file: the stale-load guard
    quint64 m_openSerial = 0;      // the load waiting for the live player's answer
    std::shared_ptr<std::atomic<quint64>> m_liveSerial; // m_serial, readable by queued tile work
    QTimer* m_observer = nullptr;  // the playhead timer while attached
    std::optional<std::pair<double, double>> m_loop;
    quint64 m_stillSerial = 0;     // bumped by every still request and by teardown
    int m_tilesLeft = 0;
};
