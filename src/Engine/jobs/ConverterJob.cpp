/*
 * Converts files to one output format, with the preset deciding container, codecs and whether a
 * height cap applies. batch reserves names and calls make, whose job runs command with whatever
 * the probe returned. One hardware choice feeds both the filter chain and the codec arguments,
 * which have to agree on where the frames live.
 */
#include "Engine/jobs/ConverterJob.h"

#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Filters.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"

#include <QFileInfo>

namespace ConverterJob {

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.presetID = store.stringValue(presetKey, s.presetID);
    s.maxHeight = int(store.intValue(maxHeightKey, s.maxHeight));
    s.quality = store.doubleValue(qualityKey, s.quality);
    s.hardware = ToolJob::hardwareSetting(store);
    s.encoders = EncoderCapabilities::current();
    return s;
}

// A remux copies the streams without decoding them, and ffmpeg can't filter a copied stream. With
// a cap of 720, "mp4-h264" gets a scale filter while "remux-mp4" ignores the cap.
bool scalesVideo(const OutputPreset& preset)
{
    return preset.kind == OutputPreset::Kind::video && preset.id != QLatin1String("remux-mp4");
}

QString title(const Settings& settings, const QString& input)
{
    return QStringLiteral("Convert ") + QFileInfo(input).fileName() + ToolJob::arrow + settings.preset().ext.toUpper();
}

FFmpegCommand command(const Settings& settings, const QString& input, const std::optional<ProbeResult>& probe,
                      const QString& output)
{
    const OutputPreset preset = settings.preset();
    // Sound alone into a video format is converted as it is (an MP4 holding only sound);
    // a picture alone into an audio format would leave ffmpeg nothing to write.
    if (probe && preset.kind == OutputPreset::Kind::audio && !probe->audioCodec)
        throw ToolError::message(QFileInfo(input).fileName() + QStringLiteral(" has no audio track."));
    FFmpegCommand c;
    c.arguments << FFmpeg::literalInputOptions(input) << QStringLiteral("-i") << input;
    c.hardware = preset.hardwareChoice(settings.encoders, settings.hardware);
    const QString scale = scalesVideo(preset) && settings.maxHeight > 0 ? Filters::maxHeightScale(settings.maxHeight)
                                                                        : QString();
    // An empty scale still goes through finish, because a hardware encoder may need its own step;
    // -vf is left out only when the result is empty.
    if (const QString chain = c.hardware.finish(scale); !chain.isEmpty())
        c.arguments << QStringLiteral("-vf") << chain;
    c.arguments << preset.codecArgs(c.hardware, settings.quality);
    c.arguments << output;
    if (probe)
        c.duration = probe->duration;
    return c;
}

JobPtr make(const Settings& settings, const QString& input, const QString& output)
{
    // Probing is optional here, so command can get no result at all; it then skips the sound check
    // and leaves any problem for ffmpeg to report.
    return ToolJob::make(title(settings, input), output, {input}, ToolJob::Probing::optional,
                         [settings, input, output](const std::optional<ProbeResult>& probe) {
                             return command(settings, input, probe, output);
                         });
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs)
{
    // The lambda borrows settings only for the length of this call, while make copies them into
    // the job that outlives it.
    return ToolJob::perFile(inputs, QString(), settings.preset().ext,
                            [&settings](const QString& input, const QString& output) { return make(settings, input, output); });
}

} // namespace ConverterJob
