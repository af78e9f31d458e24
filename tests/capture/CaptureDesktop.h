#pragma once
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>

// A private X11 desktop for the capture tests: Xvfb, openbox and a PulseAudio server with a
// null sink (the computer's sound) and a sine source at 880 Hz (the microphone), started
// before the QApplication (the program then runs on the xcb platform) and ended with it.
//
// One 1280x800 screen; or, in programs built with TARVEL_CAPTURE_TWO_SCREENS, two XRandR
// monitors on one wider screen: "LEFT", 1280x800 at the origin and the main one, and
// "RIGHT", 1024x768 at (1280, 128), away from the origin both ways. Sizes and places are
// device pixels, whatever QT_SCALE_FACTOR or QT_SCREEN_SCALE_FACTORS make of them in Qt.
namespace CaptureDesktop {

// Whether the desktop came up (tests skip with the reason when it didn't).
bool ready();
QString failure();
// The PulseAudio server's address, as PULSE_SERVER takes it.
QString pulseServer();
// The null sink the tone goes to.
inline const QString sinkName = QStringLiteral("tarvel_null");

struct Monitor {
    QString name;
    QRect frame; // device pixels
};
QList<Monitor> monitors();
// Makes the monitor of this name the main one.
void setPrimary(const QString& name);

// The desktop's background as a code of where each pixel is (patternAt), so a picture of
// any part of the desktop can be checked pixel by pixel; a plain colour instead when given
// one. Black again when the handle goes.
struct Background {
    ~Background();
};
std::unique_ptr<Background> paintBackground(std::optional<QColor> plain = std::nullopt);
// The colour of the coded background at this desktop pixel (unique up to 4096 x 4096).
QRgb patternAt(QPoint global);

// A window of another process: a plain colour, titled, at a place on the screen (device
// pixels, the client area), with the system clock drawn at its top-left corner when asked
// (ClockStrip). Ends with the returned handle.
struct Window {
    qint64 pid = 0;
    quint32 id = 0; // the client window, once the window manager lists it
    ~Window();
};
std::unique_ptr<Window> openWindow(const QString& title, const QColor& colour, const QRect& rect, bool clock = false);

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
