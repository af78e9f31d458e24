#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

// Shaky clips whose camera motion is known exactly: a textured still moved by ffmpeg's
// crop (whole pixels) and rotate (radians, clockwise) expressions of the frame number n.
namespace ShakyClip {

struct Camera {
    QString x = QStringLiteral("80"); // crop window's left edge in the still
    QString y = QStringLiteral("70"); // its top edge
    QString angle = QStringLiteral("0");
};

// The same expressions evaluated here as ffmpeg evaluates them.
struct Known {
    double (*x)(int n);
    double (*y)(int n);
    double (*angle)(int n);
};

// A 320x180 H.264 clip at 30 fps made from a 480x320 still; `inputs` are further inputs
// (a sound), `options` go before the output.
QString make(const QString& fileName, const Camera& camera, double seconds, const QStringList& inputs = {},
             const QStringList& options = {});

// The picture's motion from frame n-1 to n as the Stabilizer reports it: the centre's
// shift in pixels (right, down) and the turn counter-clockwise.
struct Step {
    double dx, dy, da;
};
Step expected(const Known& known, int n);

// RMS over frames 1.. of a measured motion's shift in pixels of a frame of this size,
// and of its turn in radians.
struct Shake {
    double shift, turn;
};
Shake shake(const QVector<double>& dx, const QVector<double>& dy, const QVector<double>& da, double width, double height);

} // namespace ShakyClip
