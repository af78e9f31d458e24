#include "Engine/ffmpeg/FFmpeg.h"

#include "Engine/process/ChildProcess.h"
#include "Engine/process/LineReader.h"
#include "Engine/process/LogBuffer.h"
#include "Engine/core/ToolError.h"
#include "Engine/process/Tools.h"

#include <algorithm>
#include <cmath>

namespace FFmpeg {

QStringList fixedPrefix()
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
            QStringLiteral("-nostats"), QStringLiteral("-progress"), QStringLiteral("pipe:1")};
}

namespace {
// Extensions ffmpeg's image-sequence reader and writer take by name.
bool isImageFileName(const QString& path)
{
    static const QStringList imageExtensions = {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("tga"), QStringLiteral("ppm"),
        QStringLiteral("pgm"), QStringLiteral("pbm"), QStringLiteral("pam"), QStringLiteral("jp2"),
        QStringLiteral("jxl"), QStringLiteral("dpx"), QStringLiteral("exr"), QStringLiteral("sgi"),
        QStringLiteral("avif"), QStringLiteral("qoi"), QStringLiteral("webp")};
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && imageExtensions.contains(path.mid(dot + 1).toLower());
}

// An image output whose name holds '%' would be taken as a numbered-sequence pattern and
// written under another name, possibly over an existing file: ask for that one file.
QStringList literalImageOutput(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.contains(QStringLiteral("-update")))
        return arguments;
    const QString& output = arguments.last();
    if (!output.contains(QLatin1Char('%')) || !isImageFileName(output))
        return arguments;
    QStringList out = arguments;
    out.insert(out.size() - 1, QStringLiteral("1"));
    out.insert(out.size() - 2, QStringLiteral("-update"));
    return out;
}
} // namespace

QStringList literalInputOptions(const QString& path)
{
    if (path.contains(QLatin1Char('%')) && isImageFileName(path))
        return {QStringLiteral("-pattern_type"), QStringLiteral("none")};
    return {};
}

void run(const QStringList& arguments, std::optional<double> duration, const std::function<void(double)>& progress,
         std::stop_token stop)
{
    const auto ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        throw ToolError::missing(QStringLiteral("ffmpeg"));
    if (stop.stop_requested())
        throw CancelledError();

    const QStringList all = fixedPrefix() + literalImageOutput(arguments);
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
            bool ok = false;
            const double us = QStringView(line).mid(key.size()).trimmed().toDouble(&ok);
            if (!ok || std::isnan(us))
                continue;
            progress(std::clamp(us / 1000000.0 / length, 0.0, 1.0));
        }
    };
    const auto onError = [&](const char* data, qsizetype size) { log.append(QByteArray(data, size)); };

    const ChildProcess::Result result = ChildProcess::run(ffmpeg->url, all, onProgress, onError, stop);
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
