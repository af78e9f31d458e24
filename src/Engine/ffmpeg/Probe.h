#pragma once
#include "Engine/ffmpeg/ProbeResult.h"
#include <QByteArray>
#include <stop_token>

namespace Probe {
// Runs ffprobe on a file (blocking; off the main thread). Throws ToolError (a pipe,
// device or socket is refused before ffprobe starts), or CancelledError once `stop` is
// requested (ffprobe is terminated).
ProbeResult run(const QString& path, std::stop_token stop = {});
// Throws ToolError::message when the probe found a playlist or list format: one that reads
// other files or addresses (HLS, DASH, concat lists, SDP…), which no tool takes as media.
void requireSelfContained(const ProbeResult& probe, const QString& path);
// Condenses a report; output that isn't a JSON object gives an empty result.
ProbeResult parse(const QByteArray& json);
// Frames per second from a rate as ffprobe writes it ("30000/1001", "25"); none when it
// is missing, unreadable, zero or not finite ("0/0" for a still picture).
std::optional<double> framesPerSecond(const std::optional<QString>& rate);
} // namespace Probe
