/*
 * Turns files into audio-only ffmpeg jobs: batch gives an input its output name through
 * ToolJob::perFile, make wraps it in a job, and command builds the arguments once the probe result
 * is there. Settings are copied into the job, so later changes in the store don't reach one
 * already made.
 */
#include "Engine/jobs/AudioExtractorJob.h"

#include "Engine/ffmpeg/AudioFilters.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"

#include <QFileInfo>

namespace AudioExtractorJob {

// The struct's own defaults serve as the fallbacks, so a key that was never stored leaves mp4
// without normalisation.
Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.presetID = store.stringValue(presetKey, s.presetID);
    s.normalize = store.boolValue(normalizeKey, s.normalize);
    return s;
}

QString title(const QString& input)
{
    return QStringLiteral("Extract audio from ") + QFileInfo(input).fileName();
}

FFmpegCommand command(const Settings& settings, const QString& input, const ProbeResult& probe, const QString& output)
{
    if (!probe.audioCodec)
        throw ToolError::message(QFileInfo(input).fileName() + QStringLiteral(" has no audio track."));
    FFmpegCommand c;
    // The explicit map takes the first audio stream and nothing else; without it ffmpeg would
    // choose streams itself and could add cover art or video.
    c.arguments << FFmpeg::literalInputOptions(input) << QStringLiteral("-i") << input << QStringLiteral("-map") << QStringLiteral("0:a:0");
    if (settings.normalize)
        c.arguments << QStringLiteral("-af") << AudioFilters::loudnessNormalization();
    // Never hardware, and a fixed quality: the Converter's settings don't apply here.
    c.arguments << settings.preset().codecArgs(0.65);
    c.arguments << output;
    c.duration = probe.duration;
    return c;
}

JobPtr make(const Settings& settings, const QString& input, const QString& output)
{
    return ToolJob::make(title(input), output, {input}, ToolJob::Probing::required,
                         [settings, input, output](const std::optional<ProbeResult>& probe) {
                             return command(settings, input, probe.value_or(ProbeResult{}), output);
                         });
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs)
{
    return ToolJob::perFile(inputs, QStringLiteral("audio"), settings.preset().ext,
                            [&settings](const QString& input, const QString& output) { return make(settings, input, output); });
}

} // namespace AudioExtractorJob
