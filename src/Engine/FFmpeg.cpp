/*
 * Runs ffmpeg as a child process and turns its outcome into a plain return or an exception.
 * Standard output carries progress lines that become fractions for the caller, while standard
 * error collects in a log whose tail becomes the error text.
 */
#include "Engine/FFmpeg.h"

#include "Engine/ChildProcess.h"
#include "Engine/HardwareEncoder.h"
#include "Engine/LineReader.h"
#include "Engine/LogBuffer.h"
#include "Engine/ToolError.h"
#include "Engine/Tools.h"

#include <algorithm>
#include <cmath>

namespace FFmpeg {

QStringList fixedPrefix()
{
    // -y overwrites an existing output without asking, as -nostdin leaves nobody to answer;
    // -progress writes key=value lines to standard output, which run() parses.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
            QStringLiteral("-nostats"), QStringLiteral("-progress"), QStringLiteral("pipe:1")};
}

void run(const QStringList& arguments, std::optional<double> duration, const std::function<void(double)>& progress,
         std::stop_token stop)
{
    const auto ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        throw ToolError::missing(QStringLiteral("ffmpeg"));
    if (stop.stop_requested())
        throw CancelledError();

    const QStringList all = fixedPrefix() + HardwareEncoder::prepare(arguments);
    // A missing, zero, negative or non-finite duration turns reporting off, so the division by
    // length below never sees zero.
    const bool reporting = duration && *duration > 0 && std::isfinite(*duration) && progress;
    const double length = reporting ? *duration : 0;

    LineReader lines;
    LogBuffer log;
    static const QString key = QStringLiteral("out_time_us=");
    const auto onProgress = [&](const char* data, qsizetype size) {
        if (size <= 0)
            return;
        const QStringList complete = lines.feed(QByteArray(data, size));
        if (!reporting)
            return;
        for (const QString& line : complete) {
            if (!line.startsWith(key))
                continue;
            // A value that isn't a number, such as N/A, is skipped instead of being reported as 0.
            bool ok = false;
            const double us = QStringView(line).mid(key.size()).trimmed().toDouble(&ok);
            if (!ok || std::isnan(us))
                continue;
            // With a length of 20, out_time_us=5000000 is 5 seconds and reports 0.25; the clamp
            // holds times before zero or past the expected end within 0 to 1.
            progress(std::clamp(us / 1000000.0 / length, 0.0, 1.0));
        }
    };
    const auto onError = [&](const char* data, qsizetype size) { log.append(QByteArray(data, size)); };

    const ChildProcess::Result result = ChildProcess::run(ffmpeg->url, all, onProgress, onError, stop);
    // Tested before the exit status, so a run ended by the stop token counts as cancelled and not
    // as a failure.
    if (result.stopped)
        throw CancelledError();
    if (result.ok())
        return;
    if (!result.exited) {
        // Nobody here asked it to stop: a crash or the system's OOM killer.
        QString text = QStringLiteral("ffmpeg stopped unexpectedly (signal %1).").arg(result.signal);
        const QString tail = log.tail();
        if (!tail.isEmpty())
            text += QLatin1Char('\n') + tail;
        throw ToolError::failed(text);
    }
    throw ToolError::failed(log.tail());
}

} // namespace FFmpeg
