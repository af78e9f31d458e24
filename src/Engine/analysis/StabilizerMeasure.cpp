/*
 * Measures how the picture moves from frame to frame. ffmpeg delivers small grey frames through a
 * pipe, and OpenCV tracks corners from each frame into the next and fits a matrix, which
 * frameMotion reduces to a shift and an angle. Timestamps come separately from ffmpeg's log and
 * are matched to the frames by index, under a lock. Once the stream has ended, gaps in the times
 * are filled and the first frame is set to zero motion.
 */
#include "Engine/analysis/Stabilizer.h"

#include "Engine/core/ScratchFolder.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/Filters.h"
#include "Engine/ffmpeg/FrameStream.h"
#include "Engine/ffmpeg/Probe.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

// Measuring the camera's motion runs OpenCV: it lives in the analysis module.
namespace Stabilizer {

namespace {

// Few, well spread corners: enough for a robust fit, cheap to track.
constexpr int maxFeatures = 200;
// Applied twice: to the corners found, and to those still tracked in the next frame. With fewer,
// the pair counts as having no motion.
constexpr int minTracked = 12;
// The pyramids are built for this window and number of levels, and tracking must use the same
// values, because OpenCV needs them padded for its search window.
const cv::Size flowWindow(21, 21);
constexpr int pyramidLevels = 3;

// One analysed frame: its pyramid (kept for the next pair) and its corners.
struct Analysed {
    cv::Mat image;
    std::vector<cv::Mat> pyramid;
    std::vector<cv::Point2f> corners;
};

void prepare(Analysed& frame)
{
    cv::buildOpticalFlowPyramid(frame.image, frame.pyramid, flowWindow, pyramidLevels);
    frame.corners.clear();
    // Corners must reach 1 percent of the strongest one's quality and lie at least 8 pixels apart.
    // A flat picture may yield none.
    cv::goodFeaturesToTrack(frame.image, frame.corners, maxFeatures, 0.01, 8);
}

// The matrix that maps the current frame onto the previous one, or none.
bool registerPair(const Analysed& previous, const Analysed& current, double (&matrix)[9])
{
    if (int(previous.corners.size()) < minTracked)
        return false;
    std::vector<cv::Point2f> tracked;
    std::vector<unsigned char> found;
    std::vector<float> error;
    cv::calcOpticalFlowPyrLK(previous.pyramid, current.pyramid, previous.corners, tracked, found, error, flowWindow,
                             pyramidLevels);
    std::vector<cv::Point2f> from, to;
    from.reserve(tracked.size());
    to.reserve(tracked.size());
    for (size_t i = 0; i < tracked.size(); ++i) {
        if (found[i]) {
            // Tracking runs from the previous frame to the current one, but the fit has to map the
            // current frame back, so the tracked points are the source and the old corners the
            // destination.
            from.push_back(tracked[i]);
            to.push_back(previous.corners[i]);
        }
    }
    if (int(from.size()) < minTracked)
        return false;
    // The fit allows only rotation, uniform scale and shift. RANSAC ignores points that miss the
    // common motion by more than a pixel, such as those on something moving through the scene.
    const cv::Mat fit = cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::RANSAC, 1.0, 2000, 0.995, 20);
    if (fit.empty())
        return false;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            matrix[r * 3 + c] = fit.at<double>(r, c);
    // The fit has two rows; this third one completes the 3x3 form and makes the divisor in
    // frameMotion 1.
    matrix[6] = 0;
    matrix[7] = 0;
    matrix[8] = 1;
    return true;
}

// showinfo's "n:  12 pts:  6144 pts_time:0.4" for each frame that leaves the graph.
const QRegularExpression& frameLine()
{
    static const QRegularExpression re(QStringLiteral("\\bn:\\s*(\\d+)\\s.*\\bpts_time:\\s*(-?[0-9.eE+-]+)"));
    return re;
}

} // namespace

Motion measure(const QString& file, const ProbeResult& probe, const Progress& progress, std::stop_token stop)
{
    const QString name = QFileInfo(file).fileName();
    if (!probe.videoCodec)
        throw ToolError::message(name + QStringLiteral(" has no video."));
    const auto displayed = probe.displayedSize();
    if (!displayed || displayed->width() < 1 || displayed->height() < 1)
        throw ToolError::message(QStringLiteral("Couldn't read ") + name
                                 + QStringLiteral(". Convert it to MP4 with the Converter first."));

    const double scale = double(analysisWidth) / std::max(1, displayed->width());
    FrameStream::Format format;
    format.width = analysisWidth;
    // A 1920x1080 video is scaled by 0.25 to 480x270. The minimum of 2 keeps an extremely wide
    // picture from shrinking to no lines.
    format.height = std::max(2, int(std::lround(scale * displayed->height())));
    format.pixelFormat = QStringLiteral("gray");
    // showinfo after the scaling: its per-frame checksums then cost next to nothing.
    const QString graph = QStringLiteral("scale=%1:%2:flags=area,format=gray,showinfo").arg(format.width).arg(format.height);
    // Never 0, because the progress is divided by it.
    const double duration = std::max(probe.duration.value_or(0.0), 0.001);

    // Frame times come from the log, frames from the pipe: the two arrive independently.
    std::mutex timesLock;
    std::vector<double> logged;
    const auto onLog = [&](const QString& line) {
        const auto match = frameLine().match(line);
        if (!match.hasMatch())
            return;
        bool okIndex = false, okTime = false;
        const qsizetype index = match.captured(1).toLongLong(&okIndex);
        const double time = match.captured(2).toDouble(&okTime);
        if (!okIndex || !okTime || index < 0 || !std::isfinite(time))
            return;
        std::lock_guard lock(timesLock);
        // Skipped indexes hold not-a-number until their line arrives: if index 5 follows index 3,
        // entry 4 stays marked as missing.
        if (qsizetype(logged.size()) <= index)
            logged.resize(size_t(index) + 1, std::nan(""));
        logged[size_t(index)] = time;
    };
    const auto loggedTime = [&](qsizetype index) {
        std::lock_guard lock(timesLock);
        return index < qsizetype(logged.size()) ? logged[size_t(index)] : std::nan("");
    };

    Motion motion;
    motion.size = QSizeF(displayed->width(), displayed->height());
    Analysed previous, current;
    double firstTime = std::nan("");
    double lastProgress = 0;
    const auto onFrame = [&](qsizetype index, const unsigned char* data) {
        if (stop.stop_requested())
            throw CancelledError();
        // The matrix only wraps the stream's buffer, so the pixels are copied into a frame of our
        // own that is still needed when the next one arrives.
        const cv::Mat view(format.height, format.width, CV_8UC1, const_cast<unsigned char*>(data));
        view.copyTo(current.image);
        prepare(current);
        // Stays zero for the first frame and for a pair that can't be registered. An entry is
        // appended regardless, so list positions keep matching frame indexes.
        FrameMotion m;
        if (index > 0) {
            double matrix[9];
            if (registerPair(previous, current, matrix))
                m = frameMotion(matrix, format.width, format.height);
        }
        motion.dx.append(m.dx);
        motion.dy.append(m.dy);
        motion.da.append(m.da);
        // The current frame becomes the previous one with its pyramid and corners ready, so each
        // frame is prepared only once.
        std::swap(previous, current);
        if (progress) {
            // The log line may not have arrived yet; the last known fraction is then reported
            // again. With a duration of 10, a first time of 1 and a current time of 3.5, the
            // fraction is 0.25.
            const double t = loggedTime(index);
            if (std::isfinite(t)) {
                if (!std::isfinite(firstTime))
                    firstTime = t;
                lastProgress = std::min((t - firstTime) / duration, 1.0);
            }
            progress(std::max(lastProgress, 0.0));
        }
        return true;
    };

    try {
        FrameStream::read(file, graph, format, onFrame, stop, onLog);
    } catch (const ToolError& error) {
        if (error.kind() == ToolError::Kind::failed)
            throw ToolError::message(QStringLiteral("Couldn't read ") + name + QStringLiteral("."));
        throw;
    }
    // Checked again in case the stream ended normally after a stop request; a partial measurement
    // must not pass for a whole one.
    if (stop.stop_requested())
        throw CancelledError();
    const qsizetype frames = motion.dx.size();
    if (frames < 2)
        throw ToolError::message(name + QStringLiteral(" is too short to stabilize."));

    // Real timestamps (variable frame rates stay right); a frame whose line went missing
    // gets its neighbour's time plus one nominal interval.
    double nominal = 1.0 / 30;
    if (probe.frameRate) {
        const QStringList parts = probe.frameRate->split(QLatin1Char('/'));
        // "30000/1001" gives 29.97 and an interval of about 0.0334 seconds. "0/0" gives
        // not-a-number, which leaves the default of 1/30.
        const double rate = parts.value(0).toDouble() / (parts.size() > 1 ? parts.value(1).toDouble() : 1.0);
        if (std::isfinite(rate) && rate > 0)
            nominal = 1.0 / rate;
    }
    motion.times.resize(frames);
    double start = loggedTime(0);
    if (!std::isfinite(start))
        start = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        const double t = loggedTime(i);
        // Times are shifted so that the first frame is at 0. With an interval of 0.04, a missing
        // time after 0.04 becomes 0.08.
        motion.times[i] = std::isfinite(t) ? t - start : (i == 0 ? 0.0 : motion.times[i - 1] + nominal);
    }
    motion.times[0] = 0;
    motion.dx[0] = motion.dy[0] = motion.da[0] = 0;
    return motion;
}

Motion measure(const QString& file, const Progress& progress, std::stop_token stop)
{
    // The probe isn't given the stop token, so a request made earlier is honoured before it
    // starts.
    if (stop.stop_requested())
        throw CancelledError();
    return measure(file, Probe::run(file), progress, stop);
}

} // namespace Stabilizer
