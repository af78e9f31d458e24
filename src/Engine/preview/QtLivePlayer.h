#pragma once
#include "Engine/preview/LivePlayer.h"

class QMediaPlayer;
class QAudioOutput;
class QVideoSink;

// LivePlayer on Qt Multimedia (QMediaPlayer). Lives in the media module.
class QtLivePlayer final : public LivePlayer {
    Q_OBJECT
public:
    explicit QtLivePlayer(QObject* parent = nullptr);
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
    QString m_pending; // the file whose open has not reported yet
    quint64 m_openSerial = 0;
    enum class DurationWait { none, waiting, over };
    DurationWait m_durationWait = DurationWait::none;
};
