/*
 * Turns a video file into a frame rate and a list of scenes. A probe comes first and supplies the
 * codec, picture size, duration and rates; input that can't be analysed is turned away there,
 * before the costly decode starts. The cut times then come from SceneDetector, and the same
 * duration scales the progress and closes the last scene.
 */
#include "Engine/analysis/SceneAnalysis.h"

#include "Engine/analysis/SceneDetector.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/Probe.h"

#include <QFileInfo>

#include <cmath>

SceneAnalysis SceneAnalysis::run(const QString& path, double threshold, double minimum,
                                 const std::function<void(double)>& progress, std::stop_token stop)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (info.isFile() && info.size() == 0)
        throw ToolError::message(name + QStringLiteral(" is empty."));
    ProbeResult probe;
    try {
        probe = Probe::run(path);
    } catch (const ToolError& error) {
        // "ffprobe couldn't read this file." leaves out which file and what was expected.
        if (error.kind() != ToolError::Kind::message)
            throw;
        throw ToolError::message(QStringLiteral("Couldn't read ") + name + QStringLiteral(" as a video."));
    }
    if (!probe.videoCodec)
        throw ToolError::message(name + QStringLiteral(" has no video."));
    Probe::requirePictureSize(probe, path, QStringLiteral("find its scenes"));
    // The negated comparison also catches not-a-number; an infinite duration needs the second
    // test.
    if (!probe.duration || !(*probe.duration > 0) || !std::isfinite(*probe.duration))
        throw ToolError::message(QStringLiteral("Couldn't read the duration of ") + name + QStringLiteral("."));
    // The probe takes no stop token, so a request made during it is noticed here.
    if (stop.stop_requested())
        throw CancelledError();

    SceneAnalysis result;
    result.frameRate = frameRateOf(probe);
    const QList<double> cuts = SceneDetector::cutTimes(path, threshold, probe.duration, progress, stop);
    result.scenes = SceneDetector::scenes(cuts, *probe.duration, minimum);
    return result;
}

double SceneAnalysis::frameRateOf(const std::optional<QString>& rate)
{
    return Probe::framesPerSecond(rate).value_or(30.0);
}

double SceneAnalysis::frameRateOf(const ProbeResult& probe)
{
    // Some containers give their time base (1000, 90000) as the base rate.
    if (const std::optional<double> nominal = Probe::framesPerSecond(probe.nominalFrameRate); nominal && *nominal <= 240)
        return *nominal;
    return frameRateOf(probe.frameRate);
}
