#include "Engine/jobs/TrimJob.h"

#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/core/AppSettings.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/TimeCode.h"

#include <QFileInfo>

TrimSettings TrimSettings::read(const SettingsStore& settings)
{
    TrimSettings s;
    s.fast = settings.boolValue(TrimJob::fastKey, s.fast);
    s.hardware = ToolJob::hardwareSetting(settings);
    s.encoders = EncoderCapabilities::current();
    return s;
}

namespace TrimJob {

bool isSection(double start, double end)
{
    return end > start; // false for NaN on either side
}

QString outputExtension(const QString& source, bool fast)
{
    const QString ext = QFileInfo(source).suffix();
    return fast && !ext.isEmpty() ? ext : QStringLiteral("mp4");
}

QString title(const QString& source, double start, double end)
{
    return QStringLiteral("Trim ") + QFileInfo(source).fileName() + QStringLiteral(" (") + TimeCode::format(start)
        + QChar(0x2013) + TimeCode::format(end) + QStringLiteral(")");
}

FFmpegCommand command(const TrimSettings& settings, const QString& source, double start, double end,
                      const QString& output)
{
    const double length = end - start;
    QStringList args = QStringList{"-ss", QString::number(start, 'f', 3)} + FFmpeg::literalInputOptions(source)
        + QStringList{"-i", source, "-t", QString::number(length, 'f', 3)};
    // Cover art (an attached picture) is left out: its single packet keeps time 0, so
    // after the seek it sits before the cut, and shifting to zero would push the sound
    // back by the whole start; re-encoded, MP4 can't carry it as a picture stream.
    HardwareChoice hardware;
    if (settings.fast) {
        args << "-map" << "0:V?" << "-map" << "0:a?" << "-dn" << "-c" << "copy" << "-avoid_negative_ts" << "make_zero";
    } else {
        const OutputPreset format = OutputPreset::byID("mp4-h264");
        hardware = format.hardwareChoice(settings.encoders, settings.hardware);
        args << "-map" << "0:V:0?" << "-map" << "0:a:0?";
        if (hardware.isVaapi())
            args << "-vf" << hardware.uploadFilter();
        args << format.codecArgs(hardware, 0.65);
    }
    args << output;
    return {args, length, {}, hardware};
}

QString startNote(double start, std::optional<double> keyframe)
{
    // Within a millisecond counts as where asked (times are written with three decimals).
    if (!keyframe || *keyframe >= start - 0.001)
        return {};
    return QStringLiteral("Starts at ") + TimeCode::format(*keyframe) + QStringLiteral(", the last keyframe before ")
        + TimeCode::format(start) + QStringLiteral(" (turn off Fast cut for an exact start).");
}

JobPtr make(const TrimSettings& settings, const QString& source, double start, double end)
{
    if (source.isEmpty() || !isSection(start, end))
        return nullptr;
    const QString output = AppSettings::outputURL(source, "trimmed", outputExtension(source, settings.fast));
    const FFmpegCommand cmd = command(settings, source, start, end, output);
    const bool fast = settings.fast;
    return ToolJob::make(title(source, start, end), output, {source}, ToolJob::Probing::required,
                         [cmd, fast, source, start](const std::optional<ProbeResult>& probe) {
                             if (fast && probe)
                                 Job::addNote(startNote(start, Probe::keyframeAtOrBefore(source, start, *probe)));
                             return cmd;
                         });
}

} // namespace TrimJob
