#pragma once
#include "Engine/core/Job.h"
#include "Engine/core/WorkControl.h"

#include <QString>
#include <functional>

// The road of the native jobs (image tools, photo watermarks): one native operation on the
// job's worker thread, no ffmpeg. The operation gets the job's WorkControl: it reports its
// stages and rows on the job's bar and polls it, so a cancel stops it within a moment and
// it ends cancelled, leaving nothing behind.
namespace ImageJob {

using Operation = std::function<void(const WorkControl& control)>;
JobPtr make(const QString& title, const QString& input, const QString& output, Operation operation);

// A 0…1 setting as a whole percentage, truncated ("85%"); a value that is not a number
// shows a dash instead of breaking the row.
QString percentText(double fraction);

} // namespace ImageJob
