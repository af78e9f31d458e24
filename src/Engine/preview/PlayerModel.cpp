#include "Engine/preview/PlayerModel.h"

#include "Engine/core/Background.h"
#include "Engine/preview/FrameGrabber.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/preview/LivePlayer.h"
#include "Engine/preview/WaveformReader.h"

#include <QFileInfo>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cmath>

namespace {

// Filmstrip tiles get a pool of their own so they never hold up probes, the still
// frame or other screens' work on the global pool; a few at once keeps the strip quick.
// The pool belongs to the application, which waits for its work when it ends.
QThreadPool& tilePool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 6));
        pool->setExpiryTimeout(10000);
    }
    return *pool;
}

} // namespace

PlayerModel::Readers PlayerModel::Readers::standard()
{
    Readers r;
    r.probe = [](const QString& path) { return Probe::inspect(path); };
    r.frame = [](const QString& path, double at, int width) { return FrameGrabber::frame(path, at, width); };
    r.peaks = [](const QString& path, int buckets) { return WaveformReader::peaks(path, buckets); };
    return r;
}

PlayerModel::PlayerModel(QObject* parent)
    : PlayerModel(LivePlayer::standard(), Readers::standard(), parent)
{
}

PlayerModel::PlayerModel(std::unique_ptr<LivePlayer> player, Readers readers, QObject* parent)
    : QObject(parent)
    , m_player(std::move(player))
    , m_readers(std::move(readers))
    , m_liveSerial(std::make_shared<std::atomic<quint64>>(0))
{
    if (!m_readers.probe || !m_readers.frame || !m_readers.peaks) {
        const Readers standard = Readers::standard();
        if (!m_readers.probe)
            m_readers.probe = standard.probe;
        if (!m_readers.frame)
            m_readers.frame = standard.frame;
        if (!m_readers.peaks)
            m_readers.peaks = standard.peaks;
    }
    connect(m_player.get(), &LivePlayer::opened, this, &PlayerModel::onOpened);
}

PlayerModel::~PlayerModel()
{
    teardown();
    m_liveSerial->store(~quint64(0));
}

QVector<double> PlayerModel::tileTimes() const
{
    QVector<double> times;
    times.reserve(tileCount);
    for (int i = 0; i < tileCount; ++i)
        times.append((i + 0.5) * m_duration / tileCount);
    return times;
}

void PlayerModel::load(const QString& path)
{
    attachObserver();
    if (path == m_url)
        return;

    m_url = path;
    m_loadProblem.clear();
    const quint64 serial = ++m_serial;
    m_liveSerial->store(serial);
    m_player->pause();
    setPlaying(false);
    m_loop.reset();
    setLoading(true);
    setCurrentTime(0);
    setDuration(0);
    m_thumbnails.clear();
    emit thumbnailsChanged();
    m_still = QImage();
    emit stillChanged();
    m_waveform.clear();
    emit waveformChanged();
    m_probe.reset();
    m_liveInfo.reset();
    m_graceOver = false;
    m_liveLate = false;
    m_liveLeft = false;
    m_shownEarly = false;
    m_firstStill = false;
    setLiveProblem(LivePlayer::Problem::none);

    m_openSerial = serial;
    m_player->open(path);
    // ffprobe and one frame take well under a second; a live player may take many, or
    // never answer (no sound server): neither the first picture nor the timeline waits.
    auto probe = m_readers.probe;
    Background::run(
        this, [probe, path] { return probe(path); },
        [this, serial, path](Background::Outcome<ProbeResult> outcome) { onProbed(serial, path, outcome); });
    QTimer::singleShot(liveGraceMs, this, [this, serial, path] {
        if (!current(serial))
            return;
        m_graceOver = true;
        advance(serial, path);
    });
}

namespace {
bool playsLive(const LivePlayer::Info& info)
{
    return info.loaded && info.playable && std::isfinite(info.duration) && info.duration > 0;
}

LivePlayer::Problem problemOf(const LivePlayer::Info& info)
{
    return info.problem == LivePlayer::Problem::none ? LivePlayer::Problem::format : info.problem;
}
} // namespace

void PlayerModel::onOpened(const QString& path, const LivePlayer::Info& info)
{
    // Only the open asked for by the newest load counts.
    if (m_openSerial != m_serial || path != m_url)
        return;
    if (info.stillOpening) {
        // Not decided yet: the file is shown from ffprobe and ffmpeg whatever the probe found,
        // the notice gives the likely reason meanwhile, and the decision, when it comes, still
        // counts.
        m_liveLate = true;
        setLiveProblem(problemOf(info));
        advance(m_serial, path);
        return;
    }
    m_openSerial = 0;
    m_liveInfo = info;
    advance(m_serial, path);
}

void PlayerModel::onProbed(quint64 serial, const QString& path, const Background::Outcome<ProbeResult>& outcome)
{
    if (!current(serial))
        return;
    m_probe = outcome;
    if (outcome.ok() && outcome.value->videoCodec)
        firstStill(path);
    advance(serial, path);
}

void PlayerModel::advance(quint64 serial, const QString& path)
{
    if (!current(serial))
        return;
    if (!m_isLoading) {
        if (m_shownEarly && m_liveInfo)
            settleLive();
        return;
    }
    if (m_liveInfo) {
        const LivePlayer::Info info = *m_liveInfo;
        if (!playsLive(info)) {
            if (!m_liveLeft) { // first time round
                leaveLive();
                setLiveProblem(problemOf(info));
            }
            if (m_probe)
                decideFallback(serial, path, *m_probe);
            return;
        }
        if (info.videoTracks > 0) {
            goLive(serial, path, info.duration, true);
            return;
        }
        // The backend plays the sound of files whose picture it has no decoder for (DNxHR,
        // for one) as if they had none: ask ffprobe before taking the file for audio only.
        if (!m_probe)
            return;
        if (m_probe->ok() && m_probe->value->videoCodec) {
            leaveLive();
            setLiveProblem(LivePlayer::Problem::format);
            decideFallback(serial, path, *m_probe);
        } else {
            goLive(serial, path, info.duration, false);
        }
        return;
    }
    // No answer from the live player yet: once the grace time is over, a file whose length
    // ffprobe knows is shown from ffmpeg (and any file once the player is late); the player
    // takes it over if it answers later.
    const bool lengthKnown = m_probe && m_probe->ok() && m_probe->value->duration && std::isfinite(*m_probe->value->duration)
        && *m_probe->value->duration > 0;
    if (m_graceOver && m_probe && (lengthKnown || m_liveLate)) {
        m_shownEarly = true;
        setCanPlay(false);
        decideFallback(serial, path, *m_probe);
    }
}

void PlayerModel::settleLive()
{
    m_shownEarly = false;
    const LivePlayer::Info info = *m_liveInfo;
    if (playsLive(info) && !(m_duration > 0)) {
        // ffprobe found no length, the player does: shown as the player shows it.
        m_loadProblem.clear();
        goLive(m_serial, m_url, info.duration, info.videoTracks > 0);
        return;
    }
    if (playsLive(info) && (info.videoTracks > 0 || !m_hasVideo)) {
        setLiveProblem(LivePlayer::Problem::none);
        setCanPlay(true);
        m_player->seek(m_currentTime); // where the user scrubbed meanwhile
        return;
    }
    leaveLive();
    setLiveProblem(playsLive(info) ? LivePlayer::Problem::format : problemOf(info));
}

void PlayerModel::firstStill(const QString& path)
{
    if (m_firstStill)
        return;
    m_firstStill = true;
    const quint64 request = ++m_stillSerial;
    auto frame = m_readers.frame;
    Background::run(
        this, [frame, path] { return frame(path, 0.0, stillWidth); },
        [this, request, path](Background::Outcome<QImage> outcome) {
            // A scrub meanwhile asked for a newer still; a new file dropped this one.
            if (request != m_stillSerial || path != m_url)
                return;
            m_still = outcome.ok() ? *outcome.value : QImage();
            emit stillChanged();
        });
}

void PlayerModel::goLive(quint64 serial, const QString& path, double duration, bool hasVideo)
{
    setLiveProblem(LivePlayer::Problem::none);
    setCanPlay(true);
    setHasVideo(hasVideo);
    setDuration(duration);
    setLoading(false);
    emit loadDecided(path);
    if (m_hasVideo)
        loadTiles(serial, path);
    else
        loadWaveform(serial, path);
}

void PlayerModel::leaveLive()
{
    m_liveLeft = true;
    setCanPlay(false);
    m_player->clear();
}

void PlayerModel::decideFallback(quint64 serial, const QString& path, const Background::Outcome<ProbeResult>& outcome)
{
    const double d = outcome.ok() && outcome.value->duration && std::isfinite(*outcome.value->duration)
            && *outcome.value->duration > 0
        ? *outcome.value->duration
        : 0.0;
    if (!outcome.ok())
        m_loadProblem = outcome.errorText();
    else if (d <= 0)
        m_loadProblem = QStringLiteral("Couldn't read the duration of ") + QFileInfo(path).fileName() + QStringLiteral(".");
    setDuration(d);
    setHasVideo(outcome.ok() && outcome.value->videoCodec.has_value());
    setLoading(false);
    emit loadDecided(path);
    if (m_hasVideo) {
        // The first picture is on its way already unless the playhead moved meanwhile.
        if (!m_firstStill || m_currentTime != 0)
            refreshStill();
        loadTiles(serial, path);
    } else {
        loadWaveform(serial, path);
    }
}

void PlayerModel::loadTiles(quint64 serial, const QString& path)
{
    m_thumbnails = QVector<QImage>(tileCount);
    emit thumbnailsChanged();
    m_tilesLeft = tileCount;
    const QVector<double> times = tileTimes();
    auto frame = m_readers.frame;
    auto live = m_liveSerial;
    for (int i = 0; i < tileCount; ++i) {
        const double t = times[i];
        Background::run(
            tilePool(), this,
            [frame, path, t, live, serial] {
                // A tile of a load that was overtaken before its turn isn't worth an ffmpeg run.
                if (live->load() != serial)
                    return QImage();
                return frame(path, t, tileWidth);
            },
            [this, serial, path, i](Background::Outcome<QImage> outcome) {
                if (!current(serial) || m_thumbnails.size() != tileCount)
                    return;
                if (outcome.ok() && !outcome.value->isNull()) {
                    m_thumbnails[i] = std::move(*outcome.value);
                    emit thumbnailChanged(i);
                }
                if (--m_tilesLeft == 0)
                    emit loadFinished(path);
            });
    }
}

void PlayerModel::loadWaveform(quint64 serial, const QString& path)
{
    auto peaks = m_readers.peaks;
    Background::run(
        this, [peaks, path] { return peaks(path, waveformBuckets); },
        [this, serial, path](Background::Outcome<QVector<float>> outcome) {
            if (!current(serial))
                return;
            m_waveform = outcome.ok() ? *outcome.value : QVector<float>();
            emit waveformChanged();
            emit loadFinished(path);
        });
}

void PlayerModel::attachObserver()
{
    if (m_observer)
        return;
    m_observer = new QTimer(this);
    m_observer->setInterval(tickIntervalMs);
    m_observer->setTimerType(Qt::PreciseTimer);
    connect(m_observer, &QTimer::timeout, this, &PlayerModel::tick);
    m_observer->start();
}

void PlayerModel::tick()
{
    if (!m_canPlay)
        return;
    const double t = m_player->position();
    if (!std::isfinite(t))
        return;
    setPlaying(m_player->isRunning());
    if (!m_isPlaying)
        return;
    setCurrentTime(t);
    if (m_loop && t >= m_loop->second)
        seek(m_loop->first);
}

void PlayerModel::play()
{
    if (!m_canPlay || !(m_duration > 0))
        return;
    m_loop.reset();
    if (m_currentTime >= m_duration - endSlack)
        seek(0);
    m_player->play();
    setPlaying(true);
}

void PlayerModel::pause()
{
    m_player->pause();
    setPlaying(false);
    m_loop.reset();
}

void PlayerModel::seek(double seconds)
{
    double t = seconds >= 0 ? seconds : 0.0; // NaN fails the test too
    if (m_duration < t)
        t = m_duration;
    setCurrentTime(t);
    if (m_canPlay)
        m_player->seek(t);
    else
        refreshStill();
}

void PlayerModel::playRange(double a, double b)
{
    if (!m_canPlay || !(b > a))
        return;
    seek(a);
    m_loop = std::make_pair(a, b);
    m_player->play();
    setPlaying(true);
}

void PlayerModel::teardown()
{
    m_player->pause();
    setPlaying(false);
    m_loop.reset();
    ++m_stillSerial; // cancels a pending still
    if (m_observer) {
        m_observer->stop();
        m_observer->deleteLater();
        m_observer = nullptr;
    }
}

void PlayerModel::refreshStill()
{
    if (m_canPlay || !m_hasVideo || m_url.isEmpty())
        return;
    const quint64 request = ++m_stillSerial;
    const double t = m_currentTime;
    const QString path = m_url;
    auto frame = m_readers.frame;
    QTimer::singleShot(stillDebounceMs, this, [this, request, t, path, frame] {
        if (request != m_stillSerial)
            return;
        Background::run(
            this, [frame, path, t] { return frame(path, t, stillWidth); },
            [this, request, path](Background::Outcome<QImage> outcome) {
                if (request != m_stillSerial || path != m_url)
                    return;
                m_still = outcome.ok() ? *outcome.value : QImage();
                emit stillChanged();
            });
    });
}

void PlayerModel::setCurrentTime(double t)
{
    if (t == m_currentTime)
        return;
    m_currentTime = t;
    emit currentTimeChanged(t);
}

void PlayerModel::setDuration(double d)
{
    if (d == m_duration)
        return;
    m_duration = d;
    emit durationChanged(d);
}

void PlayerModel::setPlaying(bool p)
{
    if (p == m_isPlaying)
        return;
    m_isPlaying = p;
    emit isPlayingChanged(p);
}

void PlayerModel::setLoading(bool l)
{
    if (l == m_isLoading)
        return;
    m_isLoading = l;
    emit isLoadingChanged(l);
}

void PlayerModel::setCanPlay(bool c)
{
    if (c == m_canPlay)
        return;
    m_canPlay = c;
    emit canPlayChanged(c);
}

void PlayerModel::setLiveProblem(LivePlayer::Problem p)
{
    if (p == m_liveProblem)
        return;
    m_liveProblem = p;
    emit liveProblemChanged();
}

void PlayerModel::setHasVideo(bool h)
{
    if (h == m_hasVideo)
        return;
    m_hasVideo = h;
    emit hasVideoChanged(h);
}
