#pragma once
#include <QImage>
#include <QList>
#include <QString>

// Generated clips with known cuts, made once per test program.
namespace SceneMedia {

// 6 s at 25 fps, 320x240, with sound: testsrc2 (0–2 s), testsrc (2–4 s), SMPTE bars
// (4–6 s): cuts at exactly 2.0 and 4.0. Keyframes at 0, 1.5, 3 and 4.5 s only.
QString threeShots();
inline constexpr double fps = 25;
// 6 s of one moving pattern: no cut.
QString steadyShot();
// 4 s of still grey that steps a little brighter at 2.0 s: a weak cut in calm footage.
QString calmStep();
// 60 s of 1280x720, long enough to cancel a pass while it runs.
QString longClip();

// A 320x32 picture that shows the number of each frame of a lavfi source (0–1023) as ten
// black or white blocks, lowest bit at the left: the filters to put after the source.
inline const QString numbering
    = QStringLiteral("format=gray,geq=lum='255*mod(floor(N/pow(2,floor(X/32))),2)',format=yuv420p");
// The frames of a file's picture, in order: the number each shows and its time.
struct NumberedFrame {
    int number = -1;
    double time = 0;
};
QList<NumberedFrame> numberedFrames(const QString& path);

// One decoded frame of a file at a time (RGB888, exact seek).
QImage frameAt(const QString& path, double seconds);
// The mean absolute difference of two same-sized images, 0–255.
double difference(const QImage& a, const QImage& b);
// ffmpeg processes that are children of this test program.
int runningFFmpegChildren();

} // namespace SceneMedia
