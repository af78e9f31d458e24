#pragma once
#include "Engine/ffmpeg/ProbeResult.h"
#include <QByteArray>

namespace Probe {
// Runs ffprobe on a file (blocking; off the main thread). Throws ToolError.
ProbeResult run(const QString& path);
// Condenses a report; output that isn't a JSON object gives an empty result.
ProbeResult parse(const QByteArray& json);
// Frames per second from a rate as ffprobe writes it ("30000/1001", "25"); none when it
// is missing, unreadable, zero or not finite ("0/0" for a still picture).
std::optional<double> framesPerSecond(const std::optional<QString>& rate);
} // namespace Probe
