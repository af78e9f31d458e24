/*
 * Makes the sample media for the section tests with ffmpeg and measures files by running ffmpeg or
 * ffprobe and parsing what they print. Each clip maker keeps its path in a function-local static,
 * so its clip is made once per test process and later callers share that file. The measurements
 * returning an optional come back empty when nothing could be read, while levels falls back to
 * -1000 dB, the figure it also gives for pure silence. runToEnd takes a job through the caller's
 * queue and hands back the status it ended with.
 */
#include "SectionMedia.h"

#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace SectionMedia {

namespace {

// Keeps the first capture of the last match. No match and "-inf" both give -1000, a finite number
// that callers can still subtract from and compare.
double lastNumberAfter(const QByteArray& text, const QString& pattern)
{
    const auto matches = QRegularExpression(pattern).globalMatch(QString::fromUtf8(text));
    double value = -1000;
    for (auto it = matches; it.hasNext();) {
        const QString number = it.next().captured(1);
        value = number == QLatin1String("-inf") ? -1000 : number.toDouble();
    }
    return value;
}

} // namespace

QString colourClip()
{
    // The last frame, at 179/30 s, has 40*T at about 239, so red never clips at 255. A longer clip
    // would need a smaller factor, here and in timeOfRed().
    static const QString path = TestSupport::makeMedia(
        "colour clip.mp4",
        {"-f", "lavfi", "-i", "color=black:s=64x48:r=30:d=6,format=rgb24,geq=r='40*T':g=128:b=128", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=6:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    return path;
}

std::optional<int> redOfImage(const QString& imagePath)
{
    const QImage image(imagePath);
    if (image.isNull())
        return std::nullopt;
    const QImage one = image.convertToFormat(QImage::Format_RGB32);
    // A sum of up to 255 per pixel would overflow an int beyond about 8.4 million pixels.
    qint64 sum = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            sum += qRed(one.pixel(x, y));
    return int(sum / (qint64(one.width()) * one.height()));
}

std::optional<int> redOfFirstFrame(const QString& videoPath)
{
    // Area scaling to 1x1 leaves the frame's average as three rgb24 bytes, red first; fewer than
    // three bytes mean that no frame came out.
    const QByteArray out = TestSupport::runFFmpeg({"-loglevel", "error", "-i", videoPath, "-frames:v", "1", "-vf",
                                                   "scale=1:1:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"})
                               .standardOutput;
    if (out.size() < 3)
        return std::nullopt;
    // QByteArray holds char, which may be signed: without the cast a red of 200 could read as -56.
    return int(quint8(out[0]));
}

QList<Packet> videoPackets(const QString& path)
{
    QProcess p;
    p.start(TestSupport::systemFFprobe(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "packet=pts_time,size,flags", "-of", "csv=p=0", path});
    p.waitForFinished(60000);
    QList<Packet> packets;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        // Also drops the empty piece after the last newline, which has a single field.
        if (f.size() < 3)
            continue;
        packets.append({f[0].toDouble(), f[1].toInt(), f[2].startsWith('K')});
    }
    return packets;
}

QString paddedTone()
{
    static const QString path = TestSupport::makeMedia(
        "padded tone.wav", {"-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2:sample_rate=48000,volume=0.5,adelay=delays=500:all=1,"
                            "apad=whole_dur=3",
                            "-ac", "1", "-c:a", "pcm_s16le"});
    return path;
}

Levels levels(const QString& path, double from, double length)
{
    // -ss and -t go before -i, so they limit what is read and volumedetect sees the section alone.
    QStringList args{"-ss", QString::number(from, 'f', 3)};
    if (length > 0)
        args << "-t" << QString::number(length, 'f', 3);
    args << "-i" << path << "-af" << "volumedetect" << "-f" << "null" << "-";
    const QByteArray err = TestSupport::runFFmpeg(args).standardError;
    Levels l;
    l.meanDB = lastNumberAfter(err, R"(mean_volume: (-?[\d.]+|-inf) dB)");
    l.maxDB = lastNumberAfter(err, R"(max_volume: (-?[\d.]+|-inf) dB)");
    return l;
}

std::optional<double> integratedLoudness(const QString& path)
{
    const QByteArray err = TestSupport::runFFmpeg({"-i", path, "-af", "ebur128", "-f", "null", "-"}).standardError;
    // Matching from the summary's heading passes over the running "I:" values that ebur128 logs on
    // the way.
    const auto m = QRegularExpression(R"(Integrated loudness:\s*I:\s*(-?[\d.]+) LUFS)").match(QString::fromUtf8(err));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toDouble();
}

QString shortPictureClip()
{
    static const QString path = TestSupport::makeMedia(
        "short picture.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                              "sine=duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    return path;
}

// ASSERT works only in functions returning void, so a null job is reported with EXPECT and turned
// into a failed status. After a timeout the caller gets whatever status the job has at that
// moment.
Job::Status runToEnd(JobQueue& queue, const JobPtr& job, int timeoutMs)
{
    EXPECT_TRUE(job);
    if (!job)
        return Job::Status::failed("no job");
    queue.append({job});
    queue.start();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job->status().isFinished(); }, timeoutMs)) << job->title().toStdString();
    return job->status();
}

} // namespace SectionMedia
