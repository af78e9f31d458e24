#include "Engine/preview/QtLivePlayer.h"

#include "Engine/preview/QtLiveFrame.h"

#include <QAudioOutput>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>
#include <cmath>

namespace {
constexpr int durationWaitMs = 1000;

// Qt 6.4's ffmpeg backend is a preview that fails on many files (and without an audio
// device); GStreamer plays them. Later Qt versions choose well on their own.
QObject* pinBackend(QObject* parent)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
#endif
    return parent;
}
} // namespace

QtLivePlayer::QtLivePlayer(QObject* parent, int openTimeoutMs)
    : LivePlayer(parent)
    , m_player(new QMediaPlayer(pinBackend(this)))
    , m_audio(new QAudioOutput(this))
    , m_sink(new QVideoSink(this))
    , m_openTimeoutMs(openTimeoutMs)
{
    m_player->setAudioOutput(m_audio);
    // The backend may hand frames over on a thread of its own: they are passed on from ours.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        emit frameChanged(frame.isValid() ? std::make_shared<QtLiveFrame>(frame) : nullptr);
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::BufferingMedia:
            finishOpen(true);
            break;
        case QMediaPlayer::InvalidMedia:
            finishOpen(false, Problem::format);
            break;
        default:
            break;
        }
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        if (ms > 0 && m_durationWait == DurationWait::waiting) {
            m_durationWait = DurationWait::over;
            finishOpen(true);
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
        if (error != QMediaPlayer::NoError)
            finishOpen(false, error == QMediaPlayer::FormatError ? Problem::format : startProblem());
    });
}

QtLivePlayer::~QtLivePlayer()
{
    m_player->stop();
}

void QtLivePlayer::open(const QString& path)
{
    const quint64 serial = ++m_openSerial;
    m_pending = path;
    m_durationWait = DurationWait::none;
    m_player->stop();
    m_player->setSource(QUrl::fromLocalFile(path));
    // Some backends decide synchronously inside setSource.
    if (m_pending.isEmpty() || serial != m_openSerial)
        return;
    if (m_player->mediaStatus() == QMediaPlayer::LoadedMedia) {
        finishOpen(true);
        return;
    }
    // Not given up: on a busy machine (jobs encoding, other previews starting) the backend
    // can take longer than this, and a file dropped now would stay unplayable until opened
    // again. Meanwhile the preview shows frames, with this reason in case it never answers.
    QTimer::singleShot(m_openTimeoutMs, this, [this, serial] {
        if (serial != m_openSerial || m_pending.isEmpty())
            return;
        Info info;
        info.problem = startProblem();
        info.stillOpening = true;
        emit opened(m_pending, info);
    });
}

LivePlayer::Problem QtLivePlayer::startProblem()
{
    // A backend that can't reach a sound output stalls or fails on files it could read.
    return QMediaDevices::audioOutputs().isEmpty() ? Problem::noSoundOutput : Problem::notStarted;
}

void QtLivePlayer::finishOpen(bool loaded, Problem problem)
{
    if (m_pending.isEmpty())
        return;
    // Some backends report the file loaded a moment before they know its length.
    if (loaded && m_player->duration() <= 0 && m_durationWait != DurationWait::over) {
        if (m_durationWait == DurationWait::none) {
            m_durationWait = DurationWait::waiting;
            const quint64 serial = m_openSerial;
            QTimer::singleShot(durationWaitMs, this, [this, serial] {
                if (serial != m_openSerial || m_durationWait != DurationWait::waiting)
                    return;
                m_durationWait = DurationWait::over;
                finishOpen(true);
            });
        }
        return;
    }
    const QString path = m_pending;
    m_pending.clear();
    Info info;
    info.loaded = loaded;
    if (loaded) {
        const qint64 ms = m_player->duration();
        info.duration = ms > 0 ? double(ms) / 1000.0 : std::nan("");
        info.videoTracks = int(m_player->videoTracks().size());
        if (info.videoTracks == 0 && m_player->hasVideo())
            info.videoTracks = 1;
        info.playable = m_player->error() == QMediaPlayer::NoError
            && (m_player->hasAudio() || m_player->hasVideo());
    }
    if (!info.playable)
        info.problem = problem == Problem::none ? Problem::format : problem;
    // Paused (rather than stopped) the backend decodes and shows the first picture.
    if (info.playable && info.videoTracks > 0)
        m_player->pause();
    // Reported from the event loop rather than from inside the backend's status signal:
    // GStreamer drops a seek made in there (while it is still pausing), and later takes
    // a seek to the same moment for a no-op, so the preview would stay on the first frame.
    QMetaObject::invokeMethod(
        this,
        [this, path, info, serial = m_openSerial] {
            if (serial == m_openSerial)
                emit opened(path, info);
        },
        Qt::QueuedConnection);
}

void QtLivePlayer::clear()
{
    ++m_openSerial;
    m_pending.clear();
    m_player->stop();
    m_player->setSource(QUrl());
}

void QtLivePlayer::play() { m_player->play(); }
void QtLivePlayer::pause() { m_player->pause(); }

void QtLivePlayer::seek(double seconds)
{
    m_player->setPosition(qint64(std::llround(std::max(seconds, 0.0) * 1000.0)));
}

double QtLivePlayer::position() const
{
    return double(m_player->position()) / 1000.0;
}

bool QtLivePlayer::isRunning() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void QtLivePlayer::setShowsVideo(bool shows)
{
    m_player->setVideoSink(shows ? m_sink : nullptr);
}
