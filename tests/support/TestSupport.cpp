/*
 * Helpers for the test programs: scratch folders, media generated with ffmpeg, ffprobe queries, a
 * private D-Bus daemon and waits that keep the event loop turning. Generated files land under the
 * one folder that scratchDir() creates on first use, and the sample makers remember their paths,
 * so a clip is encoded once per program. The ffmpeg and ffprobe helpers block until the tool ends
 * or a time limit passes.
 */
#include "TestSupport.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>

namespace TestSupport {

QString scratchDir()
{
    // Created at the first call and deleted with its contents when the program's static objects
    // are destroyed.
    static QTemporaryDir dir(QDir::tempPath() + "/tarvel-test-XXXXXX");
    return dir.path();
}

QString freshDir(const QString& hint)
{
    // Eight digits of a random UUID keep folders with the same hint apart.
    const QString path = scratchDir() + "/" + hint + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QDir().mkpath(path);
    return path;
}

QString systemFFmpeg()
{
    static const QString p = QStandardPaths::findExecutable("ffmpeg");
    return p;
}

QString systemFFprobe()
{
    static const QString p = QStandardPaths::findExecutable("ffprobe");
    return p;
}

QString makeMedia(const QString& fileName, const QStringList& ffmpegArgs)
{
    const QString dir = scratchDir() + "/media";
    QDir().mkpath(dir);
    // The media folder is shared, so two calls with the same file name write to the same path, and
    // -y lets the later one overwrite.
    const QString out = dir + "/" + fileName;
    QProcess p;
    p.start(systemFFmpeg(), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + ffmpegArgs + QStringList{out});
    p.waitForFinished(120000);
    // A non-fatal check: the test is marked as failed but goes on, and the path is returned either
    // way.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return out;
}

QString sampleClip()
{
    static const QString p = makeMedia("sample clip.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=2:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    return p;
}

QString sampleTone()
{
    static const QString p = makeMedia("sample tone.wav",
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000", "-ac", "2"});
    return p;
}

QString probeEntry(const QString& path, const QString& entry, const QString& streams)
{
    QStringList args{"-v", "error"};
    if (!streams.isEmpty())
        args << "-select_streams" << streams;
    // Strips the section wrappers and the key names, leaving bare values; several values come back
    // on separate lines.
    args << "-show_entries" << entry << "-of" << "default=noprint_wrappers=1:nokey=1" << path;
    QProcess p;
    p.start(systemFFprobe(), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

double probeDuration(const QString& path)
{
    return probeEntry(path, "format=duration").toDouble();
}

QList<double> probeTimes(const QString& path, const QString& entry, const QString& streams)
{
    QProcess p;
    p.start(systemFFprobe(), {"-v", "error", "-select_streams", streams, "-show_entries", entry, "-of", "csv=p=0", path});
    p.waitForFinished(120000);
    // A frame's side data follows on lines of its own ("0.000000," then the rest).
    QList<double> times;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        bool ok = false;
        // The first field decides: "0.000000," gives 0, while "N/A" or an empty line fails to
        // parse and is skipped.
        const double time = line.split(',').value(0).trimmed().toDouble(&ok);
        if (ok)
            times.append(time);
    }
    return times;
}

StreamTimes streamTimes(const QString& path, const QString& stream)
{
    QProcess p;
    p.start(systemFFprobe(), {"-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time,duration_time",
                              "-of", "csv=p=0", path});
    p.waitForFinished(120000);
    QList<std::pair<double, double>> packets;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool ok = false;
        const double time = fields.value(0).toDouble(&ok);
        // A packet without a readable time is left out; one with a time but no readable duration
        // counts as 0 long.
        if (ok)
            packets.append({time, fields.value(1).toDouble()});
    }
    StreamTimes times;
    if (packets.isEmpty())
        return times;
    // ffprobe lists packets in file order, which differs from display order when a video has
    // B-frames; the steps below need ascending times.
    std::sort(packets.begin(), packets.end());
    times.packets = int(packets.size());
    times.start = packets.first().first;
    // Packets at 0, 0.5 and 1.5 s, the last one 0.5 s long, give an end of 2.0 and a longest step
    // of 1.0.
    times.end = packets.last().first + packets.last().second;
    for (qsizetype i = 1; i < packets.size(); ++i)
        times.longestStep = std::max(times.longestStep, packets[i].first - packets[i - 1].first);
    return times;
}

PrivateBus::PrivateBus()
{
    const QString exe = QStandardPaths::findExecutable("dbus-daemon");
    if (exe.isEmpty())
        return;
    // --nofork keeps the daemon as the direct child, so the destructor can kill it;
    // --print-address writes the address read below to standard output.
    daemon.start(exe, {"--session", "--nofork", "--nopidfile", "--print-address"});
    // waitUntil() runs the event loop, through which QProcess takes in the daemon's output. Its
    // ceiling here is 40 s, four times the number given.
    if (!daemon.waitForStarted(5000) || !waitUntil([&] { return daemon.canReadLine(); }, 10000))
        return;
    address = QString::fromUtf8(daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    daemon.kill();
    daemon.waitForFinished(3000);
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    // Ceilings are written for a quiet machine; CI may run on two busy cores. A wait that
    // succeeds ends at once, so a generous ceiling costs nothing.
    constexpr qint64 busyMachineFactor = 4;
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // handling any events.
    while (!pred()) {
        // The default of 20000 ms thus allows 80 s before giving up.
        if (t.elapsed() > timeoutMs * busyMachineFactor)
            return false;
        // Timers, signals and process output are delivered here, so code under test may run, and
        // re-enter, during a wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QString toolErrorOf(const std::function<void()>& f)
{
    try {
        // Exceptions of other types pass through to the caller.
        f();
    } catch (const ToolError& e) {
        return e.errorDescription();
    }
    return {};
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    const bool opened = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    EXPECT_TRUE(opened) << path.toStdString();
    if (opened)
        EXPECT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& dir)
{
    // Hidden and System add dot files and special entries such as sockets or broken links, so that
    // leftovers of those kinds show up too.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString useFreshOutputFolder(const QString& hint)
{
    const QString dir = freshDir(hint);
    SettingsStore::shared().setValue("outputDirectory", dir);
    // Goes with the change of folder: reservations made for an earlier test would otherwise carry
    // over into this one.
    AppSettings::resetReservedForTesting();
    return dir;
}

ProcessOutput runFFmpeg(const QStringList& arguments)
{
    QProcess p;
    p.start(systemFFmpeg(), QStringList{"-hide_banner", "-nostdin"} + arguments);
    p.waitForFinished(120000);
    ProcessOutput out;
    // After a crash exitCode() means nothing, so -1 stands for any abnormal end.
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.standardOutput = p.readAllStandardOutput();
    out.standardError = p.readAllStandardError();
    return out;
}

QString silentVideo(const QString& fileName)
{
    // Keyed by file name, since the content is the same for each; the extension lets ffmpeg choose
    // the container.
    static QHash<QString, QString> made;
    if (!made.contains(fileName))
        made.insert(fileName, makeMedia(fileName, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15:duration=1", "-c:v",
                                                   "libx264", "-preset", "ultrafast"}));
    return made.value(fileName);
}

} // namespace TestSupport
