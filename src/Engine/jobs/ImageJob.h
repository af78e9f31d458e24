#pragma once
#include "Engine/core/Job.h"

#include <QString>
#include <functional>

// The road of the image tools' jobs: one native operation on the job's worker thread, no
// ffmpeg and no progress fractions (the row shows 0 % until it ends). A cancel that comes
// before the operation starts ends the job cancelled; once started it runs to its end,
// which is never longer than one photo.
namespace ImageJob {

using Operation = std::function<void()>;
JobPtr make(const QString& title, const QString& input, const QString& output, Operation operation);

// A 0…1 setting as a whole percentage, truncated ("85%"); a value that is not a number
// shows a dash instead of breaking the row.
QString percentText(double fraction);

} // namespace ImageJob
