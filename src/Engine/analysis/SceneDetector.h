#pragma once
#include "Engine/analysis/DetectedScene.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stop_token>

// Scene cuts from ffmpeg's scene scores: one decode of the video at 320 px writes a score
// per frame into a scratch file; a fixed threshold plus a test against the local median
// (which finds weaker cuts in calm footage) picks the cuts. No state between calls.
namespace SceneDetector {

// Runs the scene-score pass over the whole file and returns the cut times in seconds, in
// frame order (the time of each new shot's first frame). Blocking: call off the main
// thread; calls may overlap. Progress fractions (of `duration`, when it is above 0) come
// on a pipe-reading thread. A stop request terminates ffmpeg. Throws what FFmpeg::run
// throws (ToolError::missing, ToolError::failed, CancelledError) and nothing else; the
// scratch file is removed however the pass ends. An unreadable score file means no cuts.
QList<double> cutTimes(const QString& path, double threshold, std::optional<double> duration,
                       const std::function<void(double)>& progress, std::stop_token stop = {});

// The scenes between the cuts (any order): every cut closer than `minimum` seconds to the
// last accepted one or to the end is dropped. Never empty: index 1 starts at 0, the last
// ends at `duration`. Pure.
QList<DetectedScene> scenes(QList<double> cuts, double duration, double minimum);

// The pieces of the pass, open for tests.
// The "-vf" graph that prints every frame's score into `scoreFile` (escaped for the graph).
QString filterGraph(const QString& scoreFile);
// ffmpeg's arguments after its fixed prefix.
QStringList arguments(const QString& path, const QString& scoreFile);

// The (time, score) pairs of a score file, in file order.
struct Scores {
    QList<double> times;
    QList<double> scores;
};
Scores readScores(const QString& text);
// The cut times among the pairs for a threshold.
QList<double> chooseCuts(const Scores& frames, double threshold);

} // namespace SceneDetector
