/*
 * Builds jobs that crop a video to another shape while the crop follows the people in it. Each job
 * made by make() first tracks its targets, then turns them into a smooth camera path and that path
 * into timed crop commands, saved in a scratch file. geometry() ties the steps together: its box
 * fractions shape the path, and its pixel sizes serve both the commands and the filter graph, so
 * all of them must come from the same Geometry. command() then describes the encode that reads the
 * scratch file.
 */
#include "Engine/jobs/ReframeJob.h"

#include "Engine/analysis/CropMath.h"
#include "Engine/core/ScratchFolder.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Filters.h"
#include "Engine/ffmpeg/Probe.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace ReframeJob {

Reframer::Motion cameraMotion(Motion motion)
{
    // With no default case, compilers can warn when a new Motion lacks its numbers. The return
    // below is reached only by a value outside the enum.
    switch (motion) {
    case Motion::responsive: return {0.08, 0.25, 0.9};
    case Motion::balanced: return {0.18, 0.5, 0.5};
    case Motion::smooth: return {0.28, 1.0, 0.3};
    }
    return {};
}

const QList<AspectPreset>& offeredShapes()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const QList<AspectPreset> shapes {AspectPreset::vertical, AspectPreset::square, AspectPreset::portrait,
                                             AspectPreset::wide};
    return shapes;
}

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.shape = aspectPresetFromRawValue(store.stringValue(shapeKey), s.shape);
    s.motion = fromRawValue(motionRawValues, store.stringValue(motionKey), s.motion);
    s.includeBodies = store.boolValue(bodiesKey, s.includeBodies);
    // The lower bound is 0, not 1, because 0 is a real choice: geometry() then keeps the crop's
    // own size.
    s.shortSide = ToolJob::storedInt(store, sizeKey, s.shortSide, 0, ToolJob::largestSide);
    s.formatID = store.stringValue(formatKey, s.formatID);
    s.hardware = ToolJob::hardwareSetting(store);
    s.encoders = EncoderCapabilities::current();
    return s;
}

// Width and height must be at least 1, as both are divided by; make() checks this first. Example:
// a 1080x1080 box in a 1920x1080 picture with a 720x720 output gives a box width of 1080 / 1920 =
// 0.5625 and a scaled width of 2 * lround(1920 * 720 / 1080 * 0.5) = 1280.
Geometry geometry(double ratio, int width, int height, int shortSide)
{
    Geometry g;
    const CropBox box = CropMath::pixels(CropMath::centered(ratio, width, height), width, height);
    // The fractions come from the box in whole pixels, not from the ideal ratio, so the path is
    // worked out for the box really cut.
    g.boxWidth = double(box.width) / width;
    g.boxHeight = double(box.height) / height;
    if (shortSide < 1) {
        g.outputWidth = box.width;
        g.outputHeight = box.height;
    } else {
        const QSize out = CropMath::scaled(ratio, shortSide);
        g.outputWidth = out.width();
        g.outputHeight = out.height();
    }
    // Halves away from zero; both even.
    g.scaledWidth = std::max(g.outputWidth, 2 * int(std::lround(double(width) * g.outputWidth / box.width * 0.5)));
    // In the same example, the height becomes 2 * lround(360) = 720. The max keeps rounding from
    // making the picture smaller than the crop taken from it.
    g.scaledHeight = std::max(g.outputHeight, 2 * int(std::lround(double(height) * g.outputHeight / box.height * 0.5)));
    return g;
}

QString graph(const Geometry& g, const Reframer::Commands& commands, const QString& commandFile)
{
    QString graph;
    // An empty text means the crop stays where it starts, so the file isn't read at all. The path
    // is joined here, outside the arg() chain below, where a "%1" in a folder name would be
    // replaced.
    if (!commands.text.isEmpty())
        graph = QStringLiteral("sendcmd=f=") + Filters::escapeFilterValue(commandFile) + QLatin1Char(',');
    // The scale comes first, so the crop's size and position count pixels of the scaled picture.
    // The name crop@rf lets sendcmd address this one filter. Width and height are rounded
    // separately, and setsar=1 keeps that from leaving pixels that aren't square.
    graph += QStringLiteral("scale=%1:%2,crop@rf=%3:%4:%5:%6:exact=1,setsar=1")
                 .arg(g.scaledWidth)
                 .arg(g.scaledHeight)
                 .arg(g.outputWidth)
                 .arg(g.outputHeight)
                 .arg(commands.startX)
                 .arg(commands.startY);
    return graph;
}

QString suffix(AspectPreset shape)
{
    // A colon isn't allowed in Windows file names, so "9:16" becomes "9x16".
    return QStringLiteral("reframed-") + rawValue(shape).replace(QLatin1Char(':'), QLatin1Char('x'));
}

QString title(AspectPreset shape, const QString& input)
{
    return QStringLiteral("Reframe ") + QFileInfo(input).fileName() + QStringLiteral(" to ") + rawValue(shape);
}

FFmpegCommand command(const Settings& settings, const QString& input, const ProbeResult& probe,
                      const Geometry& geometry, const Reframer::Commands& commands, const QString& commandFile,
                      const QString& output)
{
    const OutputPreset preset = settings.preset();
    FFmpegCommand c;
    c.hardware = preset.hardwareChoice(settings.encoders, settings.hardware);
    c.arguments << FFmpeg::literalInputOptions(input) << QStringLiteral("-i") << input << QStringLiteral("-vf")
                << c.hardware.finish(graph(geometry, commands, commandFile));
    c.arguments << preset.codecArgs(c.hardware, quality);
    c.arguments << output;
    // Reframing leaves the timing alone, so the source's duration is also the output's.
    c.duration = probe.duration;
    return c;
}

namespace {
void writeCommandFile(const QString& path, const QString& text)
{
    ScratchFolder::write(path, text.toUtf8(), QStringLiteral("the crop path for Auto Reframe"));
}
} // namespace

JobPtr make(const Settings& settings, const QString& input, const QString& output)
{
    // The leading :: is needed because the new variable already hides the function of the same
    // name. The fallback covers a shape without a ratio passed straight to make(); batch() turns
    // such shapes away.
    const double ratio = ::ratio(settings.shape).value_or(9.0 / 16.0);
    return ToolJob::makeAnalysing(
        title(settings.shape, input), output, {input}, trackingShare,
        [settings, input, output, ratio](ToolJob::AnalysisContext& context) {
            const ProbeResult& probe = context.probe;
            const auto size = probe.displayedSize();
            // Written as !(x > 0) so that a NaN duration is refused too.
            if (!probe.videoCodec || !size || size->width() < 1 || size->height() < 1 || !probe.duration ||
                !(*probe.duration > 0))
                throw ToolError::message(QStringLiteral("Couldn't read the video in ") + QFileInfo(input).fileName() +
                                         QLatin1Char('.'));
            Probe::requirePictureSize(probe, input, QStringLiteral("reframe"));
            const int W = size->width(), H = size->height();
            const QList<Reframer::Target> targets =
                Reframer::track(input, W, H, *probe.duration, samplesPerSecond, settings.includeBodies,
                                context.progress, context.stop);
            // Tracking may have ended early on a stop request; this keeps its partial targets from
            // becoming a path.
            context.throwIfCancelled();
            const Geometry g = geometry(ratio, W, H, settings.shortSide);
            // The targets arrive at 5 samples per second and the path leaves at 30 positions per
            // second, so the crop glides between samples.
            const QList<Reframer::Point> centres = Reframer::path(targets, samplesPerSecond, *probe.duration, pathRate,
                                                                  cameraMotion(settings.motion), g.boxWidth, g.boxHeight);
            const Reframer::Commands commands =
                Reframer::commands(centres, pathRate, g.scaledWidth, g.scaledHeight, g.outputWidth, g.outputHeight);
            const QString commandFile = context.scratchFile(QStringLiteral("txt"));
            // The file must be complete before the encode starts, since ffmpeg opens it by name.
            // It is written even when the text is empty, and graph() then ignores it.
            writeCommandFile(commandFile, commands.text);
            return command(settings, input, probe, g, commands, commandFile, output);
        });
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs)
{
    // Checked before perFile(), so no output names are reserved for jobs that won't exist.
    if (!::ratio(settings.shape))
        return {};
    return ToolJob::perFile(inputs, suffix(settings.shape), QStringLiteral("mp4"),
                            [&settings](const QString& input, const QString& output) { return make(settings, input, output); });
}

} // namespace ReframeJob
