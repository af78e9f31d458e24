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

namespace Stabilizer {

namespace {

// Few, well spread corners: enough for a robust fit, cheap to track.
constexpr int maxFeatures = 200;
constexpr int minTracked = 12;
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
            from.push_back(tracked[i]);
            to.push_back(previous.corners[i]);
        }
    }
    if (int(from.size()) < minTracked)
        return false;
    const cv::Mat fit = cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::RANSAC, 1.0, 2000, 0.995, 20);
    if (fit.empty())
        return false;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            matrix[r * 3 + c] = fit.at<double>(r, c);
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

double clamp(double v, double lo, double hi)
{
    return std::min(std::max(v, lo), hi);
}

double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

FrameMotion frameMotion(const double (&m)[9], double width, double height)
{
    const double cx = width / 2, cy = height / 2;
    const double px = m[0] * cx + m[1] * cy + m[2];
    const double py = m[3] * cx + m[4] * cy + m[5];
    const double pz = m[6] * cx + m[7] * cy + m[8];
    if (!(std::abs(pz) > 0.1))
        return {};
    // The centre of the current frame came from (px, py) in the previous one.
    const double dx = (cx - px / pz) / width;
    const double dy = (cy - py / pz) / height;
    // The matrix turns the current frame back; with y down, its positive angle undoes a
    // counter-clockwise turn of the picture.
    const double angle = std::atan2(m[3], m[0]);
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(angle))
        return {};
    if (std::abs(dx) > 0.25 || std::abs(dy) > 0.25 || std::abs(angle) > 0.2)
        return {};
    return {dx, dy, angle};
}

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
    format.height = std::max(2, int(std::lround(scale * displayed->height())));
    format.pixelFormat = QStringLiteral("gray");
    // showinfo after the scaling: its per-frame checksums then cost next to nothing.
    const QString graph = QStringLiteral("scale=%1:%2:flags=area,format=gray,showinfo").arg(format.width).arg(format.height);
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
        const cv::Mat view(format.height, format.width, CV_8UC1, const_cast<unsigned char*>(data));
        view.copyTo(current.image);
        prepare(current);
        FrameMotion m;
        if (index > 0) {
            double matrix[9];
            if (registerPair(previous, current, matrix))
                m = frameMotion(matrix, format.width, format.height);
        }
        motion.dx.append(m.dx);
        motion.dy.append(m.dy);
        motion.da.append(m.da);
        std::swap(previous, current);
        if (progress) {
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
        motion.times[i] = std::isfinite(t) ? t - start : (i == 0 ? 0.0 : motion.times[i - 1] + nominal);
    }
    motion.times[0] = 0;
    motion.dx[0] = motion.dy[0] = motion.da[0] = 0;
    return motion;
}

Motion measure(const QString& file, const Progress& progress, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    return measure(file, Probe::run(file), progress, stop);
}

namespace {

QVector<double> cumulative(const QVector<double>& values)
{
    QVector<double> sums(values.size());
    double sum = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        sum += finiteOrZero(values[i]);
        sums[i] = sum;
    }
    return sums;
}

QVector<double> gaussian(const QVector<double>& v, double sigma)
{
    const qsizetype n = v.size();
    if (sigma < 0.5 || n < 2)
        return v;
    const int r = int(3 * sigma);
    std::vector<double> weights(size_t(2 * r + 1));
    double total = 0;
    for (int k = -r; k <= r; ++k) {
        weights[size_t(k + r)] = std::exp(-0.5 * (k / sigma) * (k / sigma));
        total += weights[size_t(k + r)];
    }
    QVector<double> out(n);
    for (qsizetype i = 0; i < n; ++i) {
        double sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += weights[size_t(k + r)] * v[std::clamp<qsizetype>(i + k, 0, n - 1)];
        out[i] = sum / total;
    }
    return out;
}

QVector<double> correct(const QVector<double>& motion, double sigma, double limit)
{
    const QVector<double> path = cumulative(motion);
    const QVector<double> first = gaussian(path, sigma);
    QVector<double> target(path.size());
    for (qsizetype i = 0; i < path.size(); ++i)
        target[i] = path[i] + clamp(first[i] - path[i], -0.6 * limit, 0.6 * limit);
    const QVector<double> second = gaussian(gaussian(target, sigma / 2), sigma / 2);
    QVector<double> out(path.size());
    for (qsizetype i = 0; i < path.size(); ++i)
        out[i] = clamp(second[i] - path[i], -limit, limit);
    return out;
}

// The median positive interval between frames, or none.
double medianInterval(const QVector<double>& times)
{
    std::vector<double> intervals;
    for (qsizetype i = 0; i + 1 < times.size(); ++i) {
        const double d = times[i + 1] - times[i];
        if (d > 0)
            intervals.push_back(d);
    }
    if (intervals.empty())
        return 0;
    std::sort(intervals.begin(), intervals.end());
    return intervals[intervals.size() / 2];
}

double shareOfFrame(double margin)
{
    return margin / (1 + 2 * margin);
}

// Rounds halves away from zero; the corrections are finite and bounded.
qint64 roundAway(double v)
{
    return qint64(std::round(v));
}

struct Geometry {
    int width, height; // the even frame size
    int paddedWidth, paddedHeight; // enlarged
    int padX, padY;
};

Geometry geometry(const QSizeF& size, double margin)
{
    Geometry g;
    const double w = std::isfinite(size.width()) ? std::max(0.0, size.width()) : 0.0;
    const double h = std::isfinite(size.height()) ? std::max(0.0, size.height()) : 0.0;
    g.width = int(w) / 2 * 2;
    g.height = int(h) / 2 * 2;
    g.paddedWidth = int(2 * roundAway(g.width * (1 + 2 * margin) * 0.5));
    g.paddedHeight = int(2 * roundAway(g.height * (1 + 2 * margin) * 0.5));
    g.padX = (g.paddedWidth - g.width) / 2;
    g.padY = (g.paddedHeight - g.height) / 2;
    return g;
}

// printf's "%.5f" in any locale, the sign of a negative zero included ("-0.00000").
QString fixed(double value, int decimals)
{
    const QString digits = QString::number(std::abs(value), 'f', decimals);
    return std::signbit(value) ? QLatin1Char('-') + digits : digits;
}

QString angleText(double correction)
{
    return fixed(-correction, 5);
}

} // namespace

Corrections corrections(const Motion& motion, const Settings& settings)
{
    const double interval = medianInterval(motion.times);
    const double rate = interval > 0 ? 1.0 / interval : 30.0;
    const double sigma = rate * settings.smoothing;
    const double share = shareOfFrame(settings.margin);
    const double shiftLimit = 0.65 * share;
    const double aspect = motion.size.width() / std::max(1.0, motion.size.height());
    const double angleLimit = 0.7 * share * std::min(aspect, 1 / aspect);
    return {correct(motion.dx, sigma, shiftLimit), correct(motion.dy, sigma, shiftLimit),
            correct(motion.da, sigma, std::isfinite(angleLimit) ? angleLimit : 0.0)};
}

Graph build(const Motion& motion, const Settings& settings, bool zoom)
{
    const Corrections c = corrections(motion, settings);
    const Geometry g = geometry(motion.size, settings.margin);
    const int extraWidth = g.paddedWidth - g.width, extraHeight = g.paddedHeight - g.height;
    const double interval = medianInterval(motion.times);
    const double half = interval > 0 ? interval / 2 : 1.0 / 60;
    const auto left = [&](qsizetype i) {
        return std::min<qint64>(std::max<qint64>(g.padX - roundAway(c.x[i] * g.paddedWidth), 0), extraWidth);
    };
    const auto top = [&](qsizetype i) {
        return std::min<qint64>(std::max<qint64>(g.padY - roundAway(c.y[i] * g.paddedHeight), 0), extraHeight);
    };
    const qsizetype n = c.x.size();
    const qint64 x0 = n > 0 ? left(0) : g.padX;
    const qint64 y0 = n > 0 ? top(0) : g.padY;
    const QString angle0 = angleText(n > 0 ? c.a[0] : 0.0);

    QStringList lines;
    if (n >= 2) {
        QString heldAngle = angle0;
        qint64 heldX = x0, heldY = y0;
        for (qsizetype i = 1; i < n; ++i) {
            const QString angle = angleText(c.a[i]);
            const qint64 x = left(i), y = top(i);
            QStringList commands;
            if (angle != heldAngle)
                commands << QStringLiteral("rotate@st angle ") + angle;
            if (x != heldX)
                commands << QStringLiteral("crop@st x ") + QString::number(x);
            if (y != heldY)
                commands << QStringLiteral("crop@st y ") + QString::number(y);
            if (commands.isEmpty())
                continue;
            const double time = std::max(motion.times.value(i) - half, 0.0);
            lines << fixed(time, 4) + QLatin1Char(' ') + commands.join(QStringLiteral(", ")) + QLatin1Char(';');
            heldAngle = angle;
            heldX = x;
            heldY = y;
        }
    }

    QString graph = QStringLiteral("scale=%1:%2").arg(g.width).arg(g.height);
    graph += QStringLiteral(",rotate@st=angle=") + angle0 + QStringLiteral(":ow=iw:oh=ih:bilinear=1,");
    if (zoom)
        graph += QStringLiteral("scale=%1:%2").arg(g.paddedWidth).arg(g.paddedHeight);
    else
        graph += QStringLiteral("pad=%1:%2:%3:%4:black").arg(g.paddedWidth).arg(g.paddedHeight).arg(g.padX).arg(g.padY);
    graph += QStringLiteral(",crop@st=%1:%2:%3:%4:exact=1,setsar=1").arg(g.width).arg(g.height).arg(x0).arg(y0);
    return {lines.join(QLatin1Char('\n')), graph};
}

QString filter(const Motion& motion, const Settings& settings, bool zoom, const QString& commandFile)
{
    const Graph built = build(motion, settings, zoom);
    ScratchFolder::write(commandFile, built.commands.toUtf8(),
                         QStringLiteral("the stabilizing commands to ") + QFileInfo(commandFile).fileName());
    if (built.commands.isEmpty())
        return built.graph;
    return QStringLiteral("sendcmd=f=") + Filters::escapeFilterValue(commandFile) + QLatin1Char(',') + built.graph;
}

} // namespace Stabilizer
