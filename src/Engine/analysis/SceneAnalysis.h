#pragma once
#include "Engine/analysis/DetectedScene.h"
#include "Engine/ffmpeg/ProbeResult.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <stop_token>

// One run of the Scene Detection screen's analysis: probe the file, then find its cuts
// and scenes.
struct SceneAnalysis {
    QList<DetectedScene> scenes;
    // Of the video stream: its base rate, which the frames of a variable-rate video fall on
    // (their average can be far lower); the average where the base rate is a time base
    // rather than a frame rate; 30 when the file says neither.
    double frameRate = 30;

    // Blocking: call off the main thread. Progress fractions of the scene pass come on a
    // pipe-reading thread; a stop request ends the pass (and starts none after the probe).
    // Throws ToolError::message naming the file when it is empty, unreadable or holds no
    // video, ToolError::missing without ffprobe or ffmpeg, ToolError::failed when the pass
    // fails, CancelledError when stopped.
    static SceneAnalysis run(const QString& path, double threshold, double minimum,
                             const std::function<void(double)>& progress, std::stop_token stop = {});

    // Frames per second from ffprobe's rate text ("30000/1001", "25"); 30 when it names none.
    static double frameRateOf(const std::optional<QString>& rate);
    // The rate a scene's frames are counted and cut at: the base rate up to 240 fps, else
    // the average (frameRateOf).
    static double frameRateOf(const ProbeResult& probe);
};
