#pragma once
#include "Engine/preview/LivePlayer.h"

class QMediaPlayer;
class QAudioOutput;
class QVideoSink;

// LivePlayer on Qt Multimedia (QMediaPlayer). Lives in the media module.
class QtLivePlayer final : public LivePlayer {
    Q_OBJECT
public:
    // A backend that neither loads nor rejects a file within this time is reported as still
    // opening, with the likely reason, and its later answer follows.
    static constexpr int defaultOpenTimeoutMs = 8000;

    explicit QtLivePlayer(QObject* parent = nullptr, int openTimeoutMs = defaultOpenTimeoutMs);
    ~QtLivePlayer() override;

    void open(const QString& path) override;
    void clear() override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    double position() const override;
    bool isRunning() const override;
    void setShowsVideo(bool shows) override;

private:
    void finishOpen(bool loaded, Problem problem = Problem::none);
    // Why the backend didn't start: no sound output to play through, or a fault of its own.
    static Problem startProblem();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QVideoSink* m_sink = nullptr;
    int m_openTimeoutMs;
    QString m_pending; // the file whose open has not been decided yet
    quint64 m_openSerial = 0;
    enum class DurationWait { none, waiting, over };
    DurationWait m_durationWait = DurationWait::none;
};
