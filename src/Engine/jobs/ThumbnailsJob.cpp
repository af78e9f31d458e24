/*
 * Builds ffmpeg commands that write one image: a tiled sheet sampled across the whole length, or a
 * single frame at a chosen time. makeSheets and makeFrame reserve the output name at once but
 * leave the command to a function that runs when the probe result is there. A sheet can't do
 * without the probe's duration, as the spacing comes from it, while a frame can be tried with no
 * probe at all. Both commands carry a check that an image was really written.
 */
#include "Engine/jobs/ThumbnailsJob.h"

#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/core/AppSettings.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/TimeCode.h"
#include "Engine/core/ToolError.h"

#include <QFileInfo>
#include <cmath>

namespace ThumbnailModes {

QString title(ThumbnailMode mode)
{
    return mode == ThumbnailMode::frame ? QStringLiteral("Single frame") : QStringLiteral("Contact sheet");
}

std::optional<ThumbnailMode> fromTitle(const QString& title)
{
    // These strings must stay equal to those in title(), since the mode is stored by its title; a
    // changed one would no longer match settings already saved.
    if (title == QLatin1String("Contact sheet"))
        return ThumbnailMode::sheet;
    if (title == QLatin1String("Single frame"))
        return ThumbnailMode::frame;
    return std::nullopt;
}

} // namespace ThumbnailModes

ThumbnailSettings ThumbnailSettings::read(const SettingsStore& settings)
{
    ThumbnailSettings s;
    // A missing or unknown title leaves the default, a contact sheet.
    s.mode = ThumbnailModes::fromTitle(settings.stringValue(ThumbnailsJob::modeKey)).value_or(s.mode);
    // The bounds of 1 to 100 are wider than the ranges noted beside the fields, so code using
    // columns and rows can't count on the narrower ones.
    s.columns = ToolJob::storedInt(settings, ThumbnailsJob::columnsKey, s.columns, 1, 100);
    s.rows = ToolJob::storedInt(settings, ThumbnailsJob::rowsKey, s.rows, 1, 100);
    s.tileWidth = ToolJob::storedInt(settings, ThumbnailsJob::tileWidthKey, s.tileWidth, 2, ToolJob::largestSide);
    return s;
}

namespace ThumbnailsJob {

namespace {

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// ffmpeg's image writer reads %d-style patterns in the output name; -update writes
// the one image to exactly the name given.
const QStringList literalImageName{"-update", "1"};

// ffmpeg can exit 0 having written nothing (e.g. no frame at the time asked).
std::function<void(const QString&)> expectImage(const QString& failure)
{
    // The message is copied into the returned function, which outlives this call as the command's
    // verify step.
    return [failure](const QString& written) {
        const QFileInfo info(written);
        if (info.exists() && info.size() > 0)
            return;
        throw ToolError::message(failure);
    };
}

// A sound file has no frames to take; say so rather than pass on ffmpeg's
// "Output file #0 does not contain any stream".
void requireVideo(const QString& source, const std::optional<ProbeResult>& probe)
{
    // Without a probe nothing is known about the streams, so the source passes and ffmpeg gets to
    // try it.
    if (probe && !probe->videoCodec)
        throw ToolError::message(fileName(source) + QStringLiteral(" has no video."));
}

double frameInterval(const std::optional<ProbeResult>& probe)
{
    // An unknown rate counts as 30 frames per second, about 0.033 s a frame; 25 gives 0.04 s.
    const std::optional<double> fps = probe ? Probe::framesPerSecond(probe->frameRate) : std::nullopt;
    return 1.0 / fps.value_or(30);
}

} // namespace

double interval(double duration, int columns, int rows)
{
    // 100 seconds on a 4 by 4 sheet gives 100 / 16 = 6.25. Raising both counts to at least 1 rules
    // out a division by zero.
    return duration / double(std::max(columns, 1) * std::max(rows, 1));
}

QString sheetGraph(double interval, int tileWidth, int columns, int rows)
{
    // fps lets one frame through per interval and tile gathers columns times rows of them into one
    // picture, leaving cells black if the frames run out. The arg calls bind only to the middle
    // literal, not to the whole sum. QString::number writes a decimal point whatever the locale,
    // as ffmpeg's syntax needs.
    return QStringLiteral("fps=1/") + QString::number(interval, 'f', 3) + QStringLiteral(",scale=%1:-2,tile=%2x%3")
                                                                                 .arg(tileWidth)
                                                                                 .arg(columns)
                                                                                 .arg(rows)
        + QStringLiteral(":padding=6:margin=6:color=black");
}

QString sheetTitle(const QString& source)
{
    return QStringLiteral("Contact sheet from ") + fileName(source);
}

QString frameTitle(const QString& source, double at)
{
    return QStringLiteral("Frame at ") + TimeCode::format(at) + QStringLiteral(" from ") + fileName(source);
}

FFmpegCommand sheetCommand(const ThumbnailSettings& settings, const QString& source, const QString& output,
                           const std::optional<ProbeResult>& probe)
{
    const std::optional<double> duration = probe ? probe->duration : std::nullopt;
    // Writing !(x > 0) rejects NaN along with zero and negatives; isfinite then rejects infinity.
    // This comes before the video check, so a file lacking both a length and a picture reports the
    // length.
    if (!duration || !(*duration > 0) || !std::isfinite(*duration))
        throw ToolError::message(QStringLiteral("Couldn't read the duration of ") + fileName(source) + ".");
    requireVideo(source, probe);
    const QString graph =
        sheetGraph(interval(*duration, settings.columns, settings.rows), settings.tileWidth, settings.columns, settings.rows);
    // The graph can yield more than one sheet if rounding gives a frame too many; -frames:v 1
    // keeps the first.
    FFmpegCommand cmd{FFmpeg::literalInputOptions(source) + QStringList{"-i", source, "-vf", graph, "-frames:v", "1", "-q:v", "3"} + literalImageName
                          + QStringList{output},
                      *duration};
    cmd.verify = expectImage(QStringLiteral("Couldn't make a contact sheet of ") + fileName(source) + ".");
    return cmd;
}

double frameTime(double at, const std::optional<ProbeResult>& probe)
{
    // NaN, infinity and negative times all become 0, so an infinite time means the first frame,
    // not the last.
    double t = std::isfinite(at) && at > 0 ? at : 0.0;
    if (probe && probe->duration && *probe->duration > 0) {
        // Input seeking past the last frame yields no frame at all; half a frame more
        // keeps the last one's start inside after rounding to milliseconds.
        const double last = std::max(*probe->duration - 1.5 * frameInterval(probe), 0.0);
        // With 10 s at 25 frames per second the limit is 10 - 1.5 * 0.04 = 9.94, just before the
        // last frame's start at 9.96; asking for 12 therefore gives that last frame. A clip
        // shorter than a frame and a half gives 0.
        t = std::min(t, last);
    }
    return t;
}

FFmpegCommand frameCommand(const QString& source, double at, const QString& output,
                           const std::optional<ProbeResult>& probe)
{
    requireVideo(source, probe);
    const double t = frameTime(at, probe);
    // With -ss before -i ffmpeg seeks in the input instead of decoding everything up to the time.
    FFmpegCommand cmd{QStringList{"-ss", QString::number(t, 'f', 3)} + FFmpeg::literalInputOptions(source)
                          + QStringList{"-i", source, "-frames:v", "1"} + literalImageName
                          + QStringList{output},
                      std::nullopt};
    // Names the time really tried, which can be earlier than the one in the job's title.
    cmd.verify = expectImage(QStringLiteral("Couldn't find a frame at ") + TimeCode::format(t)
                                         + QStringLiteral(" in ") + fileName(source) + ".");
    return cmd;
}

// Doesn't look at settings.mode; choosing between sheets and a frame is up to the caller.
QList<JobPtr> makeSheets(const ThumbnailSettings& settings, const QStringList& sources)
{
    QList<JobPtr> jobs;
    for (const QString& source : sources) {
        const QString output = AppSettings::outputURL(source, "sheet", "jpg");
        // Whatever keeps the probe from a length, the sheet says only that it has none.
        jobs << ToolJob::make(sheetTitle(source), output, {source}, ToolJob::Probing::lenient,
                              [=](const std::optional<ProbeResult>& probe) {
                                  return sheetCommand(settings, source, output, probe);
                              });
    }
    return jobs;
}

JobPtr makeFrame(const QString& source, double at)
{
    if (source.isEmpty())
        return nullptr;
    const QString output = AppSettings::outputURL(source, "frame", "png");
    // The lambda copies its values because it runs after this function has returned. If it gets no
    // probe, frameCommand skips both the video check and the limit at the end of the file.
    return ToolJob::make(frameTitle(source, at), output, {source}, ToolJob::Probing::optional,
                         [=](const std::optional<ProbeResult>& probe) { return frameCommand(source, at, output, probe); });
}

} // namespace ThumbnailsJob
