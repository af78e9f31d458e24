#include "Engine/capture/ScreenRecorder.h"

#include "Engine/capture/AppWindows.h"
#include "Engine/capture/FramePacer.h"
#include "Engine/capture/RecordingFile.h"
#include "Engine/capture/ScreenCapture.h"
#include "Engine/capture/ScreenCastSession.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/PartialFile.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/OutputCheck.h"
#include "Engine/process/ChildProcess.h"
#include "Engine/process/LineReader.h"
#include "Engine/process/LogBuffer.h"
#include "Engine/process/Tools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <cstdio>

RecordingOptions RecordingOptions::read(const SettingsStore& store, Source source)
{
    RecordingOptions o;
    o.source = source;
    o.systemAudio = store.boolValue(systemAudioKey, o.systemAudio);
    o.microphone = store.boolValue(microphoneKey, o.microphone);
    o.showCursor = store.boolValue(cursorKey, o.showCursor);
    o.showClicks = store.boolValue(clicksKey, o.showClicks);
    o.fps = int(store.intValue(fpsKey, o.fps));
    o.retina = store.boolValue(retinaKey, o.retina);
    o.hevc = store.boolValue(hevcKey, o.hevc);
    o.countdown = int(store.intValue(countdownKey, o.countdown));
    o.hideApp = store.boolValue(hideAppKey, o.hideApp);
    return o;
}

namespace {

// How long ffmpeg may take to deliver its first frame, and to finish the file after "q".
constexpr int startLimitMs = 20000;
constexpr int finishLimitMs = 10000;
// How long a stop waits for the file to reach it: this, and four times as long as the file
// was behind at the stop. ffmpeg catches up as long as the machine lets it; only one that
// writes nothing more meets the limit.
constexpr int drainLimitMs = 20000;
constexpr int drainLimitPerBehindSecond = 4;

qint64 wallMicroseconds()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

// The scale Qt draws at on the screen showing this display: what "one pixel per point"
// divides by (1 where Qt doesn't scale or doesn't show the display).
double pixelRatioOf(const CaptureDisplay& display)
{
    const QScreen* screen = ScreenCapture::screenOf(display);
    return screen ? std::max(1.0, screen->devicePixelRatio()) : 1.0;
}

// A sentence from ffmpeg's last error lines, without the "[x11grab @ 0x…]" prefixes.
QString causeOf(const QString& tail)
{
    static const QRegularExpression prefix(QStringLiteral("^\\[[^\\]]*@ 0x[0-9a-f]+\\]\\s*"));
    QStringList lines;
    for (QString line : tail.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed().remove(prefix);
        if (!line.isEmpty() && !lines.contains(line))
            lines << line;
    }
    QString text = lines.join(QStringLiteral("; "));
    if (text.isEmpty())
        return QStringLiteral("ffmpeg ended without saying why.");
    QString lead;
    if (text.contains(QLatin1String("pa_simple_new")) || text.contains(QLatin1String("@DEFAULT_MONITOR@"))
        || text.contains(QLatin1String("pulse")))
        lead = QStringLiteral("The sound server couldn't be opened");
    else if (text.contains(QLatin1String("display"), Qt::CaseInsensitive) || text.contains(QLatin1String("xcb")))
        lead = QStringLiteral("The screen couldn't be opened");
    if (!lead.isEmpty())
        text = lead + QStringLiteral(" (") + text + QStringLiteral(")");
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

} // namespace

struct ScreenRecorder::Session {
    explicit Session(quint64 id)
        : id(id)
    { }
    ~Session() { closeCast(); }
    void closeCast()
    {
        // The cast may be the sender of the signal that ends this session.
        if (cast) {
            cast->close();
            cast.release()->deleteLater();
        }
    }
    const quint64 id; // never reused
    std::shared_ptr<ChildProcess::Input> input = std::make_shared<ChildProcess::Input>();
    AppWindows::Hidden hidden;
    std::shared_ptr<void> keepContents;
    std::shared_ptr<void> clickRings;
    std::unique_ptr<ScreenCastSession> cast; // Wayland: the desktop's pictures
    std::unique_ptr<FramePacer> pacer; // ...fed to ffmpeg through a pipe
    QSize castSize; // what the cast delivers
    QString endedBySystem; // the desktop ended the cast: why
    QString output; // the reserved final name
    std::unique_ptr<PartialFile> partial; // what ffmpeg writes, published when it ends
    qint64 origin = 0; // the clock ffmpeg's timeline counts from (microseconds since the epoch)
    std::unique_ptr<RecordingFile> file; // what ffmpeg has written so far (main thread)
    std::optional<double> stopAt; // the stop, on the file's timeline
    std::chrono::steady_clock::time_point drainLimit;
    std::atomic<qint64> cutAt {-1}; // the stop in microseconds on the file's timeline, for the thread
    // After a stop: whether the file holds every track up to it, or the wait for that is over.
    bool caughtUp()
    {
        file->update();
        const std::optional<double> through = file->writtenThrough();
        return (through && *through >= *stopAt) || std::chrono::steady_clock::now() >= drainLimit;
    }
    bool started = false;
    bool stopRequested = false; // by us: the end is not an error
    bool quitSent = false; // ffmpeg has been asked to end the file
    bool hadHidden = false;
    bool timedOut = false; // the start limit ran out
    std::atomic<bool> recorded {false}; // ffmpeg has ended after recording; the file is being finished
    std::atomic<bool> ended {false};
    std::jthread thread; // last: joined first when the session goes, so it can hold the session
};

ScreenRecorder& ScreenRecorder::shared()
{
    static ScreenRecorder* recorder = [] {
        auto* r = new ScreenRecorder; // lives as long as the process
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, r, &ScreenRecorder::shutdown);
        return r;
    }();
    return *recorder;
}

ScreenRecorder::ScreenRecorder(QObject* parent)
    : QObject(parent),
      m_startLimitMs(startLimitMs),
      m_finishLimitMs(finishLimitMs)
{
    m_tick.setInterval(500);
    connect(&m_tick, &QTimer::timeout, this, &ScreenRecorder::tick);
    m_drain.setInterval(100);
    connect(&m_drain, &QTimer::timeout, this, &ScreenRecorder::drain);
    m_countdown.setInterval(1000);
    connect(&m_countdown, &QTimer::timeout, this, [this] {
        if (m_state.kind != State::Kind::countdown || !m_pending)
            return m_countdown.stop();
        if (m_countdownLeft > 1) {
            setState(State::countdown(--m_countdownLeft));
            return;
        }
        m_countdown.stop();
        const RecordingOptions options = *std::exchange(m_pending, std::nullopt);
        if (m_session && m_session->cast)
            launchCast(options);
        else
            begin(options);
    });
}

ScreenRecorder::~ScreenRecorder()
{
    shutdown();
}

bool ScreenRecorder::isStarting() const
{
    return m_session && !m_session->started;
}

bool ScreenRecorder::windowsRecordCovered() const
{
    return CaptureBackend::current().keepsWindowContents();
}

void ScreenRecorder::setLimitsForTesting(int startMs, int finishMs)
{
    m_startLimitMs = startMs;
    m_finishLimitMs = finishMs;
}

ScreenRecorder::Session* ScreenRecorder::current(quint64 id) const
{
    return m_session && m_session->id == id ? m_session.get() : nullptr;
}

std::shared_ptr<ScreenRecorder::Session> ScreenRecorder::makeSession()
{
    return std::make_shared<Session>(++m_lastSession);
}

void ScreenRecorder::setState(State state)
{
    m_state = state;
    Q_EMIT changed();
}

void ScreenRecorder::refreshSources()
{
    CaptureBackend& backend = CaptureBackend::current();
    if (!backend.available()) {
        // Nothing listed can be recorded any more.
        m_displays.clear();
        m_windows.clear();
        m_permissionDenied = true;
        Q_EMIT changed();
        return;
    }
    m_displays = backend.displays();
    const qint64 own = QCoreApplication::applicationPid();
    QList<CaptureWindow> windows;
    for (const CaptureWindow& w : backend.windows())
        if (w.layer == 0 && w.frame.width() > 80 && w.frame.height() > 60 && w.processID != own && !w.title.isEmpty())
            windows << w;
    m_windows = windows;
    m_permissionDenied = !backend.permitted();
    Q_EMIT changed();
}

void ScreenRecorder::start(const RecordingOptions& options)
{
    if (m_state.kind != State::Kind::idle || m_session)
        return;
    m_errorMessage.clear();
    // The desktop's chooser comes first, so the countdown runs once the screen is picked.
    if (CaptureBackend::current().systemPicksSources()) {
        beginCast(options);
        return;
    }
    // Linux asks no permission for the microphone: a missing one fails the start instead.
    if (startCountdown(options))
        return;
    Q_EMIT changed();
    begin(options);
}

bool ScreenRecorder::startCountdown(const RecordingOptions& options)
{
    if (options.countdown < 1)
        return false;
    m_pending = options;
    m_countdownLeft = options.countdown;
    m_countdown.start();
    setState(State::countdown(options.countdown));
    return true;
}

void ScreenRecorder::cancelCountdown()
{
    m_countdown.stop();
    m_pending.reset();
    // A recording still getting ready is called off too, leaving no file.
    if (m_session && !m_session->started)
        dropSession();
    setState(State::idle());
}

QSize ScreenRecorder::evenSize(double width, double height)
{
    auto even = [](double v) {
        long n = long(std::trunc(v));
        if (n % 2)
            --n;
        return int(std::max<long>(n, 2));
    };
    return QSize(even(width), even(height));
}

bool ScreenRecorder::hidesApp(const RecordingOptions& options)
{
    // x11grab and the desktop's screen cast see every window on the screen, ours too.
    return options.hideApp || options.source.kind == RecordingOptions::Source::Kind::display;
}

void ScreenRecorder::begin(const RecordingOptions& options)
{
    CaptureBackend& backend = CaptureBackend::current();
    if (!backend.available())
        return failStart(backend.unavailableReason());

    RecordingPlan plan;
    plan.grabberDisplay = backend.grabberDisplayName();
    plan.fps = options.fps > 0 ? options.fps : 30;
    plan.cursor = options.showCursor;
    plan.systemAudio = options.systemAudio;
    plan.microphone = options.microphone;
    plan.hevc = options.hevc;
    if (options.source.kind == RecordingOptions::Source::Kind::window) {
        const QList<CaptureWindow> windows = backend.windows();
        const auto it = std::find_if(windows.begin(), windows.end(),
                                     [&](const CaptureWindow& w) { return w.windowID == options.source.id; });
        if (it == windows.end())
            return failStart(QStringLiteral("That window is no longer open. Pick it again."));
        plan.windowID = it->windowID;
        plan.area = it->frame;
        // The window's size at the start holds for the whole recording.
        plan.grabbedSize = evenSize(it->frame.width(), it->frame.height());
        double scale = 1.0;
        if (!options.retina)
            for (const CaptureDisplay& display : backend.displays())
                if (display.frame.contains(it->frame.center()))
                    scale = pixelRatioOf(display);
        plan.size = evenSize(it->frame.width() / scale, it->frame.height() / scale);
    } else {
        const QList<CaptureDisplay> displays = backend.displays();
        if (displays.isEmpty())
            return failStart(QStringLiteral("No display found."));
        auto it = std::find_if(displays.begin(), displays.end(),
                               [&](const CaptureDisplay& d) { return d.displayID == options.source.id; });
        const CaptureDisplay display = it != displays.end() ? *it : displays.first();
        plan.area = display.frame;
        plan.grabbedSize = evenSize(display.frame.width(), display.frame.height());
        plan.area.setSize(plan.grabbedSize);
        const double scale = options.retina ? 1.0 : pixelRatioOf(display);
        plan.size = evenSize(display.frame.width() / scale, display.frame.height() / scale);
    }

    const std::optional<Tools::Located> ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        return failStart(ToolError::missing(QStringLiteral("ffmpeg")).errorDescription());

    auto session = makeSession();
    m_session = session;
    if (!preparePartial(plan))
        return;
    if (hidesApp(options))
        session->hidden = m_stopInTray ? AppWindows::hide() : AppWindows::minimise();
    if (plan.windowID)
        session->keepContents = backend.keepWindowContents(*plan.windowID);
    if (options.showClicks)
        session->clickRings = backend.highlightClicks();
    launch(ffmpeg->url, plan);
}

bool ScreenRecorder::preparePartial(RecordingPlan& plan)
{
    Session& session = *m_session;
    session.output = AppSettings::outputURL(ScreenCapture::timestampName(QStringLiteral("Screen Recording")) + ".mov",
                                            QString(), QStringLiteral("mov"));
    try {
        session.partial = std::make_unique<PartialFile>(session.output, PartialFile::IfAbandoned::recovered);
    } catch (const ToolError& e) {
        failStart(e.errorDescription());
        return false;
    }
    plan.output = session.partial->path();
    return true;
}

void ScreenRecorder::launch(const QString& program, RecordingPlan plan)
{
    const std::shared_ptr<Session> session = m_session;
    m_currentFile = session->output;
    if (plan.clockOrigin <= 0)
        plan.clockOrigin = wallMicroseconds();
    session->origin = plan.clockOrigin;
    session->file = std::make_unique<RecordingFile>(plan.output);
    session->hadHidden = !session->hidden.isEmpty();
    const QStringList args = RecordingCommand::record(plan);
    const quint64 id = session->id;
    Session* raw = session.get(); // the thread is the session's own: the session outlives it
    session->thread = std::jthread([this, id, raw, program, args, fps = std::max(plan.fps, 1), input = session->input,
                                    recording = plan.output,
                                    finalPath = session->output](std::stop_token stop) {
        LineReader lines;
        LogBuffer log;
        std::optional<std::chrono::steady_clock::time_point> earliest; // once said
        static const QRegularExpression frame(QStringLiteral("^frame=(\\d+)"));
        const auto onOutput = [&](const char* data, qsizetype size) {
            for (const QString& line : lines.feed(QByteArray(data, size))) {
                const QRegularExpressionMatch m = frame.match(line);
                if (!m.hasMatch() || m.captured(1).toLongLong() < 1)
                    continue;
                // The first report comes once the encoder is going, which on a busy machine
                // is well after the first picture was grabbed. The frames written so far, at
                // the constant rate, tell how far back that was at the latest: the recording's
                // clock counts from the earliest such moment, as the file does. The first
                // reports can lag while the encoder gets going; later ones tighten it.
                const auto written = std::chrono::microseconds((m.captured(1).toLongLong() - 1) * 1000000 / fps);
                const auto firstPicture = std::chrono::steady_clock::now() - written;
                if (earliest && firstPicture > *earliest - std::chrono::milliseconds(2))
                    continue;
                earliest = firstPicture;
                QMetaObject::invokeMethod(
                    this,
                    [this, id, firstPicture] {
                        if (current(id))
                            onStarted(firstPicture);
                    },
                    Qt::QueuedConnection);
            }
        };
        const auto onError = [&](const char* data, qsizetype size) { log.append(QByteArray(data, size)); };
        int exitCode = -1;
        bool exited = false;
        QString tail;
        try {
            const ChildProcess::Result result = ChildProcess::run(program, args, onOutput, onError, stop, 3000, input);
            exitCode = result.exitCode;
            exited = result.exited;
            tail = log.tail();
        } catch (const std::exception& e) {
            tail = QString::fromLocal8Bit(e.what());
        }
        if (earliest && !stop.stop_requested()) {
            raw->recorded = true;
            const qint64 cut = raw->cutAt;
            finishRecording(recording, finalPath, cut >= 0 ? std::optional<double>(double(cut) / 1e6) : std::nullopt, stop);
        }
        raw->ended = true;
        QMetaObject::invokeMethod(
            this, [this, id, exitCode, exited, tail] { onThreadEnded(id, exitCode, exited, tail); }, Qt::QueuedConnection);
    });
    Q_EMIT changed();
    QTimer::singleShot(m_startLimitMs, this, [this, id] {
        if (Session* s = current(id); s && !s->started) {
            s->timedOut = true;
            s->thread.request_stop(); // ends in onEnded as a failed start
        }
    });
}

void ScreenRecorder::beginCast(const RecordingOptions& options)
{
    CaptureBackend& backend = CaptureBackend::current();
    if (!backend.available())
        return failStart(backend.unavailableReason());
    const bool window = options.source.kind == RecordingOptions::Source::Kind::window;
    std::unique_ptr<ScreenCastSession> cast
        = backend.screenCast(window, options.showCursor, options.fps > 0 ? options.fps : 30);
    if (!cast)
        return failStart(QStringLiteral("This desktop can't share its screen."));
    auto session = makeSession();
    const quint64 id = session->id;
    ScreenCastSession* castRaw = cast.get();
    session->cast = std::move(cast);
    m_session = session;
    connect(castRaw, &ScreenCastSession::failed, this, [this, id](const QString& description, bool cancelled) {
        if (!current(id))
            return;
        if (!cancelled)
            return failStart(description);
        // Backing out of the desktop's chooser is no failure: back to the start, the grant kept.
        dropSession();
        m_state = State::idle();
        Q_EMIT changed();
    });
    connect(castRaw, &ScreenCastSession::streaming, this, [this, id](QSize size) {
        if (Session* s = current(id))
            s->castSize = size;
    });
    // Counts down (or starts) once there is a picture to record.
    connect(castRaw, &ScreenCastSession::firstPicture, this, [this, id, options] {
        if (current(id) && !startCountdown(options))
            launchCast(options);
    });
    connect(castRaw, &ScreenCastSession::ended, this, [this, id](const QString& reason) {
        Session* s = current(id);
        if (!s)
            return;
        s->endedBySystem = reason;
        if (m_state.kind == State::Kind::recording)
            return stop();
        if (s->thread.joinable()) {
            s->thread.request_stop(); // ffmpeg is getting going: ends as a failed start
            return;
        }
        failStart(reason);
    });
    Q_EMIT changed();
}

void ScreenRecorder::launchCast(const RecordingOptions& options)
{
    const std::shared_ptr<Session> session = m_session;
    if (!session || !session->cast)
        return;
    const bool window = options.source.kind == RecordingOptions::Source::Kind::window;
    RecordingPlan plan;
    plan.fps = options.fps > 0 ? options.fps : 30;
    plan.cursor = options.showCursor;
    plan.systemAudio = options.systemAudio;
    plan.microphone = options.microphone;
    plan.hevc = options.hevc;
    // The size at the start holds for the whole recording.
    plan.grabbedSize = evenSize(session->castSize.width(), session->castSize.height());
    plan.size = plan.grabbedSize;
    if (!window && !options.retina) {
        double scale = 1.0;
        for (const QScreen* screen : QGuiApplication::screens())
            if (QSize(qRound(screen->size().width() * screen->devicePixelRatio()),
                      qRound(screen->size().height() * screen->devicePixelRatio()))
                == session->castSize)
                scale = std::max(1.0, screen->devicePixelRatio());
        plan.size = evenSize(session->castSize.width() / scale, session->castSize.height() / scale);
    }
    const std::optional<Tools::Located> ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        return failStart(ToolError::missing(QStringLiteral("ffmpeg")).errorDescription());
    QString error;
    session->pacer = FramePacer::create(plan.grabbedSize, plan.fps, session->cast->pictures(), &error);
    if (!session->pacer)
        return failStart(error);
    plan.rawVideo = session->pacer->path();
    if (!preparePartial(plan))
        return;
    if (hidesApp(options))
        session->hidden = m_stopInTray ? AppWindows::hide() : AppWindows::minimise();
    session->pacer->start();
    launch(ffmpeg->url, plan);
}

void ScreenRecorder::onStarted(std::chrono::steady_clock::time_point firstPicture)
{
    if (m_session->started) {
        // A closer look at when the first picture came, while the clock still runs.
        m_clock.tighten(firstPicture);
        return;
    }
    m_session->started = true;
    m_clock.start(firstPicture);
    m_tick.start();
    setState(State::recording());
    Q_EMIT recordingStarted();
    Q_EMIT elapsedChanged(m_clock.elapsed());
}

void ScreenRecorder::onThreadEnded(quint64 id, int exitCode, bool exited, const QString& errorTail)
{
    if (current(id))
        return onEnded(exitCode, exited, errorTail);
    // A session called off while ffmpeg was getting going: its thread is over, so letting
    // it go (and its hidden file with it) waits for nothing.
    std::erase_if(m_retiring, [id](const std::shared_ptr<Session>& s) { return s->id == id; });
}

void ScreenRecorder::onEnded(int exitCode, bool exited, const QString& errorTail)
{
    const std::shared_ptr<Session> session = m_session;
    if (!session->started) {
        // Nothing was recorded: its own hidden file goes with the session, and the page
        // says why.
        QString cause;
        if (!session->endedBySystem.isEmpty())
            cause = session->endedBySystem;
        else if (session->timedOut)
            cause = QStringLiteral("ffmpeg didn't start recording in time.");
        else
            cause = causeOf(errorTail);
        return failStart(cause);
    }
    if (!session->endedBySystem.isEmpty())
        m_errorMessage = QStringLiteral("Recording stopped: ") + session->endedBySystem;
    else if (!session->stopRequested)
        m_errorMessage = QStringLiteral("Recording stopped: ") + causeOf(errorTail);
    else if (!(exited && exitCode == 0) && !errorTail.isEmpty())
        m_errorMessage = QStringLiteral("Recording stopped with an error: ") + causeOf(errorTail);
    // Whatever ended it, what was written plays up to the end.
    publish(*session);
    finish();
}

void ScreenRecorder::publish(Session& session)
{
    if (!session.partial)
        return;
    try {
        m_currentFile = session.partial->publish();
        AppSettings::takePublished(session.output); // the finished list names it already
    } catch (const ToolError& e) {
        // Kept hidden rather than lost: the next launch publishes it.
        session.partial->leaveForRecovery();
        m_errorMessage = e.errorDescription();
    }
}

void ScreenRecorder::failStart(const QString& description)
{
    m_countdown.stop();
    m_pending.reset();
    dropSession(); // shows our windows again
    m_state = State::idle();
    m_permissionDenied = !ScreenCapture::checkPermission();
    m_errorMessage = QStringLiteral("Couldn't start recording: ") + description;
    Q_EMIT changed();
}

void ScreenRecorder::dropSession()
{
    std::shared_ptr<Session> session = std::exchange(m_session, nullptr);
    if (!session || !session->thread.joinable() || session->ended)
        return; // goes now; a thread it had is over
    // ffmpeg is still going: asked to end (a terminate, then a kill), it ends by itself,
    // and the session waits for that beside the recorder, not in this call.
    session->stopRequested = true;
    session->thread.request_stop();
    session->hidden.restore();
    session->keepContents.reset();
    session->clickRings.reset();
    session->closeCast();
    m_retiring.push_back(std::move(session));
}

void ScreenRecorder::stop()
{
    if (m_state.kind != State::Kind::recording || !m_session)
        return;
    m_clock.freeze();
    Session& session = *m_session;
    session.stopRequested = true;
    // Everything grabbed up to now is kept: ffmpeg goes on until the file holds every track
    // up to this moment (on a busy machine its encoder is behind, and "q" would throw away
    // what still waits for it), and the finished copy is cut here.
    session.stopAt = double(wallMicroseconds() - session.origin) / 1e6;
    session.cutAt = qint64(*session.stopAt * 1e6);
    session.file->update();
    const double behind = *session.stopAt - session.file->writtenThrough().value_or(session.file->pictureStart().value_or(0));
    session.drainLimit = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainLimitMs)
        + std::chrono::milliseconds(qint64(std::max(0.0, behind) * 1000 * drainLimitPerBehindSecond));
    setState(State::stopping());
    // The desktop has ended the cast: no more pictures come to wait for.
    if (!session.endedBySystem.isEmpty())
        return endCapture(session);
    m_drain.start();
    drain();
}

void ScreenRecorder::drain()
{
    Session* session = m_session.get();
    if (m_state.kind != State::Kind::stopping || !session || session->quitSent)
        return m_drain.stop();
    if (session->caughtUp())
        endCapture(*session);
}

void ScreenRecorder::endCapture(Session& session)
{
    m_drain.stop();
    if (session.quitSent)
        return;
    session.quitSent = true;
    // "q" lets ffmpeg finish the file; a terminate does the same should it not listen.
    if (!session.input->write(QByteArrayLiteral("q")))
        session.thread.request_stop();
    // Nothing grabbed from here on is kept: our windows may come back while it finishes.
    session.hidden.restore();
    session.keepContents.reset();
    session.clickRings.reset();
    QTimer::singleShot(m_finishLimitMs, this, [this, id = session.id] {
        // A long recording may still be being finished once ffmpeg has let go of it.
        if (Session* s = current(id); s && !s->recorded)
            s->thread.request_stop();
    });
}

void ScreenRecorder::finish()
{
    if (m_state.kind == State::Kind::idle && !m_session)
        return;
    m_tick.stop();
    m_clock.freeze();
    registerFinishedFile();
    const bool hadHidden = m_session && m_session->hadHidden;
    dropSession();
    m_state = State::idle();
    Q_EMIT changed();
    Q_EMIT recordingFinished();
    // Back in front once it was hidden for the recording.
    if (hadHidden && !AppWindows::shown().isEmpty())
        AppWindows::shown().first()->requestActivate();
}

void ScreenRecorder::registerFinishedFile()
{
    if (m_currentFile.isEmpty() || !QFileInfo::exists(m_currentFile) || m_recordings.contains(m_currentFile))
        return;
    m_recordings.prepend(m_currentFile);
}

double ScreenRecorder::elapsed() const
{
    return m_clock.elapsed();
}

void ScreenRecorder::tick()
{
    if (m_state.kind != State::Kind::recording || !m_clock.running())
        return;
    if (!m_clock.settled() && m_session && m_session->file) {
        // Once the file's index is written, the clock counts from its first picture exactly
        // rather than from what ffmpeg's reports tell of it.
        m_session->file->update();
        if (const std::optional<double> start = m_session->file->pictureStart())
            m_clock.settle(std::chrono::microseconds(wallMicroseconds() - (m_session->origin + qint64(*start * 1e6))));
    }
    Q_EMIT elapsedChanged(m_clock.elapsed());
}

void ScreenRecorder::shutdown()
{
    m_countdown.stop();
    m_pending.reset();
    // The app is going: here, and only here, the main thread waits for ffmpeg.
    for (const std::shared_ptr<Session>& s : m_retiring)
        s->thread.request_stop();
    m_retiring.clear();
    if (!m_session)
        return;
    if (m_state.kind == State::Kind::recording)
        stop();
    m_drain.stop();
    const std::shared_ptr<Session> session = std::exchange(m_session, nullptr);
    session->stopRequested = true;
    if (session->started) {
        // As a stop does, but waiting here: up to the moment of quitting, then the file.
        if (session->stopAt)
            while (!session->quitSent && !session->ended && !session->caughtUp())
                QThread::msleep(20);
        session->hidden.restore();
        if (std::exchange(session->quitSent, true) || session->input->write(QByteArrayLiteral("q"))) {
            QElapsedTimer waited;
            waited.start();
            while (!session->ended && waited.elapsed() < m_finishLimitMs)
                QThread::msleep(20);
        }
        session->thread.request_stop();
        session->thread = {};
        publish(*session);
    } else {
        session->thread.request_stop();
        session->thread = {};
    }
    m_state = State::idle();
}

void ScreenRecorder::recoverUnfinished()
{
    QThreadPool::globalInstance()->start([this] {
        QStringList found = PartialFile::recoverAbandoned(AppSettings::outputDirectory(), &ScreenRecorder::holdsPictures);
        if (found.isEmpty())
            return;
        // The names hold the times they were started at.
        std::sort(found.begin(), found.end());
        QMetaObject::invokeMethod(
            this,
            [this, found] {
                for (const QString& file : found)
                    if (!m_recordings.contains(file))
                        m_recordings.prepend(file);
                Q_EMIT changed();
            },
            Qt::QueuedConnection);
    });
}

bool ScreenRecorder::finishRecording(const QString& recording, const QString& finalPath, std::optional<double> end,
                                    std::stop_token stop)
{
    const std::optional<Tools::Located> ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        return false;
    RecordingFile written(recording);
    written.update();
    const std::optional<double> start = written.pictureStart();
    if (!start)
        return false;
    double last = *start;
    bool sound = false;
    for (const RecordingFile::Track& track : written.tracks()) {
        last = std::max(last, track.end.value_or(last));
        sound = sound || !track.picture;
    }
    if (end)
        last = std::min(last, *end);
    if (last <= *start)
        return false;
    try {
        PartialFile finished(finalPath);
        const QStringList args = RecordingCommand::finish(recording, *start, end, finished.path());
        const ChildProcess::Result copied = ChildProcess::run(ffmpeg->url, args, {}, {}, stop);
        if (!copied.ok() || stop.stop_requested())
            return false;
        OutputCheck check;
        check.video = true;
        check.audio = sound;
        check.length = last - *start - 0.1;
        check.require(finished.path(), QFileInfo(finalPath).fileName(), stop);
        // Both hidden files are this recording's own: the copy takes the recording's place.
        return ::rename(QFile::encodeName(finished.path()).constData(), QFile::encodeName(recording).constData()) == 0;
    } catch (const std::exception&) {
        return false; // kept as recorded
    }
}

bool ScreenRecorder::holdsPictures(const QString& path)
{
    RecordingFile file(path);
    return file.update() && file.holdsPictures();
}

QString ScreenRecorder::displayName(const CaptureDisplay& display)
{
    QString name = QStringLiteral("Display");
    if (const QScreen* screen = ScreenCapture::screenOf(display)) {
        if (!screen->model().trimmed().isEmpty())
            name = screen->model().trimmed();
        else if (!screen->name().isEmpty())
            name = screen->name();
    } else if (!display.name.isEmpty()) {
        name = display.name;
    }
    return name + QStringLiteral(" \u00b7 ") + QString::number(display.frame.width()) + QStringLiteral(" \u00d7 ")
        + QString::number(display.frame.height());
}

QString ScreenRecorder::windowName(const CaptureWindow& window)
{
    const QString app = window.applicationName.isEmpty() ? QStringLiteral("Window") : window.applicationName;
    return window.title.isEmpty() ? app : app + QStringLiteral(" \u2014 ") + window.title;
}

QString ScreenRecorder::clock(double seconds)
{
    const qint64 s = qint64(std::max(0.0, seconds));
    if (s < 3600)
        return QString::asprintf("%d:%02d", int(s % 3600 / 60), int(s % 60));
    return QString::asprintf("%d:%02d:%02d", int(s / 3600), int(s % 3600 / 60), int(s % 60));
}
