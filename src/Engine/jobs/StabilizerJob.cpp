/*
 * Turns queued files into stabilizing jobs that run in two stages. batch fixes the names and calls
 * make for each input; the work itself waits in the function that make hands over. When that runs,
 * the measured motion becomes a filter graph tied to a scratch command file, and command wraps the
 * graph in ffmpeg arguments. The order is fixed, since the graph can't be built before the motion
 * is known.
 */
#include "Engine/jobs/StabilizerJob.h"

#include "Engine/ffmpeg/Probe.h"

#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/OutputPreset.h"

#include <QFileInfo>

namespace StabilizerJob {

Stabilizer::Settings settingsFor(Strength strength)
{
    switch (strength) {
    case Strength::light:
        return {0.4, 0.05};
    case Strength::medium:
        return {0.8, 0.08};
    case Strength::strong:
        return {1.2, 0.11};
    }
    // Reached only by a value outside the enum; gives Stabilizer's own default settings.
    return {};
}

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.strength = fromRawValue(strengthTitles, store.stringValue(strengthKey), s.strength);
    s.zoom = store.boolValue(zoomKey, s.zoom);
    s.output = fromRawValue(outputTitles, store.stringValue(outputKey), s.output);
    s.hardware = ToolJob::hardwareSetting(store);
    s.encoders = EncoderCapabilities::current();
    return s;
}

QString title(const QString& input)
{
    return QStringLiteral("Stabilize ") + QFileInfo(input).fileName();
}

QString suffix(Output output)
{
    return output == Output::comparison ? QStringLiteral("stabilized-compare") : QStringLiteral("stabilized");
}

int halfWidth(const ProbeResult& probe)
{
    const auto size = probe.displayedSize();
    if (!size)
        return 960;
    // Dividing by 4 before doubling keeps the result even: 1078 gives 269, then 538, where plain
    // halving gives an odd 539. Widths under 4 come out as 0 and are raised to 2.
    return std::max(2, size->width() / 4 * 2);
}

FFmpegCommand command(const Settings& settings, const QString& input, const QString& graph, const ProbeResult& probe,
                      const QString& output)
{
    const OutputPreset preset = OutputPreset::byID(QStringLiteral("mp4-h264"));
    FFmpegCommand c;
    c.hardware = preset.hardwareChoice(settings.encoders, settings.hardware);
    c.arguments << FFmpeg::literalInputOptions(input) << QStringLiteral("-i") << input;
    if (settings.output == Output::comparison) {
        const QString n = QString::number(halfWidth(probe));
        // Scaling and stacking work on frames in ordinary memory, so the VAAPI upload has to come
        // last, after hstack.
        const QString upload = c.hardware.isVaapi() ? QLatin1Char(',') + c.hardware.uploadFilter() : QString();
        // Both halves get the same width and square pixels, and -2 derives an even height. hstack
        // needs equal heights. Explicit maps turn off ffmpeg's own stream choice, so the sound is
        // mapped too; the "?" lets silent files through.
        c.arguments << QStringLiteral("-filter_complex")
                    << QStringLiteral("[0:v]split[a][b];[b]") + graph + QStringLiteral(",scale=") + n
                + QStringLiteral(":-2,setsar=1[s];[a]scale=") + n + QStringLiteral(":-2,setsar=1[o];[o][s]hstack") + upload
                + QStringLiteral("[v]")
                    << QStringLiteral("-map") << QStringLiteral("[v]") << QStringLiteral("-map") << QStringLiteral("0:a?");
    } else {
        c.arguments << QStringLiteral("-vf") << c.hardware.finish(graph);
    }
    c.arguments << preset.codecArgs(c.hardware, quality);
    c.arguments << output;
    c.duration = probe.duration;
    return c;
}

JobPtr make(const Settings& settings, const QString& input, const QString& output)
{
    return ToolJob::makeAnalysing(
        title(input), output, {input}, analysisShare, [settings, input, output](ToolJob::AnalysisContext& context) {
            Probe::requirePictureSize(context.probe, input, QStringLiteral("stabilize"));
            const Stabilizer::Motion motion = Stabilizer::measure(input, context.probe, context.progress, context.stop);
            // Stops a job cancelled during measuring before its motion is used or a scratch file
            // is asked for.
            context.throwIfCancelled();
            const QString commands = context.scratchFile(QStringLiteral("txt"));
            const QString graph = Stabilizer::filter(motion, settingsFor(settings.strength), settings.zoom, commands);
            return command(settings, input, graph, context.probe, output);
        });
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs)
{
    // The lambda may hold settings by reference because it is used only while the list is being
    // built; make copies them into each job.
    return ToolJob::perFile(
        inputs, suffix(settings.output), QStringLiteral("mp4"),
        [&settings](const QString& input, const QString& output) { return make(settings, input, output); });
}

} // namespace StabilizerJob
