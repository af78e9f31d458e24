#pragma once
#include "Engine/ProbeResult.h"
#include <QByteArray>

namespace Probe {
// Runs ffprobe on a file (blocking; off the main thread). Throws ToolError.
ProbeResult run(const QString& path);
// Condenses a report; output that isn't a JSON object gives an empty result.
ProbeResult parse(const QByteArray& json);
} // namespace Probe
