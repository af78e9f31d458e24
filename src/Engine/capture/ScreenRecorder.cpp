#include "Engine/capture/ScreenRecorder.h"

#include "Engine/capture/AppWindows.h"
#include "Engine/capture/FramePacer.h"
#include "Engine/capture/ScreenCapture.h"
#include "Engine/capture/ScreenCastSession.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Engine/process/ChildProcess.h"
#include "Engine/process/LineReader.h"
#include "Engine/process/LogBuffer.h"
#include "Engine/process/Tools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <atomic>
#include <cmath>
#include <thread>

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
    ~Session()
    {
        // The cast may be the sender of the signal that ends this session.
        if (cast) {
            cast->close();
            cast.release()->deleteLater();
        }
    }
    std::shared_ptr<ChildProcess::Input> input = std::make_shared<ChildProcess::Input>();
    AppWindows::Hidden hidden;
    std::shared_ptr<void> keepContents;
    std::shared_ptr<void> clickRings;
    std::unique_ptr<ScreenCastSession> cast; // Wayland: the desktop's pictures
    std::unique_ptr<FramePacer> pacer;       // ...fed to ffmpeg through a pipe
    QSize castSize;                          // what the cast delivers
    QString endedBySystem;                   // the desktop ended the cast: why
    QString output;
    bool started = false;
    bool stopRequested = false; // by us: the end is not an error
    std::atomic<bool> ended {false};
    std::jthread thread; // last: joined first when the session goes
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
    : QObject(parent)
    , m_startClock(std::make_unique<QElapsedTimer>())
{
    m_tick.setInterval(500);
    connect(&m_tick, &QTimer::timeout, this, &ScreenRecorder::tick);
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
    if (m_session && !m_session->started) {
        const std::shared_ptr<Session> session = std::exchange(m_session, nullptr);
        session->stopRequested = true;
        session->thread.request_stop();
        session->thread = {};
        QFile::remove(session->output);
    }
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

QStringList ScreenRecorder::command(const RecordingPlan& plan)
{
    const QString fps = QString::number(plan.fps);
    QStringList args {"-hide_banner", "-nostats", "-loglevel", "error", "-n", "-progress", "pipe:1", "-stats_period", "0.5"};
    if (!plan.rawVideo.isEmpty()) {
        // The cast's pictures, one every 1/fps second; "file:" keeps a ':' in the path a path.
        args << "-f" << "rawvideo" << "-pixel_format" << "bgr0" << "-video_size"
             << QStringLiteral("%1x%2").arg(plan.grabbedSize.width()).arg(plan.grabbedSize.height()) << "-framerate" << fps
             << "-i" << QStringLiteral("file:") + plan.rawVideo;
    } else {
        args << "-thread_queue_size" << "512" << "-f" << "x11grab" << "-framerate" << fps << "-draw_mouse"
             << (plan.cursor ? "1" : "0");
    }
    if (!plan.rawVideo.isEmpty()) {
    } else if (plan.windowID) {
        args << "-window_id" << QStringLiteral("0x") + QString::number(*plan.windowID, 16);
    } else {
        args << "-video_size" << QStringLiteral("%1x%2").arg(plan.grabbedSize.width()).arg(plan.grabbedSize.height())
             << "-grab_x" << QString::number(plan.area.x()) << "-grab_y" << QString::number(plan.area.y());
    }
    if (plan.rawVideo.isEmpty())
        args << "-i" << plan.grabberDisplay;
    // The default sink's monitor is what the computer plays; the default source is the microphone.
    int audioInputs = 0;
    if (plan.systemAudio) {
        args << "-thread_queue_size" << "1024" << "-f" << "pulse" << "-i" << "@DEFAULT_MONITOR@";
        ++audioInputs;
    }
    if (plan.microphone) {
        args << "-thread_queue_size" << "1024" << "-f" << "pulse" << "-i" << "default";
        ++audioInputs;
    }
    QString video = QStringLiteral("[0:v]");
    QStringList graph;
    if ((plan.windowID && plan.rawVideo.isEmpty()) || plan.grabbedSize != plan.size) {
        // A window's odd sizes are cut to even ones; a picture grabbed at a higher pixel
        // scale is brought down to one pixel per point.
        const QString w = QString::number(plan.size.width()), h = QString::number(plan.size.height());
        graph << (plan.windowID && plan.grabbedSize == plan.size
                      ? QStringLiteral("[0:v]crop=%1:%2:0:0[v]").arg(w, h)
                      : QStringLiteral("[0:v]scale=%1:%2[v]").arg(w, h));
        video = QStringLiteral("[v]");
    }
    if (audioInputs == 2)
        graph << QStringLiteral("[1:a][2:a]amix=inputs=2:duration=longest[a]");
    if (!graph.isEmpty())
        args << "-filter_complex" << graph.join(QLatin1Char(';'));
    args << "-map" << (video == QLatin1String("[0:v]") ? QStringLiteral("0:v") : video);
    if (audioInputs == 2)
        args << "-map" << "[a]";
    else if (audioInputs == 1)
        args << "-map" << "1:a";
    // Frames keep the times they were grabbed at: forcing a constant rate duplicates and
    // drops frames whenever the grabber runs late.
    // A fine time base keeps frames grabbed late, close together, apart.
    args << "-fps_mode" << "passthrough" << "-enc_time_base:v" << "1:90000";
    if (plan.hevc)
        args << "-c:v" << "libx265" << "-preset" << "ultrafast" << "-crf" << "24" << "-x265-params" << "log-level=error"
             << "-tag:v" << "hvc1";
    else
        args << "-c:v" << "libx264" << "-preset" << "veryfast" << "-crf" << "20";
    // A key frame every second starts a new fragment every second.
    args << "-pix_fmt" << "yuv420p" << "-force_key_frames" << "expr:gte(t,n_forced*1)";
    if (audioInputs > 0)
        args << "-c:a" << "aac" << "-b:a" << "192k";
    // Fragments instead of one index at the end: a cut-off file plays up to the cut.
    args << "-movflags" << "+frag_keyframe+empty_moov+default_base_moof" << "-frag_duration" << "1000000"
         << "-flush_packets" << "1" << "-f" << "mov" << plan.output;
    return args;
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

    plan.output = AppSettings::outputURL(ScreenCapture::timestampName(QStringLiteral("Screen Recording")) + ".mov",
                                         QString(), QStringLiteral("mov"));

    auto session = std::make_shared<Session>();
    session->output = plan.output;
    // x11grab sees every window on the screen: ours leave it for a display recording,
    // whatever the setting says.
    if (options.hideApp || !plan.windowID)
        session->hidden = m_stopInTray ? AppWindows::hide() : AppWindows::minimise();
    if (plan.windowID)
        session->keepContents = backend.keepWindowContents(*plan.windowID);
    if (options.showClicks)
        session->clickRings = backend.highlightClicks();
    m_session = session;
    launch(ffmpeg->url, plan);
}

void ScreenRecorder::launch(const QString& program, const RecordingPlan& plan)
{
    m_currentFile = plan.output;
    const std::shared_ptr<Session> session = m_session;
    const QStringList args = command(plan);
    Session* raw = session.get();
    session->thread = std::jthread([this, raw, program, args, input = session->input](std::stop_token stop) {
        LineReader lines;
        LogBuffer log;
        bool announced = false;
        static const QRegularExpression frame(QStringLiteral("^frame=(\\d+)"));
        const auto onOutput = [&](const char* data, qsizetype size) {
            for (const QString& line : lines.feed(QByteArray(data, size))) {
                const QRegularExpressionMatch m = frame.match(line);
                if (!announced && m.hasMatch() && m.captured(1).toLongLong() >= 1) {
                    announced = true;
                    QMetaObject::invokeMethod(this, [this, raw] {
                        if (m_session.get() == raw)
                            onStarted();
                    }, Qt::QueuedConnection);
                }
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
        raw->ended = true;
        QMetaObject::invokeMethod(this, [this, raw, exitCode, exited, tail] {
            if (m_session.get() == raw)
                onEnded(exitCode, exited, tail);
        }, Qt::QueuedConnection);
    });
    Q_EMIT changed();
    QTimer::singleShot(startLimitMs, this, [this, raw] {
        if (m_session.get() == raw && !raw->started)
            raw->thread.request_stop(); // ends in onEnded as a failed start
    });
}

void ScreenRecorder::beginCast(const RecordingOptions& options)
{
    CaptureBackend& backend = CaptureBackend::current();
    if (!backend.available())
        return failStart(backend.unavailableReason());
    const bool window = options.source.kind == RecordingOptions::Source::Kind::window;
    std::unique_ptr<ScreenCastSession> cast = backend.screenCast(window, options.showCursor, options.fps > 0 ? options.fps : 30);
    if (!cast)
        return failStart(QStringLiteral("This desktop can't share its screen."));
    auto session = std::make_shared<Session>();
    Session* raw = session.get();
    ScreenCastSession* castRaw = cast.get();
    session->cast = std::move(cast);
    m_session = session;
    connect(castRaw, &ScreenCastSession::failed, this, [this, raw](const QString& description, bool) {
        if (m_session.get() == raw)
            failStart(description);
    });
    connect(castRaw, &ScreenCastSession::streaming, this, [raw](QSize size) { raw->castSize = size; });
    // Counts down (or starts) once there is a picture to record.
    connect(castRaw, &ScreenCastSession::firstPicture, this, [this, raw, options] {
        if (m_session.get() == raw && !startCountdown(options))
            launchCast(options);
    });
    connect(castRaw, &ScreenCastSession::ended, this, [this, raw](const QString& reason) {
        if (m_session.get() != raw)
            return;
        raw->endedBySystem = reason;
        if (m_state.kind == State::Kind::recording)
            return stop();
        if (raw->thread.joinable()) {
            raw->thread.request_stop(); // ffmpeg is getting going: ends as a failed start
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
                      qRound(screen->size().height() * screen->devicePixelRatio())) == session->castSize)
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
    plan.output = AppSettings::outputURL(ScreenCapture::timestampName(QStringLiteral("Screen Recording")) + ".mov",
                                         QString(), QStringLiteral("mov"));
    session->output = plan.output;
    // The cast shows our windows like any other: they leave a screen recording.
    if (options.hideApp || !window)
        session->hidden = m_stopInTray ? AppWindows::hide() : AppWindows::minimise();
    session->pacer->start();
    launch(ffmpeg->url, plan);
}

void ScreenRecorder::onStarted()
{
    m_session->started = true;
    m_startClock->start();
    m_elapsed = 0;
    m_tick.start();
    setState(State::recording());
    Q_EMIT recordingStarted();
    Q_EMIT elapsedChanged(0);
}

void ScreenRecorder::onEnded(int exitCode, bool exited, const QString& errorTail)
{
    const std::shared_ptr<Session> session = m_session;
    if (!session->started) {
        // Nothing was recorded: no file stays behind, and the page says why.
        QFile::remove(session->output);
        QString cause = causeOf(errorTail);
        if (!session->endedBySystem.isEmpty())
            cause = session->endedBySystem;
        else if (errorTail.isEmpty() && session->stopRequested)
            cause = QStringLiteral("ffmpeg didn't start recording in time.");
        return failStart(cause);
    }
    if (!session->endedBySystem.isEmpty())
        m_errorMessage = QStringLiteral("Recording stopped: ") + session->endedBySystem;
    else if (!session->stopRequested)
        m_errorMessage = QStringLiteral("Recording stopped: ") + causeOf(errorTail);
    else if (!(exited && exitCode == 0) && !errorTail.isEmpty())
        m_errorMessage = QStringLiteral("Recording stopped with an error: ") + causeOf(errorTail);
    finish();
}

void ScreenRecorder::failStart(const QString& description)
{
    m_countdown.stop();
    m_pending.reset();
    m_session.reset(); // shows our windows again
    m_state = State::idle();
    m_permissionDenied = !ScreenCapture::checkPermission();
    m_errorMessage = QStringLiteral("Couldn't start recording: ") + description;
    Q_EMIT changed();
}

void ScreenRecorder::stop()
{
    if (m_state.kind != State::Kind::recording || !m_session)
        return;
    setState(State::stopping());
    Session* raw = m_session.get();
    raw->stopRequested = true;
    // "q" lets ffmpeg finish the file; a terminate does the same should it not listen.
    if (!raw->input->write(QByteArrayLiteral("q")))
        raw->thread.request_stop();
    QTimer::singleShot(finishLimitMs, this, [this, raw] {
        if (m_session.get() == raw)
            raw->thread.request_stop();
    });
}

void ScreenRecorder::finish()
{
    if (m_state.kind == State::Kind::idle && !m_session)
        return;
    m_tick.stop();
    registerFinishedFile();
    const bool hadHidden = m_session && !m_session->hidden.isEmpty();
    m_session.reset();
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

void ScreenRecorder::tick()
{
    if (m_state.kind != State::Kind::recording || !m_startClock->isValid())
        return;
    m_elapsed = double(m_startClock->elapsed()) / 1000.0;
    Q_EMIT elapsedChanged(m_elapsed);
}

void ScreenRecorder::shutdown()
{
    m_countdown.stop();
    if (!m_session)
        return;
    const std::shared_ptr<Session> session = std::exchange(m_session, nullptr);
    session->stopRequested = true;
    if (session->started && session->input->write(QByteArrayLiteral("q"))) {
        QElapsedTimer waited;
        waited.start();
        while (!session->ended && waited.elapsed() < finishLimitMs)
            QThread::msleep(20);
    } else if (!session->started) {
        session->thread.request_stop();
        session->thread = {};
        QFile::remove(session->output);
    }
    m_state = State::idle();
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
