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

// The arguments with every input limited to local files ("-protocol_whitelist file" put
// before each "-i" that has none): a file that names addresses inside (a playlist) can't
// make ffmpeg reach them. run() applies it.
QStringList localInputsOnly(const QStringList& arguments);

// The line of an error output that names why it failed ("… No space left on device"),
// rather than the statistics and summaries that follow it; empty when none does.
QString causeLine(const QByteArray& log);

// Runs one ffmpeg command (blocking; call off the main thread). Progress fractions come
// from "out_time_us=" lines when duration > 0, on a reading thread. A stop request
// terminates the running ffmpeg; a call after a stop request starts nothing.
// Throws ToolError::missing, ToolError::failed(the cause line, then the log tail),
// CancelledError, or a launch error.
// A run ended because of the stop request throws CancelledError whatever its exit; a
// child that dies of a signal nobody here sent (a crash) is a failure naming the signal.
// Progress is reported on the calling thread, never after run() returns.
void run(const QStringList& arguments, std::optional<double> duration,
         const std::function<void(double)>& progress, std::stop_token stop = {});
} // namespace FFmpeg
