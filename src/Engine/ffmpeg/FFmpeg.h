#pragma once
#include <QStringList>
#include <functional>
#include <optional>
#include <stop_token>

namespace FFmpeg {
// The fixed arguments put before every job's own.
QStringList fixedPrefix();

// Input options that make ffmpeg read an image whose name holds '%' ("shot %d.png") as
// that one file rather than as a numbered sequence (which could pick a neighbour).
// Empty for every other path; put them before that input's "-i".
QStringList literalInputOptions(const QString& path);

// Runs one ffmpeg command (blocking; call off the main thread). Progress fractions come
// from "out_time_us=" lines when duration > 0, on a reading thread. A stop request
// terminates the running ffmpeg; a call after a stop request starts nothing.
// Throws ToolError::missing, ToolError::failed(log tail), CancelledError, or a launch error.
// A run ended because of the stop request throws CancelledError whatever its exit; a
// child that dies of a signal nobody here sent (a crash) is a failure naming the signal.
// Progress is reported on the calling thread, never after run() returns.
void run(const QStringList& arguments, std::optional<double> duration,
         const std::function<void(double)>& progress, std::stop_token stop = {});
} // namespace FFmpeg
