#pragma once
#include "Engine/ffmpeg/FrameStream.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stop_token>

// Auto Reframe's analysis: where the person is in each sampled frame (tracking), and the
// calm camera path and sendcmd command file that move the crop after them.
namespace Reframer {

// Normalized picture coordinates: (0, 0) top-left, (1, 1) bottom-right.
struct Point {
    double x = 0.5;
    double y = 0.5;
    bool operator==(const Point&) const = default;
};
// One per sample; absent when the frame couldn't be decoded or held no one.
using Target = std::optional<Point>;

// A detection box, normalized, top-left origin.
struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

// How the virtual camera moves.
struct Motion {
    double deadZone = 0.18; // fraction of the crop box, per axis
    double smoothing = 0.5; // seconds (the first gaussian's sigma)
    double maxSpeed = 0.5; // fraction of the frame per second, per axis
};

// The model files tracking loads from ModelFiles::directory().
inline const QString faceModelFile = QStringLiteral("face_detection_full_range.onnx");
inline const QString bodyModelFile = QStringLiteral("pose_detection.onnx");

// The selection rule: the centre of the largest face (the earlier one on equal areas);
// when there is none and bodies count, a point a quarter of the largest upper body's
// height below its top edge, horizontally its centre; else absent.
Target subjectFromBoxes(const QList<Box>& faces, const QList<Box>& bodies, bool includeBodies);

// Detects faces (and, when allowed and no face is found, upper bodies) in one frame.
// Blocking, any thread. Throws ToolError::message when a model isn't installed.
Target subject(const QImage& frame, bool includeBodies);

// Samples `path` at `samplesPerSecond` through one ffmpeg decode pass (upright, at
// detectionSize()) and returns one target per sample: n = duration × samplesPerSecond rounded
// down, at least 1; sample i stands for the time i / samplesPerSecond. Detection runs on
// a thread of its own while ffmpeg decodes. Blocking; `progress` gets (i + 1) / n after
// each sample from that thread. `width` and `height` are the displayed size.
// Throws CancelledError before the next sample once `stop` is requested; ToolError::message
// when a model is missing or no sample could be decoded at all; ToolError::missing
// without ffmpeg.
QList<Target> track(const QString& path, int width, int height, double duration, double samplesPerSecond, bool includeBodies,
                    const std::function<void(double)>& progress, std::stop_token stop);

// The frame size tracking decodes at for a displayed size: scaled down to fit 640 × 640
// with its shape kept (ffmpeg's rounding), never up.
struct FrameSize {
    int width = 0, height = 0;
};
FrameSize sampleSize(int width, int height);

// The size the samples are decoded at: sampleSize() fitted further inside the detectors' largest
// input (224 × 224), so ffmpeg hands over frames the networks take as they are, and no larger
// frame is copied and shrunk again for every sample.
inline constexpr int detectorSide = 224;
FrameSize detectionSize(int width, int height);

// The ffmpeg arguments (without the program) of the decode that track() runs, for
// benchmarks that hold the pass against a bare decode doing exactly the same.
QStringList decodeArguments(const QString& path, int width, int height, double samplesPerSecond);
// The sample decode's parts, shared by track() and decodeArguments().
QString sampleFilter(FrameSize size, double samplesPerSecond);
FrameStream::Format sampleFormat(FrameSize size);
// How many detectors track() runs side by side on a machine with `cores` cores, how many of
// them take every sample (the others help only with a backlog), and how many threads the
// decode beside them gets.
int detectionWorkers(int cores);
int steadyDetectionWorkers(int cores);
int decodeThreads(int cores);

// One crop centre per output frame (N = ceil(duration × rate) + 1): gaps filled, resampled,
// median-filtered, held inside a dead zone, eased and speed-limited, kept inside the picture.
// `boxWidth` and `boxHeight` are the crop's size as fractions of the picture.
QList<Point> path(const QList<Target>& targets, double samplesPerSecond, double duration, double rate, const Motion& motion,
                  double boxWidth, double boxHeight);

// The sendcmd text for the crop filter "crop@rf" (empty when the crop never moves) and the
// crop's pixel position at the first frame.
struct Commands {
    QString text;
    int startX = 0;
    int startY = 0;
};
Commands commands(const QList<Point>& centers, double rate, int scaledWidth, int scaledHeight, int outputWidth,
                  int outputHeight);

// The series steps of the path, for tests.
QList<double> gaussian(const QList<double>& series, double sigma);
QList<double> limit(const QList<double>& series, double step);
QList<double> hold(const QList<double>& series, double zone);
QList<double> median(const QList<double>& series, int radius);

} // namespace Reframer
