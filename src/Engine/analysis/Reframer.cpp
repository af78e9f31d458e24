#include "Engine/analysis/Reframer.h"

#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FrameStream.h"

#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace Reframer {

namespace {
// Halves away from zero, like the rest of the crop arithmetic.
int nearest(double v)
{
    return int(std::lround(v));
}

// av_rescale's rounding (to nearest, halves up) for ffmpeg's fit-inside sizes.
int rescale(qint64 a, qint64 b, qint64 c)
{
    return c > 0 ? int((a * b + c / 2) / c) : 0;
}

QList<double> clampToMargin(QList<double> series, double half)
{
    for (double& v : series)
        v = half >= 0.5 ? 0.5 : std::min(std::max(v, half), 1.0 - half);
    return series;
}

QList<double> resample(const QList<double>& samples, double samplesPerSecond, double rate, int frames)
{
    QList<double> out;
    out.reserve(frames);
    const int count = int(samples.size());
    for (int i = 0; i < frames; ++i) {
        const double p = std::clamp(double(i) / rate * samplesPerSecond, 0.0, double(count - 1));
        const int k = int(p);
        const int k2 = std::min(k + 1, count - 1);
        out.append(samples[k] + (p - k) * (samples[k2] - samples[k]));
    }
    return out;
}
} // namespace

Target subjectFromBoxes(const QList<Box>& faces, const QList<Box>& bodies, bool includeBodies)
{
    const auto largest = [](const QList<Box>& boxes) {
        const Box* best = &boxes.front();
        for (const Box& b : boxes)
            if (b.width * b.height > best->width * best->height)
                best = &b;
        return *best;
    };
    if (!faces.isEmpty()) {
        const Box f = largest(faces);
        return Point {f.x + f.width / 2, f.y + f.height / 2};
    }
    if (includeBodies && !bodies.isEmpty()) {
        const Box b = largest(bodies);
        return Point {b.x + b.width / 2, b.y + 0.25 * b.height};
    }
    return std::nullopt;
}

FrameSize sampleSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    if (width <= 640 && height <= 640)
        return {width, height};
    const int byHeight = rescale(640, width, height);
    const int byWidth = rescale(640, height, width);
    return {std::max(1, std::min(640, byHeight)), std::max(1, std::min(640, byWidth))};
}

FrameSize detectionSize(int width, int height)
{
    const FrameSize sample = sampleSize(width, height);
    if (sample.width <= detectorSide && sample.height <= detectorSide)
        return sample;
    const int byHeight = rescale(detectorSide, sample.width, sample.height);
    const int byWidth = rescale(detectorSide, sample.height, sample.width);
    return {std::max(1, std::min(detectorSide, byHeight)), std::max(1, std::min(detectorSide, byWidth))};
}

// The decode of the samples: only the frames the samples need reach the scaler, which
// shrinks them straight to the detectors' size; averaging over the area each output pixel
// covers keeps a face's detail at shrinking ratios of 5 to 10 where a two-tap filter
// would alias. The last frame passes even short of a sample's time, so a clip of one frame
// has its sample.
QString sampleFilter(FrameSize size, double samplesPerSecond)
{
    return QStringLiteral("fps=%1:eof_action=pass,scale=w=%2:h=%3:flags=area")
        .arg(QString::number(samplesPerSecond, 'g', 10))
        .arg(size.width)
        .arg(size.height);
}

FrameStream::Format sampleFormat(FrameSize size)
{
    FrameStream::Format format {size.width, size.height};
    format.fastDecode = true;
    format.decodeThreads = decodeThreads(QThread::idealThreadCount());
    return format;
}

// Detectors side by side on half the cores, at most six.
int detectionWorkers(int cores)
{
    return std::clamp(cores / 2, 1, 6);
}

// A detector a quarter of the cores keeps up with a 1080p decode on an idle machine; the
// rest wait for a backlog. With all of them busy on every frame, their bursts crowd the
// decoder's threads: a tenth longer pass on 1080p.
int steadyDetectionWorkers(int cores)
{
    return std::clamp(cores / 4, 1, detectionWorkers(cores));
}

// ffmpeg's own count (a thread a core, and one more) less what the detectors keep busy: they
// wait for samples about half the time. With every thread of both, the frame-threaded
// decoder's threads queue behind the detectors and wait on each other: up to a tenth longer
// pass on 1080p.
int decodeThreads(int cores)
{
    return std::max(2, cores + 1 - detectionWorkers(cores) / 2);
}

QStringList decodeArguments(const QString& path, int width, int height, double samplesPerSecond)
{
    const FrameSize size = detectionSize(width, height);
    return FrameStream::arguments(path, sampleFilter(size, samplesPerSecond), sampleFormat(size), false);
}

QList<double> median(const QList<double>& series, int radius)
{
    if (radius <= 0)
        return series;
    const int n = int(series.size());
    QList<double> out;
    out.reserve(n);
    std::vector<double> window;
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - radius), hi = std::min(n - 1, i + radius);
        window.assign(series.begin() + lo, series.begin() + hi + 1);
        const size_t mid = window.size() / 2;
        std::nth_element(window.begin(), window.begin() + qsizetype(mid), window.end());
        out.append(window[mid]);
    }
    return out;
}

QList<double> hold(const QList<double>& series, double zone)
{
    if (zone <= 0 || series.isEmpty())
        return series;
    QList<double> out;
    out.reserve(series.size());
    double aim = series.front();
    for (double v : series) {
        const double d = v - aim;
        if (std::abs(d) > zone)
            aim = d > 0 ? v - zone : v + zone;
        out.append(aim);
    }
    return out;
}

QList<double> gaussian(const QList<double>& series, double sigma)
{
    const int n = int(series.size());
    if (sigma < 0.5 || n < 2)
        return series;
    const int radius = int(3 * sigma);
    std::vector<double> weights;
    double sum = 0;
    for (int k = -radius; k <= radius; ++k) {
        const double w = std::exp(-0.5 * (k / sigma) * (k / sigma));
        weights.push_back(w);
        sum += w;
    }
    QList<double> out;
    out.reserve(n);
    for (int j = 0; j < n; ++j) {
        double acc = 0;
        for (int k = -radius; k <= radius; ++k)
            acc += weights[size_t(k + radius)] * series[std::clamp(j + k, 0, n - 1)];
        out.append(acc / sum);
    }
    return out;
}

QList<double> limit(const QList<double>& series, double step)
{
    if (series.size() < 2)
        return series;
    QList<double> out = series;
    for (qsizetype i = 1; i < out.size(); ++i)
        out[i] = out[i - 1] + std::clamp(out[i] - out[i - 1], -step, step);
    return out;
}

QList<Point> path(const QList<Target>& targets, double samplesPerSecond, double duration, double rate, const Motion& motion,
                  double boxWidth, double boxHeight)
{
    const int frames = std::max(1, int(std::ceil(duration * rate)) + 1);
    const auto first = std::find_if(targets.begin(), targets.end(), [](const Target& t) { return t.has_value(); });
    if (first == targets.end())
        return QList<Point>(frames, Point {0.5, 0.5});

    QList<double> xs, ys;
    Point remembered = **first;
    for (const Target& t : targets) {
        if (t)
            remembered = *t;
        xs.append(remembered.x);
        ys.append(remembered.y);
    }
    const auto axis = [&](const QList<double>& samples, double size) {
        const double half = size / 2;
        QList<double> s = resample(samples, samplesPerSecond, rate, frames);
        s = median(s, int(0.5 * rate));
        s = clampToMargin(s, half);
        s = hold(s, motion.deadZone * size);
        const double sigma = motion.smoothing * rate;
        s = gaussian(s, sigma);
        s = limit(s, motion.maxSpeed / rate);
        s = gaussian(s, sigma / 2);
        return clampToMargin(s, half);
    };
    const QList<double> cx = axis(xs, boxWidth), cy = axis(ys, boxHeight);
    QList<Point> centres;
    centres.reserve(frames);
    for (int i = 0; i < frames; ++i)
        centres.append({cx[i], cy[i]});
    return centres;
}

Commands commands(const QList<Point>& centers, double rate, int scaledWidth, int scaledHeight, int outputWidth,
                  int outputHeight)
{
    const auto pixel = [&](const Point& c) {
        int x = nearest(c.x * scaledWidth - outputWidth / 2.0);
        int y = nearest(c.y * scaledHeight - outputHeight / 2.0);
        x = std::min(std::max(x, 0), scaledWidth - outputWidth);
        y = std::min(std::max(y, 0), scaledHeight - outputHeight);
        return std::pair {x, y};
    };
    Commands result;
    auto [x, y] = pixel(centers.isEmpty() ? Point {0.5, 0.5} : centers.front());
    result.startX = x;
    result.startY = y;
    QStringList lines;
    for (qsizetype i = 1; i < centers.size(); ++i) {
        const auto [nx, ny] = pixel(centers[i]);
        if (nx == x && ny == y)
            continue;
        QStringList parts;
        if (nx != x)
            parts << QStringLiteral("crop@rf x ") + QString::number(nx);
        if (ny != y)
            parts << QStringLiteral("crop@rf y ") + QString::number(ny);
        lines << QString::number((double(i) - 0.5) / rate, 'f', 4) + QLatin1Char(' ') + parts.join(QStringLiteral(", "))
                + QLatin1Char(';');
        x = nx;
        y = ny;
    }
    result.text = lines.join(QLatin1Char('\n'));
    return result;
}

} // namespace Reframer
