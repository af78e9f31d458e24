#pragma once
#include <chrono>
#include <stop_token>
#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/RecordingClock.h"
#include "Engine/capture/RecordingCommand.h"
#include "Engine/capture/RecordingOptions.h"

#include <QObject>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

// The one screen recorder of the app: lists displays and windows, counts down, records one
// display or one window with the computer's sound and the microphone through ffmpeg
// (x11grab and PulseAudio inputs) into a QuickTime movie in the output folder, and stops
// cleanly. Outlives the page. Main thread; the ffmpeg run waits on a thread of its own.
//
// On Wayland the desktop's screen cast replaces x11grab: its chooser picks the screen or
// window when a recording starts (or a remembered grant does), and its pictures reach
// ffmpeg as raw video through a pipe.
//
// The movie is written in fragments of a quarter second under a hidden name in the output
// folder, and published without replacing anything when the recording ends: a stop waits
// until the file has every track up to it, then the finished copy is cut there. A recording
// cut off by a crash of ffmpeg still plays up to the cut and is published at once; one cut
// off by a crash of the app is published at the next launch (recoverUnfinished).
//
// Every recording is a session with an identity of its own: timers and threads that
// outlive a call find their session by it, never touching a later one. Nothing here waits
// for ffmpeg on the main thread, except shutdown().
class ScreenRecorder : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { idle, countdown, recording, stopping };
        Kind kind = Kind::idle;
        int count = 0; // seconds to go, while counting down
        static State idle() { return {}; }
        static State countdown(int n) { return {Kind::countdown, n}; }
        static State recording() { return {Kind::recording, 0}; }
        static State stopping() { return {Kind::stopping, 0}; }
        bool operator==(const State& other) const
        {
            return kind == other.kind && (kind != Kind::countdown || count == other.count);
        }
    };

    static ScreenRecorder& shared();
    ~ScreenRecorder() override;

    State state() const { return m_state; }
    // Seconds recorded, counted from the first picture in the file; frozen at the stop.
    double elapsed() const;
    QList<CaptureDisplay> displays() const { return m_displays; }
    QList<CaptureWindow> windows() const { return m_windows; }
    QStringList recordings() const { return m_recordings; }
    bool permissionDenied() const { return m_permissionDenied; }
    QString errorMessage() const { return m_errorMessage; }
    // ffmpeg has been started and has not delivered its first frame yet.
    bool isStarting() const;
    // Whether a window recording shows the window itself where others cover it (X11 with
    // the Composite extension); otherwise it shows whatever covers the window.
    bool windowsRecordCovered() const;

    // Reloads displays and the ordinary windows of other apps.
    void refreshSources();
    // Idle only: counts down, then starts recording. Returns at once.
    void start(const RecordingOptions& options);
    void cancelCountdown();
    // Recording only: keeps ffmpeg going until the file holds everything up to now (longer
    // on a busy machine, where the encoder is behind), then lets it finish the file, which is
    // cut at this moment. Returns at once; the state is `stopping` until the file is saved.
    void stop();

    static QString displayName(const CaptureDisplay& display);
    static QString windowName(const CaptureWindow& window);
    // 0:59, 12:34, 1:00:00.
    static QString clock(double seconds);
    // Even, at least 2: the size ffmpeg writes for a picture of this size.
    static QSize evenSize(double width, double height);
    // Whether Tarvel's windows leave the screen while recording with these options: when
    // asked, and for every whole-screen recording, which can't leave out a shown window.
    static bool hidesApp(const RecordingOptions& options);

    // Whether the tray offers Stop (the page knows). Without it the app's windows are
    // minimised rather than hidden while recording, so the user can come back to stop.
    void setStopInTray(bool available) { m_stopInTray = available; }
    bool stopInTray() const { return m_stopInTray; }

    // The final name of the recording being made, or the name the last one was published
    // under, if any.
    QString currentFile() const { return m_currentFile; }
    // Ends a recording cleanly and waits for it (app quit).
    void shutdown();

    // At launch: publishes the recordings a crash of the app left unfinished in the output
    // folder and lists them among the finished ones. The folder is read on a pool thread.
    void recoverUnfinished();
    // Whether a movie file, perhaps cut off, holds at least one whole fragment of pictures.
    // Any thread.
    static bool holdsPictures(const QString& path);
    // A recording ffmpeg has finished keeps its inputs' timeline: the sound server's sound
    // from the moment ffmpeg opened it, before the first picture, and whatever came after the
    // stop while the file caught up. It is copied (streams unchanged) from its first picture
    // to `end` (seconds on that timeline; to its end when none) into a hidden file beside
    // `finalPath`, starting at 0, checked, and moved over `recording`. False when the copy
    // failed (the recording is left as it was). Blocking, off the main thread; gives up on a
    // stop.
    static bool finishRecording(const QString& recording, const QString& finalPath, std::optional<double> end,
                                std::stop_token stop);

    // Tests: how long ffmpeg may take to deliver its first frame, and to finish after "q".
    void setLimitsForTesting(int startMs, int finishMs);

Q_SIGNALS:
    void changed();
    void elapsedChanged(double seconds);
    // A recording has begun / is over (for the tray item).
    void recordingStarted();
    void recordingFinished();

private:
    struct Session;
    explicit ScreenRecorder(QObject* parent = nullptr);
    void begin(const RecordingOptions& options);
    // Counts down when the options ask for it; false when the recording starts at once.
    bool startCountdown(const RecordingOptions& options);
    void beginCast(const RecordingOptions& options);
    void launchCast(const RecordingOptions& options);
    // Runs ffmpeg (`program`) for the plan on its own thread.
    void launch(const QString& program, RecordingPlan plan);
    void failStart(const QString& description);
    // The current session when it is the one with this identity.
    Session* current(quint64 id) const;
    std::shared_ptr<Session> makeSession();
    // Makes the hidden file ffmpeg writes; false (after failStart) when it can't be made.
    bool preparePartial(RecordingPlan& plan);
    // Lets the current session go without waiting: a still running ffmpeg is asked to end,
    // and the session goes when it has.
    void dropSession();
    void onThreadEnded(quint64 id, int exitCode, bool exited, const QString& errorTail);
    // `firstPicture`: when the first picture of the file was grabbed at the latest (steady
    // clock). Called again as ffmpeg's reports tell it closer.
    void onStarted(std::chrono::steady_clock::time_point firstPicture);
    void onEnded(int exitCode, bool exited, const QString& errorTail);
    // While stopping: asks ffmpeg to finish once the file has reached the stop (or the wait
    // has met its limit).
    void drain();
    // Asks ffmpeg to end the file, and shows our windows again.
    void endCapture(Session& session);
    void publish(Session& session);
    void finish();
    void registerFinishedFile();
    void tick();
    void setState(State state);

    State m_state;
    RecordingClock m_clock;
    QList<CaptureDisplay> m_displays;
    QList<CaptureWindow> m_windows;
    QStringList m_recordings;
    bool m_permissionDenied = false;
    bool m_stopInTray = true;
    QString m_errorMessage;
    QString m_currentFile;
    QTimer m_tick;
    QTimer m_drain;
    QTimer m_countdown;
    int m_countdownLeft = 0;
    std::optional<RecordingOptions> m_pending;
    std::shared_ptr<Session> m_session;
    // Sessions called off while their ffmpeg was still getting going, until it has ended.
    std::vector<std::shared_ptr<Session>> m_retiring;
    quint64 m_lastSession = 0;
    int m_startLimitMs;
    int m_finishLimitMs;
};
