/*
 * Works out a video bit rate from a wanted file size and encodes to MP4 with it. The job probes
 * its input first, since the rate needs the duration; command then passes size and duration to
 * videoBitRate, takes the encoder from encoderArgs and adds the rate limits. hardwareChoice
 * depends on the settings alone, so the filter chain and the encoder agree on the same hardware.
 */
#include "Engine/jobs/CompressorJob.h"

#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Filters.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"

#include <QFileInfo>
#include <cmath>
#include <limits>

namespace CompressorJob {

QString modeText(Mode mode)
{
    return mode == Mode::size ? QStringLiteral("Target size") : QStringLiteral("Percent of original");
}

// Matches the exact label, so rewording "Target size" makes stored choices read as percent.
Mode modeFromText(const QString& text)
{
    return text == modeText(Mode::size) ? Mode::size : Mode::percent;
}

QList<Mode> allModes()
{
    return {Mode::percent, Mode::size};
}

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.mode = modeFromText(store.stringValue(modeKey, modeText(s.mode)));
    s.percent = store.doubleValue(percentKey, s.percent);
    s.targetMB = store.doubleValue(targetMBKey, s.targetMB);
    s.maxHeight = int(store.intValue(maxHeightKey, s.maxHeight));
    s.hevc = store.boolValue(hevcKey, s.hevc);
    s.hardware = ToolJob::hardwareSetting(store);
    s.encoders = EncoderCapabilities::current();
    return s;
}

// Takes 4% off for container overhead, then the sound's share. Example: 100,000,000 bytes at 40
// percent over 60 s with sound is 40,000,000 * 8 / 60 = 5,333,333, times 0.96 = 5,120,000, less
// 128,000 = 4,992,000 bits per second. Long inputs with small targets hit the floor: 25 MB over
// two hours would come out negative and gets 150,000, so the file ends up larger than asked.
double videoBitRate(const Settings& settings, qint64 inputBytes, double duration, bool hasAudio)
{
    const double target = settings.mode == Mode::percent ? double(inputBytes) * settings.percent / 100.0
                                                         : settings.targetMB * 1000000.0;
    const double audio = hasAudio ? 128000.0 : 0.0;
    const double rate = (target * 8.0 / duration) * 0.96 - audio;
    return rate > 150000.0 ? rate : 150000.0; // also catches NaN
}

HardwareChoice hardwareChoice(const Settings& settings)
{
    return OutputPreset::byID(settings.hevc ? QStringLiteral("mp4-hevc") : QStringLiteral("mp4-h264"))
        .hardwareChoice(settings.encoders, settings.hardware);
}

QStringList encoderArgs(const Settings& settings)
{
    // The encoder is the one the output formats choose; only the rate control differs here.
    const OutputPreset format = OutputPreset::byID(settings.hevc ? QStringLiteral("mp4-hevc") : QStringLiteral("mp4-h264"));
    // Only the encoder's name is taken from these arguments, so the 0.65 quality never reaches
    // ffmpeg.
    const QStringList formatArgs = format.codecArgs(hardwareChoice(settings), 0.65);
    const QString encoder = formatArgs.value(formatArgs.indexOf(QStringLiteral("-c:v")) + 1);
    QStringList args{QStringLiteral("-c:v"), encoder};
    // The lib encoders are the software ones, which know the "medium" preset; hardware encoders
    // have their own preset names or none.
    if (encoder.startsWith(QLatin1String("lib")))
        args << QStringLiteral("-preset") << QStringLiteral("medium");
    // Apple players expect the hvc1 tag on HEVC in MP4 and may refuse ffmpeg's default, hev1.
    if (settings.hevc)
        args << QStringLiteral("-tag:v") << QStringLiteral("hvc1");
    return args;
}

QString title(const QString& input)
{
    return QStringLiteral("Compress ") + QFileInfo(input).fileName();
}

// Writes the rate as plain digits, since QString::number on a double could give "4.992e+06". The
// limit lies just under the qint64 maximum of about 9.22e18, beyond which the cast is undefined.
static QString wholeRate(double value, const QString& input)
{
    // Only absurd targets or near-zero durations get here; better a clear message than a garbled rate.
    if (!std::isfinite(value) || value >= 9.0e18)
        throw ToolError::message(QStringLiteral("Couldn't work out a bit rate for ") + QFileInfo(input).fileName()
                                 + QStringLiteral(": the target size is too large for its length."));
    return QString::number(qint64(std::trunc(value)));
}

FFmpegCommand command(const Settings& settings, const QString& input, const ProbeResult& probe, qint64 inputBytes,
                      const QString& output)
{
    // Written as a negated comparison so that NaN is turned down along with zero and negative
    // durations; videoBitRate divides by this value.
    if (!probe.duration || !(*probe.duration > 0))
        throw ToolError::message(QStringLiteral("Couldn't read the duration of ") + QFileInfo(input).fileName()
                                 + QStringLiteral("."));
    const double duration = *probe.duration;
    const qint64 size = probe.sizeBytes.value_or(inputBytes);
    const double rate = videoBitRate(settings, size, duration, probe.audioCodec.has_value());

    FFmpegCommand c;
    c.arguments << FFmpeg::literalInputOptions(input) << QStringLiteral("-i") << input;
    c.hardware = hardwareChoice(settings);
    const QString scale = settings.maxHeight > 0 ? Filters::maxHeightScale(settings.maxHeight) : QString();
    // Tests the finished chain, not the scale, because the hardware may need a filter step even
    // when no height cap is set.
    if (const QString chain = c.hardware.finish(scale); !chain.isEmpty())
        c.arguments << QStringLiteral("-vf") << chain;
    c.arguments << encoderArgs(settings);
    // Peaks may reach 1.5 times the average within a buffer of twice the rate: 4,992,000 gives
    // 7,488,000 and 9,984,000. The larger values pass the same range check.
    c.arguments << QStringLiteral("-b:v") << wholeRate(rate, input) << QStringLiteral("-maxrate")
                << wholeRate(rate * 1.5, input) << QStringLiteral("-bufsize") << wholeRate(rate * 2, input);
    // VAAPI encoders take frames already uploaded to the GPU, so a software pixel format would
    // clash with them. Elsewhere 4:2:0 keeps the file playable in common players.
    if (!c.hardware.isVaapi())
        c.arguments << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    // The 128k must match the 128,000 that videoBitRate subtracts, or the size estimate drifts.
    // faststart moves the index to the front so playback can begin before the whole file has
    // loaded.
    c.arguments << QStringLiteral("-c:a")
                << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k")
                << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    c.arguments << output;
    c.duration = duration;
    return c;
}

JobPtr make(const Settings& settings, const QString& input, const QString& output)
{
    return ToolJob::make(title(input), output, {input}, ToolJob::Probing::required,
                         [settings, input, output](const std::optional<ProbeResult>& probe) {
                             const QFileInfo info(input);
                             const qint64 bytes = info.exists() ? info.size() : 0;
                             return command(settings, input, probe.value_or(ProbeResult{}), bytes, output);
                         });
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs)
{
    return ToolJob::perFile(inputs, QStringLiteral("compressed"), QStringLiteral("mp4"),
                            [&settings](const QString& input, const QString& output) { return make(settings, input, output); });
}

} // namespace CompressorJob
