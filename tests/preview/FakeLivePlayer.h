#pragma once
#include "Engine/preview/LivePlayer.h"
#include "Engine/preview/PlayerModel.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <cmath>

// A picture that is a plain image already (the fake player's frames).
class FakeLiveFrame final : public LiveFrame {
public:
    explicit FakeLiveFrame(QImage image, qint64 startTime = -1)
        : m_image(std::move(image)),
          m_startTime(startTime)
    { }
    QSize size() const override { return m_image.size(); }
    qint64 startTime() const override { return m_startTime; }
    QImage picture(QSize sample) const override { return m_image.scaled(sample); }

private:
    QImage m_image;
    qint64 m_startTime;
};

// A scripted live player: each path answers with the Info given in `files`, after
// `delayMs` (or only when answer() is called, for paths listed in `held`).
class FakeLivePlayer final : public LivePlayer {
public:
    QHash<QString, Info> files; // paths not listed fail to load
    QHash<QString, int> delayMs;
    QStringList held;
    QStringList opens;
    QVector<double> seeks;
    int plays = 0;
    int pauses = 0;
    int clears = 0;
    bool running = false;
    bool showsVideo = false;
    double pos = 0;

    void open(const QString& path) override
    {
        opens << path;
        if (held.contains(path))
            return;
        QTimer::singleShot(delayMs.value(path, 0), this, [this, path] { answer(path); });
    }
    void answer(const QString& path) { emit LivePlayer::opened(path, files.value(path)); }
    // Past its time and still opening, as a real backend on a busy machine.
    void answerStillOpening(const QString& path, Problem likely)
    {
        Info info;
        info.problem = likely;
        info.stillOpening = true;
        emit LivePlayer::opened(path, info);
    }
    void clear() override { ++clears; }
    void play() override
    {
        ++plays;
        running = true;
    }
    void pause() override
    {
        ++pauses;
        running = false;
    }
    void seek(double seconds) override
    {
        seeks << seconds;
        pos = seconds;
    }
    double position() const override { return pos; }
    bool isRunning() const override { return running; }
    void setShowsVideo(bool shows) override { showsVideo = shows; }
    // Hands a picture to whoever shows this player's video, as a real player does.
    void showFrame(const QImage& image)
    {
        if (showsVideo)
            emit LivePlayer::frameChanged(std::make_shared<FakeLiveFrame>(image));
    }

    static Info playable(double duration, int videoTracks = 1)
    {
        Info i;
        i.loaded = true;
        i.playable = true;
        i.duration = duration;
        i.videoTracks = videoTracks;
        return i;
    }
};

// Readers that answer from tables, recording what they were asked; thread-safe.
struct FakeReaders {
    struct Log {
        QMutex mutex;
        QStringList probes;
        QVector<QPair<QString, double>> frames; // (path, time) per frame request
        QStringList peaks;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();
    QHash<QString, double> durations; // probe duration per path; missing: probe fails
    QHash<QString, bool> video;       // probe names a video codec
    QHash<QString, int> probeDelayMs;
    QHash<QString, int> frameDelayMs;

    // Frames are tagged by path: the image's width is `width`, and its pixel colour is
    // derived from the path, so a test can tell whose frame landed where.
    static QRgb tagOf(const QString& path) { return qRgb(qHash(path) % 256, 10, 20); }

    PlayerModel::Readers make() const
    {
        PlayerModel::Readers r;
        auto log = this->log;
        auto durations = this->durations;
        auto video = this->video;
        auto probeDelay = probeDelayMs;
        auto frameDelay = frameDelayMs;
        r.probe = [=](const QString& path) {
            QThread::msleep(probeDelay.value(path, 0));
            {
                QMutexLocker lock(&log->mutex);
                log->probes << path;
            }
            if (!durations.contains(path))
                throw std::runtime_error("no probe");
            ProbeResult result;
            result.duration = durations.value(path);
            if (video.value(path, true))
                result.videoCodec = QStringLiteral("h264");
            return result;
        };
        r.frame = [=](const QString& path, double at, int width) {
            QThread::msleep(frameDelay.value(path, 0));
            {
                QMutexLocker lock(&log->mutex);
                log->frames.append({path, at});
            }
            QImage image(width, width * 9 / 16, QImage::Format_RGB32);
            image.fill(tagOf(path));
            return image;
        };
        r.peaks = [=](const QString& path, int buckets) {
            {
                QMutexLocker lock(&log->mutex);
                log->peaks << path;
            }
            return QVector<float>(buckets, path.size() % 2 ? 0.5f : 0.25f);
        };
        return r;
    }
};
