/*
 * Turns measured camera motion into an ffmpeg graph that cancels the shake. corrections adds the
 * per-frame motion up to a camera path, smooths it and limits the difference to what the margin
 * can hide. build converts those differences to rotation angles and crop offsets in pixels, with
 * the first frame's values in the graph itself and later changes as timed commands. filter writes
 * the commands to a file and puts the reader for them in front of the graph. frameMotion serves
 * the earlier measuring step, reducing a registration matrix to a shift and an angle.
 */
#include "Engine/analysis/Stabilizer.h"

#include "Engine/core/ScratchFolder.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/Filters.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace Stabilizer {

namespace {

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
    // The negated test also catches not-a-number. The divisor is 1 for a matrix whose last row is
    // 0, 0, 1.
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
    // A jump this large between two frames is taken as a failed match, not as camera motion. In a
    // frame 480 wide, a shift of 130 pixels is 0.27 and counts as no motion.
    if (std::abs(dx) > 0.25 || std::abs(dy) > 0.25 || std::abs(angle) > 0.2)
        return {};
    return {dx, dy, angle};
}

namespace {

QVector<double> cumulative(const QVector<double>& values)
{
    QVector<double> sums(values.size());
    double sum = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // A value that isn't finite adds nothing; otherwise it would spoil every later sum.
        sum += finiteOrZero(values[i]);
        sums[i] = sum;
    }
    return sums;
}

QVector<double> gaussian(const QVector<double>& v, double sigma)
{
    const qsizetype n = v.size();
    // Below half a frame the smoothing would hardly reach a neighbour, so the values are returned
    // as they are.
    if (sigma < 0.5 || n < 2)
        return v;
    // The kernel is cut off at three sigma: a sigma of 2 gives a radius of 6 and 13 weights.
    // Dividing by their total makes up for the cut tails.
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

// Returns, per frame, the distance from the real path to a smooth one, within the limit. The first
// pass finds the ideal path, and the target follows it only up to 0.6 of the limit: with a limit
// of 0.1 and an ideal 0.2 away, the target moves 0.06. That clamping leaves kinks, which two
// passes at half the sigma smooth out. Since smoothing can move the result away again, the last
// clamp is what guarantees the limit.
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
        // Repeated or backward timestamps are skipped. A result of 0 tells the callers to fall
        // back to 30 frames per second.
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

// Sizes are made even, the enlarged ones by rounding half the size and doubling it. For 1920x1080
// and a margin of 0.08 this gives 2228x1252 with offsets of 154 and 86. A negative or non-finite
// size counts as 0.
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

// Corrections are positive counter-clockwise, while ffmpeg's rotate filter turns clockwise for
// positive angles, hence the sign change.
QString angleText(double correction)
{
    return fixed(-correction, 5);
}

} // namespace

Corrections corrections(const Motion& motion, const Settings& settings)
{
    const double interval = medianInterval(motion.times);
    const double rate = interval > 0 ? 1.0 / interval : 30.0;
    // Smoothing is given in seconds but the Gaussian works in frames: 0.8 seconds at 30 frames per
    // second is a sigma of 24.
    const double sigma = rate * settings.smoothing;
    const double share = shareOfFrame(settings.margin);
    const double shiftLimit = 0.65 * share;
    const double aspect = motion.size.width() / std::max(1.0, motion.size.height());
    // A turn moves the ends of the long side the furthest, across the short one, so the limit
    // shrinks with the aspect ratio. For 16:9 and a margin of 0.08 it is about 0.7 * 0.069 *
    // 0.5625 = 0.027 radians.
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
    // Commands are timed half an interval early, so that rounding the time can't make them miss
    // their frame. At 25 frames per second, the command for the frame at 0.4 is stamped 0.3800.
    const double half = interval > 0 ? interval / 2 : 1.0 / 60;
    const auto left = [&](qsizetype i) {
        // Moving the picture right means moving the crop window left, hence the subtraction. With
        // an offset of 154 and an enlarged width of 2228, a correction of 0.02 is 45 pixels and
        // the crop starts at 109. The bounds keep the window inside the enlarged picture.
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
            // Angles are compared as text, so a change that vanishes in five decimals writes no
            // command.
            if (angle != heldAngle)
                commands << QStringLiteral("rotate@st angle ") + angle;
            if (x != heldX)
                commands << QStringLiteral("crop@st x ") + QString::number(x);
            if (y != heldY)
                commands << QStringLiteral("crop@st y ") + QString::number(y);
            if (commands.isEmpty())
                continue;
            const double time = std::max(motion.times.value(i) - half, 0.0);
            // A finished line reads like "0.3800 rotate@st angle -0.00123, crop@st x 109;".
            lines << fixed(time, 4) + QLatin1Char(' ') + commands.join(QStringLiteral(", ")) + QLatin1Char(';');
            heldAngle = angle;
            heldX = x;
            heldY = y;
        }
    }

    QString graph = QStringLiteral("scale=%1:%2").arg(g.width).arg(g.height);
    // The name after the @ must match the one in the commands, here and for the crop. The output
    // size stays that of the input, so the enlarging step receives the size it was computed for.
    graph += QStringLiteral(",rotate@st=angle=") + angle0 + QStringLiteral(":ow=iw:oh=ih:bilinear=1,");
    if (zoom)
        graph += QStringLiteral("scale=%1:%2").arg(g.paddedWidth).arg(g.paddedHeight);
    else
        graph += QStringLiteral("pad=%1:%2:%3:%4:black").arg(g.paddedWidth).arg(g.paddedHeight).arg(g.padX).arg(g.padY);
    // Without exact=1 ffmpeg would round the offsets to the chroma grid, and an odd one such as
    // 109 would be lost.
    graph += QStringLiteral(",crop@st=%1:%2:%3:%4:exact=1,setsar=1").arg(g.width).arg(g.height).arg(x0).arg(y0);
    return {lines.join(QLatin1Char('\n')), graph};
}

QString filter(const Motion& motion, const Settings& settings, bool zoom, const QString& commandFile)
{
    const Graph built = build(motion, settings, zoom);
    // Written even when there are no commands, so a file from an earlier run can't linger with old
    // contents.
    ScratchFolder::write(commandFile, built.commands.toUtf8(),
                         QStringLiteral("the stabilizing commands to ") + QFileInfo(commandFile).fileName());
    if (built.commands.isEmpty())
        return built.graph;
    // sendcmd stands first so that its commands reach the rotate and crop filters before the frame
    // does.
    return QStringLiteral("sendcmd=f=") + Filters::escapeFilterValue(commandFile) + QLatin1Char(',') + built.graph;
}

} // namespace Stabilizer
