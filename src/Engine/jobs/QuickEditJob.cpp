/*
 * Builds the ffmpeg jobs that apply one set of simple edits to a list of files. batch() turns the
 * settings into a picture chain and a sound chain once, then make() wraps them in a job for each
 * input. When a job has its probe result, it calls command(), which settles what depends on the
 * file: whether there is sound to filter, whether muting leaves anything, and how long the result
 * lasts. Neutral settings add no filters of their own, so the chains may be empty.
 */
#include "Engine/jobs/QuickEditJob.h"

#include "Engine/ffmpeg/AudioFilters.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Filters.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"

#include <QFileInfo>
#include <cmath>

namespace QuickEditJob {

Settings Settings::read(const SettingsStore& store)
{
    // Each read passes the field's own default as the fallback, so the neutral values are stated
    // once, in the struct.
    Settings s;
    s.rotation = int(store.intValue(rotationKey, s.rotation));
    s.flipH = store.boolValue(flipHKey, s.flipH);
    s.flipV = store.boolValue(flipVKey, s.flipV);
    s.speed = store.doubleValue(speedKey, s.speed);
    s.mute = store.boolValue(muteKey, s.mute);
    s.volumeDB = store.doubleValue(volumeKey, s.volumeDB);
    s.maxHeight = int(store.intValue(maxHeightKey, s.maxHeight));
    s.hardware = ToolJob::hardwareSetting(store);
    s.encoders = EncoderCapabilities::current();
    return s;
}

bool Settings::hasChanges() const
{
    // Exact comparison is fine here: 1.0 and the other factors in speeds() have exact binary
    // values.
    return rotation != 0 || flipH || flipV || speed != 1.0 || mute || volumeDB != 0 || maxHeight != 0;
}

QList<double> speeds()
{
    return {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
}

QString Settings::videoFilter() const
{
    // The order matters. Flips act on the picture as already turned, and the height limit comes
    // after the turn: 1920x1080 turned by 90 is 1080x1920, so it is 1920 that gets measured
    // against maxHeight. A rotation other than 90, 180 or 270 adds nothing.
    QStringList parts;
    if (rotation == 90)
        parts << QStringLiteral("transpose=1");
    else if (rotation == 180)
        parts << QStringLiteral("hflip,vflip");
    else if (rotation == 270)
        parts << QStringLiteral("transpose=2");
    if (flipH)
        parts << QStringLiteral("hflip");
    if (flipV)
        parts << QStringLiteral("vflip");
    if (maxHeight > 0)
        parts << Filters::maxHeightScale(maxHeight);
    // Dividing the timestamps shortens the picture: at speed 2.0 a frame due at 10 s is shown at 5
    // s. audioFilter() has to apply the same factor, or sound and picture drift apart.
    if (speed != 1.0)
        parts << QStringLiteral("setpts=PTS/") + QString::number(speed, 'f', 3);
    return parts.join(QLatin1Char(','));
}

QString Settings::audioFilter() const
{
    QStringList parts;
    if (speed != 1.0)
        parts << Filters::atempo(speed);
    // An empty volume filter is skipped, since joining it would leave a stray comma in the chain.
    if (const QString volume = AudioFilters::volume(volumeDB); !volume.isEmpty())
        parts << volume;
    return parts.join(QLatin1Char(','));
}

QString title(const QString& input)
{
    return QStringLiteral("Edit ") + QFileInfo(input).fileName();
}

FFmpegCommand command(const Settings& settings, const QString& videoFilter, const QString& audioFilter,
                      const QString& input, const ProbeResult& probe, const QString& output)
{
    // Sound alone comes out as an MP4 holding only sound (sped up, louder…); muted, it would
    // come out as nothing at all.
    if (!probe.videoCodec && settings.mute)
        throw ToolError::message(QFileInfo(input).fileName()
                                 + QStringLiteral(" has no video, so removing its audio would leave nothing."));
    FFmpegCommand c;
    // ffmpeg applies input options to the next -i, so these must come before it.
    c.arguments << FFmpeg::literalInputOptions(input) << QStringLiteral("-i") << input;
    const OutputPreset format = OutputPreset::byID(QStringLiteral("mp4-h264"));
    c.hardware = format.hardwareChoice(settings.encoders, settings.hardware);
    // The test is on the finished chain, not on videoFilter, because the hardware choice has its
    // say in what the chain becomes.
    if (const QString chain = c.hardware.finish(videoFilter); !chain.isEmpty())
        c.arguments << QStringLiteral("-vf") << chain;
    // Muting wins over any sound filter, and a file without sound gets no -af.
    if (settings.mute || !probe.audioCodec)
        c.arguments << QStringLiteral("-an");
    else if (!audioFilter.isEmpty())
        c.arguments << QStringLiteral("-af") << audioFilter;
    c.arguments << format.codecArgs(c.hardware, 0.65);
    c.arguments << output;
    // Progress is measured against the output's length: 60 s at speed 2.0 lasts 30 s, at 0.5 it
    // lasts 120 s. Without a probed duration, or with a speed of 0, it stays unset.
    if (probe.duration && settings.speed > 0)
        c.duration = *probe.duration / settings.speed;
    return c;
}

JobPtr make(const Settings& settings, const QString& videoFilter, const QString& audioFilter, const QString& input,
            const QString& output)
{
    // Everything is captured by value because the command is built later, from the probe.
    return ToolJob::make(title(input), output, {input}, ToolJob::Probing::required,
                         [=](const std::optional<ProbeResult>& probe) {
                             return command(settings, videoFilter, audioFilter, input, probe.value_or(ProbeResult{}),
                                            output);
                         });
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs)
{
    // The chains depend on the settings alone, so one pair serves all inputs.
    const QString video = settings.videoFilter();
    const QString audio = settings.audioFilter();
    return ToolJob::perFile(inputs, QStringLiteral("edited"), QStringLiteral("mp4"),
                            [&](const QString& input, const QString& output) {
                                return make(settings, video, audio, input, output);
                            });
}

} // namespace QuickEditJob
