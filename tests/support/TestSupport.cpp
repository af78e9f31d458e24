#include "TestSupport.h"

#include "Engine/ToolError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

namespace TestSupport {

QString scratchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + "/tarvel-test-XXXXXX");
    return dir.path();
}

QString freshDir(const QString& hint)
{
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
    const QString out = dir + "/" + fileName;
    QProcess p;
    p.start(systemFFmpeg(), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + ffmpegArgs + QStringList{out});
    p.waitForFinished(120000);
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

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QString toolErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ToolError& e) {
        return e.errorDescription();
    }
    return {};
}

} // namespace TestSupport
