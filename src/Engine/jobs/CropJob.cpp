/*
 * Reshapes videos to an aspect ratio by cropping or by fitting them into it. The job probes its
 * input when it runs, plan turns the displayed size into a CropPlan, and command makes that into a
 * filter and encoder arguments. The filter comes in two forms, a simple chain or a labelled graph,
 * and hardware upload and stream mapping differ between them.
 */
#include "Engine/jobs/CropJob.h"

#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Probe.h"

#include <QFileInfo>

namespace CropJob {

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    // The raw-value parsers get the default as a fallback, so a missing or unknown stored text
    // leaves the default shape and method.
    s.aspect = aspectPresetFromRawValue(store.stringValue(aspectKey), s.aspect);
    s.method = fitMethodFromRawValue(store.stringValue(methodKey), s.method);
    s.whiteBars = store.boolValue(whiteBarsKey, s.whiteBars);
    // Only what the pickers offer: a stored value they can't show would make a job the
    // screen doesn't describe (ProRes in an .mp4, a size the line doesn't state).
    if (const int side = int(store.intValue(sizeKey, s.shortSide)); shortSides.contains(side))
        s.shortSide = side;
    if (const QString id = store.stringValue(formatKey, s.formatID); formatIDs.contains(id))
        s.formatID = id;
    s.hardware = ToolJob::hardwareSetting(store);
    s.encoders = EncoderCapabilities::current();
    return s;
}

// Replaces the colon, which Windows doesn't allow in file names: "9:16" becomes "9x16".
QString suffix(const Settings& settings)
{
    if (settings.aspect == AspectPreset::free)
        return QStringLiteral("cropped");
    return rawValue(settings.aspect).replace(QLatin1Char(':'), QLatin1Char('x'));
}

QString title(const Settings& settings, const QString& input)
{
    const QString verb = settings.method == FitMethod::crop ? QStringLiteral("Crop ") : QStringLiteral("Reshape ");
    return verb + QFileInfo(input).fileName() + QStringLiteral(" to ") + rawValue(settings.aspect);
}

// A hand-placed rectangle counts only when cropping; the fit methods use the whole picture, so it
// is dropped for them.
std::optional<CropPlan> plan(const Settings& settings, QSize displayed, std::optional<QRectF> handRect)
{
    return CropMath::plan(displayed.width(), displayed.height(), settings.method, ratio(settings.aspect),
                          settings.method == FitMethod::crop ? handRect : std::nullopt, settings.shortSide);
}

FFmpegCommand command(const Settings& settings, std::optional<QRectF> handRect, const QString& input,
                      const ProbeResult& probe, const QString& output)
{
    const std::optional<QSize> displayed = probe.displayedSize();
    // Runs before the plan so that a picture too small to crop gets its own message. A file
    // without video skips it and ends at "has no video to crop" below.
    if (probe.videoCodec)
        Probe::requirePictureSize(probe, input, QStringLiteral("crop"));
    const std::optional<CropPlan> p = probe.videoCodec && displayed ? plan(settings, *displayed, handRect) : std::nullopt;
    if (!p)
        throw ToolError::message(QFileInfo(input).fileName() + QStringLiteral(" has no video to crop."));
    const OutputPreset preset = settings.preset();
    CropMath::Filter filter = CropMath::filter(*p, settings.method, settings.barColor());
    FFmpegCommand c;
    c.hardware = preset.hardwareChoice(settings.encoders, settings.hardware);
    // A labelled graph ends in "[v]", and nothing may follow that label, so finish can't simply be
    // applied to it as it is to a plain chain.
    const bool labelled = filter.option == QLatin1String("-filter_complex");
    if (!labelled) {
        filter.graph = c.hardware.finish(filter.graph);
    } else if (c.hardware.isVaapi()) {
        // The upload is the last step before the mapped label.
        filter.graph.insert(filter.graph.size() - int(qstrlen("[v]")), QLatin1Char(',') + c.hardware.uploadFilter());
    }
    c.arguments << FFmpeg::literalInputOptions(input) << QStringLiteral("-i") << input << filter.option << filter.graph;
    // Mapping the labelled picture turns off ffmpeg's automatic stream choice, so the sound has to
    // be mapped too. The question mark lets a silent file through.
    if (labelled)
        c.arguments << QStringLiteral("-map") << QStringLiteral("[v]") << QStringLiteral("-map") << QStringLiteral("0:a?");
    c.arguments << preset.codecArgs(c.hardware, quality) << output;
    c.duration = probe.duration;
    return c;
}

JobPtr make(const Settings& settings, std::optional<QRectF> handRect, const QString& input, const QString& output)
{
    // ToolJob's own probing is off because the job calls Probe::run itself, which lets it put the
    // file's name into the error. The captures are copies, as the job outlives this call.
    return ToolJob::make(title(settings, input), output, {input}, ToolJob::Probing::none,
                         [=](const std::optional<ProbeResult>&) {
                             const QFileInfo info(input);
                             ProbeResult probe;
                             try {
                                 probe = Probe::run(input);
                             } catch (const ToolError& error) {
                                 // Only plain messages are reworded; errors of other kinds go on
                                 // unchanged, so callers can still tell them apart.
                                 if (error.kind() != ToolError::Kind::message)
                                     throw;
                                 // ffprobe's own sentence doesn't say which file it couldn't read.
                                 if (info.isFile() && info.size() == 0)
                                     throw ToolError::message(info.fileName() + QStringLiteral(" is empty."));
                                 throw ToolError::message(info.fileName() + QStringLiteral(": ") + error.errorDescription());
                             }
                             return command(settings, handRect, input, probe, output);
                         });
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs, std::optional<QRectF> handRect)
{
    // Returns before perFile is called, so a fit method with the free shape, which has no ratio to
    // fit into, reserves no output names.
    if (!settings.isValid())
        return {};
    // A rectangle drawn on one picture means nothing for others, so with two or more inputs it is
    // dropped for the whole batch.
    const std::optional<QRectF> rect = inputs.size() == 1 ? handRect : std::nullopt;
    return ToolJob::perFile(inputs, suffix(settings), extension, [&](const QString& input, const QString& output) {
        return make(settings, rect, input, output);
    });
}

} // namespace CropJob
