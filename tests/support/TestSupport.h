#pragma once
#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QStringList>
#include <functional>
#include <ostream>

// Readable Qt strings in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}

// Shared by every test program. Each program runs with its own scratch settings file,
// its own output folder and the build's Helpers folder (see TestMain.cpp).
namespace TestSupport {

// A D-Bus session bus of the test's own (dbus-daemon), so no desktop service is involved.
// `address` stays empty when none could be started.
struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus();
    ~PrivateBus();
};

// A scratch folder for this test program (removed when it exits).
QString scratchDir();
// A new empty folder inside scratchDir().
QString freshDir(const QString& hint = "d");

// Runs the system ffmpeg with these arguments (after -hide_banner -loglevel error -y)
// and returns the output path; fails the current test when ffmpeg fails.
// Example: makeMedia("clip.mp4", {"-f","lavfi","-i","testsrc2=size=320x240:rate=30:duration=2",
//                                 "-f","lavfi","-i","sine=frequency=440:duration=2",
//                                 "-c:v","libx264","-c:a","aac","-shortest"})
QString makeMedia(const QString& fileName, const QStringList& ffmpegArgs);
// A cached 2-second 320x240 H.264/AAC clip at 30 fps.
QString sampleClip();
// A cached 2-second sine tone (WAV, 48 kHz, stereo).
QString sampleTone();

// ffprobe a value, e.g. probeEntry(path, "stream=codec_name", "v:0").
QString probeEntry(const QString& path, const QString& entry, const QString& streams = {});
double probeDuration(const QString& path);
// One time a packet or frame of these streams, in the order ffprobe shows them, e.g.
// probeTimes(path, "packet=pts_time", "v:0"); lines without a time are passed over.
QList<double> probeTimes(const QString& path, const QString& entry, const QString& streams);
// When one stream's packets are shown ("v:0", "a:0"): the first starts, the last ends (its
// time plus its duration), and the longest step between two in a row; all 0 without packets.
struct StreamTimes {
    int packets = 0;
    double start = 0;
    double end = 0;
    double longestStep = 0;
};
StreamTimes streamTimes(const QString& path, const QString& stream);

// Spins the event loop until pred() is true or the time runs out.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 20000);

// Runs the event loop until `pred` holds, looking again each time `sender` emits `signal`;
// false only after the (generous) ceiling.
template <class Sender, class Signal>
bool waitForSignal(Sender* sender, Signal signal, const std::function<bool()>& pred, int ceilingMs = 180000)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer ceiling;
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection seen = QObject::connect(sender, signal, &loop, [&] {
        if (pred())
            loop.quit();
    }, Qt::QueuedConnection);
    ceiling.start(ceilingMs);
    loop.exec();
    QObject::disconnect(seen);
    return pred();
}

// Runs f; the description of the ToolError it throws, or an empty text when it throws none.
QString toolErrorOf(const std::function<void()>& f);

// Path of the system ffmpeg / ffprobe.
QString systemFFmpeg();
QString systemFFprobe();

// Writes these bytes to a new file at path (fails the current test when it can't) and
// returns the path; readFile gives a file's bytes, or nothing when it can't be read.
QString writeFile(const QString& path, const QByteArray& bytes = {});
QByteArray readFile(const QString& path);
// The files in a folder, hidden ones included, sorted: what a job left behind.
QStringList filesIn(const QString& dir);

// Points the shared "outputDirectory" at a new empty folder (names reserved earlier are
// forgotten) and returns it.
QString useFreshOutputFolder(const QString& hint = "out");

// Runs the system ffmpeg with these arguments (after -hide_banner -nostdin) to its end.
struct ProcessOutput {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};
ProcessOutput runFFmpeg(const QStringList& arguments);

// A cached 1-second 160x120 H.264 clip without sound, under this file name.
QString silentVideo(const QString& fileName);

} // namespace TestSupport
