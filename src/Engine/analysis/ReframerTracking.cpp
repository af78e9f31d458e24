#include "Engine/analysis/Reframer.h"

#include "Engine/analysis/DetectionPool.h"
#include "Engine/analysis/SubjectDetector.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FrameStream.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>

// Tracking runs the detectors: it lives in the analysis module, beside OpenCV.
namespace Reframer {

namespace {
QString unreadable(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return QStringLiteral("Auto Reframe couldn't decode the video in ") + name
        + QStringLiteral(". Try converting it with the Converter first.");
}

} // namespace

Target subject(const QImage& frame, bool includeBodies)
{
    if (frame.isNull())
        return std::nullopt;
    SubjectDetector detector(includeBodies);
    const QImage bgr = frame.convertToFormat(QImage::Format_BGR888);
    return detector.subject(bgr.constBits(), bgr.width(), bgr.height(), bgr.bytesPerLine());
}

QList<Target> track(const QString& path, int width, int height, double duration, double samplesPerSecond, bool includeBodies,
                    const std::function<void(double)>& progress, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    const FrameSize size = detectionSize(width, height);
    if (size.width <= 0 || !(duration > 0) || !std::isfinite(duration) || !(samplesPerSecond > 0))
        throw ToolError::message(unreadable(path));
    const qsizetype n = std::max<qsizetype>(1, qsizetype(duration * samplesPerSecond));
    const int cores = QThread::idealThreadCount();
    DetectionPool pool(
        detectionWorkers(cores), steadyDetectionWorkers(cores), includeBodies, size.width, size.height, n,
        [&](qsizetype finished) {
            if (progress)
                progress(double(finished) / double(n));
        },
        stop);
    const QString filter = sampleFilter(size, samplesPerSecond);
    const FrameStream::Format format = sampleFormat(size);
    qsizetype decoded = 0;
    try {
        FrameStream::read(
            path, filter, format,
            [&](qsizetype index, const unsigned char* data) {
                if (stop.stop_requested())
                    throw CancelledError();
                if (index >= n)
                    return false; // the fps filter may emit one frame past the count
                pool.submit(index, data);
                ++decoded;
                return true;
            },
            stop);
    } catch (const ToolError& error) {
        // A decode that breaks off leaves the rest of the samples absent, like any frame
        // that can't be produced; one that never delivers a frame is an unreadable file.
        if (error.kind() != ToolError::Kind::failed)
            throw;
    }
    const QList<Target> targets = pool.finish();
    if (stop.stop_requested())
        throw CancelledError();
    if (decoded == 0)
        throw ToolError::message(unreadable(path));
    // Samples past the end of the decode: absent, and counted all the same.
    if (progress)
        for (qsizetype i = decoded; i < n; ++i)
            progress(double(i + 1) / double(n));
    return targets;
}

} // namespace Reframer
