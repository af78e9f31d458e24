#pragma once
#include <QColor>
#include <QRect>
#include <QString>
#include <memory>

// A private X11 desktop for the capture tests: Xvfb, openbox and a PulseAudio server with a
// null sink (the computer's sound) and a sine source at 880 Hz (the microphone), started
// before the QApplication (the program then runs on the xcb platform) and ended with it.
namespace CaptureDesktop {

// Whether the desktop came up (tests skip with the reason when it didn't).
bool ready();
QString failure();
// The PulseAudio server's address, as PULSE_SERVER takes it.
QString pulseServer();
// The null sink the tone goes to.
inline const QString sinkName = QStringLiteral("tarvel_null");

// A window of another process: a plain colour, titled, at a place on the screen. Ends
// with the returned handle.
struct Window {
    qint64 pid = 0;
    quint32 id = 0; // the client window, once the window manager lists it
    ~Window();
};
std::unique_ptr<Window> openWindow(const QString& title, const QColor& colour, const QRect& rect);

// Plays a tone into the null sink for `seconds` (a background ffmpeg); ends with the handle.
struct Tone {
    qint64 pid = 0;
    ~Tone();
};
std::unique_ptr<Tone> playTone(int frequency, double seconds);

// Another running Tarvel recording the whole screen (no sound) into the same output folder:
// a process of this same program. It says "ready" in its log, starts once `goFile` holds a
// time (ms since the epoch) that has come, says "recording", records for `seconds` (until
// it is killed when 0) and says "saved <file>", or "failed <message>" when it can't record.
// Ends with the handle.
struct Recorder {
    qint64 pid = 0;
    QString logPath;
    QString log() const;
    ~Recorder();
};
std::unique_ptr<Recorder> startRecorder(const QString& goFile, double seconds);

} // namespace CaptureDesktop
