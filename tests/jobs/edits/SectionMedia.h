#pragma once
// Media and measurements shared by the section tools' tests.
#include "Engine/core/Job.h"
#include "TestSupport.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

class JobQueue;

namespace SectionMedia {

// 6 s, 64x48 at 30 fps, a keyframe every second, red = 40 × the time in seconds, with a
// 440 Hz tone; the time of any frame can be read back from its colour.
QString colourClip();
// Red of a picture averaged over the whole frame (0..255).
std::optional<int> redOfImage(const QString& imagePath);
// Red of the first frame of a video.
std::optional<int> redOfFirstFrame(const QString& videoPath);
// Seconds a frame of colourClip() shows, from its red.
inline double timeOfRed(int red) { return red / 40.0; }

// The video packets of a file in decoding order: presentation time, size, keyframe.
struct Packet {
    double time = 0;
    int size = 0;
    bool key = false;
};
QList<Packet> videoPackets(const QString& path);

// 3 s mono 48 kHz WAV: 0.5 s silence, 2 s of a 440 Hz tone at half scale, 0.5 s silence.
QString paddedTone();

struct Levels {
    double meanDB = -1000;
    double maxDB = -1000;
};
// volumedetect over [from, from + length) of a file (the whole file when length <= 0).
Levels levels(const QString& path, double from = 0, double length = 0);
// Integrated loudness (LUFS) by the ebur128 filter.
std::optional<double> integratedLoudness(const QString& path);

// Points "outputDirectory" at a new empty folder, so output names are predictable.
using TestSupport::useFreshOutputFolder;

// 1 s of picture (64x48, 10 fps) and 3 s of sound: nothing to see after the first second.
QString shortPictureClip();

// Appends the job to the queue, starts it and waits until it has finished.
Job::Status runToEnd(JobQueue& queue, const JobPtr& job, int timeoutMs = 60000);

} // namespace SectionMedia
