#pragma once
#include "Engine/ffmpeg/ProbeResult.h"

#include <QSizeF>
#include <QString>
#include <QVector>
#include <functional>
#include <stop_token>

// Camera shake: measured natively from the frames, then cancelled by an ffmpeg graph of
// a rotate and a crop that a command file moves frame by frame.
namespace Stabilizer {

// How the picture moves from each analysed frame to the next, as seen on screen.
struct Motion {
    QVector<double> times; // seconds since the first frame (the first entry is 0)
    QVector<double> dx; // shift to the right, as a fraction of the frame width
    QVector<double> dy; // shift downwards, as a fraction of the frame height
    QVector<double> da; // rotation counter-clockwise, radians
    QSizeF size; // the upright (displayed) picture size in pixels
};

struct Settings {
    double smoothing = 0.8; // seconds: the sigma of the Gaussian over the camera path
    double margin = 0.08; // fraction of the frame added on each side
};

// Per frame: how far the picture is moved (x, y in fractions of the frame) and turned
// (a, radians) to follow the smoothed camera path, never beyond the margin.
struct Corrections {
    QVector<double> x, y, a;
};

// Width of the frames the motion is measured on, whatever the video's size.
inline constexpr int analysisWidth = 480;

using Progress = std::function<void(double fraction)>;

// Blocking; call off the main thread. Decodes the first video stream once (upright, 480
// pixels wide, grey) and registers each frame against the one before. `probe` is the
// file's probe (its displayed size and duration). Progress fractions 0..1 come from the
// decoding thread, once per frame. Throws ToolError::message ("<name> has no video.",
// "<name> is too short to stabilize.", "Couldn't read <name>."), ToolError::missing, or
// CancelledError when `stop` is requested: ffmpeg ends and no further frame is analysed.
Motion measure(const QString& file, const ProbeResult& probe, const Progress& progress, std::stop_token stop);
// The same, probing the file first.
Motion measure(const QString& file, const Progress& progress, std::stop_token stop = {});

// The shift and angle of one registration: the 3x3 matrix (row-major, image
// coordinates with y down) that maps points of the current frame onto the previous
// one, for a frame of the given size. (0, 0, 0) for a degenerate or implausible matrix.
struct FrameMotion {
    double dx = 0, dy = 0, da = 0;
};
FrameMotion frameMotion(const double (&matrix)[9], double width, double height);

Corrections corrections(const Motion& motion, const Settings& settings);

// Writes the command file (atomically, replacing any file there) and returns the -vf
// graph: scale to the even frame size, rotate, enlarge by zooming or by black borders,
// crop back to the frame size; the command file moves the rotation and the crop per
// frame. Throws ToolError::message when the command file can't be written.
QString filter(const Motion& motion, const Settings& settings, bool zoom, const QString& commandFile);

// The command file's text and the graph without writing anything (tests, benchmarks).
struct Graph {
    QString commands; // lines joined by a line feed, none after the last
    QString graph; // without the sendcmd prefix
};
Graph build(const Motion& motion, const Settings& settings, bool zoom);

} // namespace Stabilizer
