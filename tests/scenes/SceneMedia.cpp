/*
 * Makes short clips with known picture content through ffmpeg and measures the pictures in video
 * files, so tests can compare results with values fixed in advance. The clip functions keep their
 * path in a function-local static: the first call makes the clip, later calls return the same
 * path. The reading functions run ffmpeg on a path and turn the bytes on its standard output into
 * frame numbers or an image. A last helper looks through /proc for running ffmpeg children.
 */
#include "SceneMedia.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>

namespace SceneMedia {

QString threeShots()
{
    // Inputs 0 to 2 are the pictures that concat joins; input 3 is the tone, hence the map of 3:a.
    // The keyframe interval of 1000 exceeds the clip's 150 frames and scene-cut detection is off,
    // so x264 adds no keyframes beyond the forced ones. Both cuts therefore fall between
    // keyframes: the one at 2.0 comes half a second after the keyframe at 1.5.
    static const QString path = TestSupport::makeMedia("three shots.mp4",
                                                       {"-f",
                                                        "lavfi",
                                                        "-i",
                                                        "testsrc2=size=320x240:rate=25:duration=2",
                                                        "-f",
                                                        "lavfi",
                                                        "-i",
                                                        "testsrc=size=320x240:rate=25:duration=2",
                                                        "-f",
                                                        "lavfi",
                                                        "-i",
                                                        "smptebars=size=320x240:rate=25:duration=2",
                                                        "-f",
                                                        "lavfi",
                                                        "-i",
                                                        "sine=frequency=440:duration=6:sample_rate=48000",
                                                        "-filter_complex",
                                                        "[0][1][2]concat=n=3:v=1[v]",
                                                        "-map",
                                                        "[v]",
                                                        "-map",
                                                        "3:a",
                                                        "-c:v",
                                                        "libx264",
                                                        "-preset",
                                                        "ultrafast",
                                                        "-pix_fmt",
                                                        "yuv420p",
                                                        "-g",
                                                        "1000",
                                                        "-sc_threshold",
                                                        "0",
                                                        "-force_key_frames",
                                                        "0,1.5,3,4.5",
                                                        "-c:a",
                                                        "aac",
                                                        "-shortest"});
    return path;
}

QString steadyShot()
{
    static const QString path = TestSupport::makeMedia("steady shot.mp4",
                                                       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6",
                                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    return path;
}

QString calmStep()
{
    // Grey 0x50 is 80 and 0x6a is 106, so the join is a step of 26 levels out of 255.
    static const QString path
        = TestSupport::makeMedia("calm step.mp4",
                                 {"-f", "lavfi", "-i", "color=c=0x505050:size=320x240:rate=25:duration=2", "-f", "lavfi",
                                  "-i", "color=c=0x6a6a6a:size=320x240:rate=25:duration=2", "-filter_complex",
                                  "[0][1]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    return path;
}

QString longClip()
{
    static const QString path = TestSupport::makeMedia("long clip.mp4",
                                                       {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=60",
                                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    return path;
}

QList<NumberedFrame> numberedFrames(const QString& path)
{
    // Each block averaged to one grey pixel; every frame as it is stored, none repeated.
    const TestSupport::ProcessOutput pixels
        = TestSupport::runFFmpeg({"-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
                                  "scale=10:1:flags=area,format=gray", "-f", "rawvideo", "-"});
    // Times are paired with frames by position, which holds because passthrough neither drops nor
    // repeats a frame.
    const QList<double> times = TestSupport::probeTimes(path, "frame=best_effort_timestamp_time", "v:0");
    QList<NumberedFrame> frames;
    const QByteArray& bytes = pixels.standardOutput;
    // Ten bytes make one frame; an incomplete group at the end is left out, and empty output gives
    // an empty list.
    for (qsizetype at = 0; at + 10 <= bytes.size(); at += 10) {
        NumberedFrame frame;
        // The default of -1 has every bit set, so OR-ing into it would leave it at -1.
        frame.number = 0;
        // White at blocks 0 and 2 alone gives 1 + 4 = 5. The cast matters where char is signed:
        // white, 255, would otherwise read as -1 and count as black.
        for (int bit = 0; bit < 10; ++bit)
            if (uchar(bytes[at + bit]) > 128)
                frame.number |= 1 << bit;
        // The size before the append is this frame's index; -1 marks a frame without a probed
        // time.
        frame.time = times.value(frames.size(), -1);
        frames.append(frame);
    }
    return frames;
}

QImage frameAt(const QString& path, double seconds)
{
    // With -ss ahead of -i, ffmpeg seeks to an earlier keyframe, then decodes and discards up to
    // the asked time. If no PNG comes out, the result is a null image, which difference() scores
    // as 255.
    const TestSupport::ProcessOutput out
        = TestSupport::runFFmpeg({"-v", "error", "-ss", QString::number(seconds, 'f', 3), "-i", path, "-frames:v", "1", "-f",
                                  "image2pipe", "-c:v", "png", "-"});
    return QImage::fromData(out.standardOutput, "PNG").convertToFormat(QImage::Format_RGB888);
}

double difference(const QImage& a, const QImage& b)
{
    // Images that can't be compared get the largest possible difference, so they never pass as
    // alike.
    if (a.isNull() || a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    // Scan lines can be padded, so only the width * 3 colour bytes of each row are summed.
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 3);
}

int runningFFmpegChildren()
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    int count = 0;
    // Entries without a readable stat file, such as /proc/sys or a process that has just ended,
    // are skipped.
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid …
        const QString line = QString::fromUtf8(stat.readAll());
        // The name may itself hold spaces or brackets, so fields are counted from the last closing
        // one. In "42 (ffmpeg) S 7", the rest starts at "S" and index 1 is the parent, 7.
        const qsizetype close = line.lastIndexOf(')');
        const QString comm = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QStringList rest = line.mid(close + 2).split(' ');
        // The state isn't looked at, so a child that has exited but hasn't been waited for still
        // counts.
        if (comm == "ffmpeg" && rest.value(1) == self)
            ++count;
    }
    return count;
}

} // namespace SceneMedia
