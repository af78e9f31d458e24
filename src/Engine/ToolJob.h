#pragma once
#include "Engine/Job.h"
#include "Engine/ProbeResult.h"

#include <QStringList>
#include <functional>
#include <optional>

class SettingsStore;

// One ffmpeg command of a tool: the arguments after the fixed prefix, and the length
// in seconds that 100 % stands for (none: no progress fractions).
struct FFmpegCommand {
    QStringList arguments;
    std::optional<double> duration;
};

// The road most tools share: probe the first input when the job runs, build the
// command from the probe, run ffmpeg with progress.
namespace ToolJob {

enum class Probing {
    none,     // don't probe
    required, // a failed probe fails the job with the probe's error
    optional, // carry on without a probe result
};

// Builds the command on the worker thread; may throw ToolError::message (a preflight error).
using Builder = std::function<FFmpegCommand(const std::optional<ProbeResult>& probe)>;

JobPtr make(const QString& title, const QString& output, const QStringList& inputs, Probing probing, Builder build);

// The shared "useHardwareEncoding" setting (default true).
bool hardwareSetting(const SettingsStore& settings);

// "Convert clip.mov → MP4"-style titles use this arrow.
inline const QString arrow = QStringLiteral(" \u2192 ");

} // namespace ToolJob
