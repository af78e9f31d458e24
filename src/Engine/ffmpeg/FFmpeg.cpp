/*
 * Runs ffmpeg as a child process and turns its outcome into a plain return or an exception.
 * Arguments are first rewritten so that inputs are limited to local files and an image output name
 * is taken literally. While the process runs, its standard output is read for progress and its
 * error output is collected in a log. After a failure, that log is searched for the line that best
 * explains it, which then leads the error text.
 */
#include "Engine/ffmpeg/FFmpeg.h"

#include "Engine/process/ChildProcess.h"
#include "Engine/process/LineReader.h"
#include "Engine/process/LogBuffer.h"
#include "Engine/core/ToolError.h"
#include "Engine/process/Tools.h"

#include <algorithm>
#include <cmath>

namespace FFmpeg {

// With "-progress pipe:1" ffmpeg writes key=value lines to standard output, which run() parses;
// "-nostats" keeps the periodic status line out of the error log.
QStringList fixedPrefix()
{
    // "-y": a job's output is always a fresh hidden partial file of its own (never the
    // user's file), which ffmpeg must be allowed to open.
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
    // A caller that already passes "-update" has decided for itself, so the option isn't added
    // twice.
    if (arguments.isEmpty() || arguments.contains(QStringLiteral("-update")))
        return arguments;
    const QString& output = arguments.last();
    if (!output.contains(QLatin1Char('%')) || !isImageFileName(output))
        return arguments;
    QStringList out = arguments;
    // The value goes in first, just before the output; the list is then one longer, so size - 2 is
    // the value's own index and "-update" lands ahead of it. For example, "-i a.mp4 x%d.png"
    // becomes "-i a.mp4 -update 1 x%d.png".
    out.insert(out.size() - 1, QStringLiteral("1"));
    out.insert(out.size() - 2, QStringLiteral("-update"));
    return out;
}
} // namespace

QString causeLine(const QByteArray& log)
{
    // What the system said went wrong names the cause best; then ffmpeg's own error lines.
    static const QStringList systemErrors = {
        QStringLiteral("No space left on device"), QStringLiteral("Read-only file system"),
        QStringLiteral("Permission denied"), QStringLiteral("Disk quota exceeded"), QStringLiteral("File too large"),
        QStringLiteral("Input/output error"), QStringLiteral("No such file or directory"),
        QStringLiteral("Cannot allocate memory"), QStringLiteral("Invalid data found when processing input")};
    // Must be lower case, since they're compared with a lowered copy of each line.
    static const QStringList errorWords = {
        QStringLiteral("error"), QStringLiteral("invalid"), QStringLiteral("failed"), QStringLiteral("could not"),
        QStringLiteral("cannot"), QStringLiteral("unable"), QStringLiteral("not found"), QStringLiteral("no such"),
        QStringLiteral("not supported"), QStringLiteral("unsupported")};
    const QStringList lines = QString::fromUtf8(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The whole log is searched for system errors before any general error word counts, so a late
    // "No space left on device" wins over an earlier "Error while encoding". This pass is
    // case-sensitive.
    for (const QString& line : lines)
        for (const QString& text : systemErrors)
            if (line.contains(text))
                return line.trimmed();
    for (const QString& line : lines) {
        const QString lower = line.trimmed().toLower();
        // The closing summary says nothing of why.
        if (lower == QLatin1String("conversion failed!"))
            continue;
        for (const QString& word : errorWords)
            if (lower.contains(word))
                return line.trimmed();
    }
    return {};
}

// These are input options, so they belong before the "-i" of the path they're for.
QStringList literalInputOptions(const QString& path)
{
    if (path.contains(QLatin1Char('%')) && isImageFileName(path))
        return {QStringLiteral("-pattern_type"), QStringLiteral("none")};
    return {};
}

// Puts "-protocol_whitelist file" before each "-i" whose own options don't already hold a
// whitelist. For example, "-ss 5 -i a -i b" gains one pair after "5" and another after "a",
// because ffmpeg applies input options only to the next input.
QStringList localInputsOnly(const QStringList& arguments)
{
    static const QString input = QStringLiteral("-i");
    static const QString whitelist = QStringLiteral("-protocol_whitelist");
    QStringList out;
    out.reserve(arguments.size() + 8);
    qsizetype optionsStart = 0; // where the current input's own options begin
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == input && i + 1 < arguments.size()) {
            if (!arguments.mid(optionsStart, i - optionsStart).contains(whitelist))
                out << whitelist << QStringLiteral("file");
            out << input << arguments[i + 1];
            // Steps over the path as well, so a file name is never examined as an option, and the
            // next input's options start after it.
            ++i;
            optionsStart = i + 1;
            continue;
        }
        out << arguments[i];
    }
    return out;
}

// Throws CancelledError when stopped and ToolError for a missing or failing ffmpeg. Without a
// positive, finite duration there's nothing to measure against, so progress is never called.
void run(const QStringList& arguments, std::optional<double> duration, const std::function<void(double)>& progress,
         std::stop_token stop)
{
    const auto ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        throw ToolError::missing(QStringLiteral("ffmpeg"));
    if (stop.stop_requested())
        throw CancelledError();

    const QStringList all = fixedPrefix() + literalImageOutput(localInputsOnly(arguments));
    const bool reporting = duration && *duration > 0 && std::isfinite(*duration) && progress;
    const double length = reporting ? *duration : 0;

    LineReader lines;
    LogBuffer log;
    static const QString key = QStringLiteral("out_time_us=");
    const auto onProgress = [&](const char* data, qsizetype size) {
        if (size <= 0)
            return;
        // A chunk can end in the middle of a line, so only the lines completed so far are parsed.
        const QStringList complete = lines.feed(QByteArray(data, size));
        if (!reporting)
            return;
        for (const QString& line : complete) {
            if (!line.startsWith(key))
                continue;
            bool ok = false;
            // Microseconds of output written: 2500000 against a length of 10 seconds reports 0.25.
            // A value that isn't a number, such as "N/A", is skipped.
            const double us = QStringView(line).mid(key.size()).trimmed().toDouble(&ok);
            if (!ok || std::isnan(us))
                continue;
            progress(std::clamp(us / 1000000.0 / length, 0.0, 1.0));
        }
    };
    const auto onError = [&](const char* data, qsizetype size) { log.append(QByteArray(data, size)); };

    const ChildProcess::Result result = ChildProcess::run(ffmpeg->url, all, onProgress, onError, stop);
    // Tested before the exit status, so a stopped run counts as cancelled however the process
    // ended.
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
    const QString tail = log.tail();
    const QString cause = causeLine(log.data());
    // Avoids showing the cause twice when the tail already opens with it. With no cause found the
    // tail stands alone, and if that's empty too, ToolError supplies its own fallback text.
    if (cause.isEmpty() || tail.startsWith(cause))
        throw ToolError::failed(tail);
    throw ToolError::failed(cause + QLatin1Char('\n') + tail);
}

} // namespace FFmpeg
