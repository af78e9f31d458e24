/*
 * Turns the audio edit settings and a chosen section into an ffmpeg job. The settings become one
 * filter chain, the chain goes into a command that cuts the section and encodes it, and the job
 * builds that command once it has a probe result. The command also carries a check of the written
 * file, because a successful exit alone doesn't prove that any sound came out.
 */
#include "Engine/jobs/AudioEditorJob.h"

#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/core/AppSettings.h"
#include "Engine/ffmpeg/AudioFilters.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/TimeCode.h"
#include "Engine/core/ToolError.h"
#include "Engine/jobs/TrimJob.h"

#include <QFileInfo>
#include <cmath>

AudioEditSettings AudioEditSettings::read(const SettingsStore& settings)
{
    AudioEditSettings s;
    using namespace AudioEditorJob;
    // Each fallback is the value the fresh struct already holds, so the defaults live in one
    // place, the struct itself.
    s.fadeIn = settings.doubleValue(fadeInKey, s.fadeIn);
    s.fadeOut = settings.doubleValue(fadeOutKey, s.fadeOut);
    s.volumeDB = settings.doubleValue(volumeKey, s.volumeDB);
    s.normalize = settings.boolValue(normalizeKey, s.normalize);
    s.trimSilence = settings.boolValue(trimSilenceKey, s.trimSilence);
    s.presetID = settings.stringValue(formatKey, s.presetID);
    return s;
}

namespace AudioEditorJob {

namespace {
const QString silenceRemove = QStringLiteral("silenceremove=start_periods=1:start_threshold=-50dB");
// Always three decimals and a dot, whatever the system locale, as ffmpeg expects: 1.5 becomes
// "1.500".
QString seconds(double s) { return QString::number(s, 'f', 3); }

// The picker offers audio formats only; a stored video id would make a video file.
OutputPreset audioPreset(const QString& id)
{
    const OutputPreset preset = OutputPreset::byID(id);
    return preset.kind == OutputPreset::Kind::audio ? preset : OutputPreset::byID(QStringLiteral("mp3"));
}
} // namespace

QString filterChain(double length, double fadeIn, double fadeOut, double volumeDB, bool normalize, bool trimSilence)
{
    // The order matters. Volume and normalization come before trimming, so the -50 dB threshold
    // judges the adjusted level: noise at -55 dB raised by 10 dB is kept. Fades come last, so they
    // start at the edges left after trimming.
    QStringList filters;
    if (const QString volume = AudioFilters::volume(volumeDB); !volume.isEmpty())
        filters << volume;
    if (normalize)
        filters << AudioFilters::loudnessNormalization();
    // The filter removes silence only at the start, so the audio is reversed to trim its end the
    // same way and then turned back. Silence in the middle stays.
    if (trimSilence)
        filters << silenceRemove << "areverse" << silenceRemove << "areverse";
    if (fadeIn > 0)
        filters << "afade=t=in:st=0:d=" + seconds(fadeIn);
    if (fadeOut > 0) {
        if (trimSilence) // the end moves, so fade the reversed audio in instead
            filters << "areverse" << "afade=t=in:st=0:d=" + seconds(fadeOut) << "areverse";
        else
            filters << "afade=t=out:st=" + seconds(std::max(length - fadeOut, 0.0)) + ":d=" + seconds(fadeOut);
    }
    return filters.join(',');
}

QString title(const QString& source, double start, double end)
{
    const double length = std::max(end - start, 0.0);
    return QStringLiteral("Edit audio of ") + QFileInfo(source).fileName() + QStringLiteral(" (")
        + TimeCode::format(start) + QStringLiteral(", ") + QString::number(length, 'f', 1) + QStringLiteral(" s)");
}

FFmpegCommand command(const AudioEditSettings& settings, const QString& source, double start, double end,
                      const QString& output, const ProbeResult& probe)
{
    if (!probe.audioCodec)
        throw ToolError::message(QFileInfo(source).fileName() + QStringLiteral(" has no audio."));
    const double length = std::max(end - start, 0.0);
    const QString chain = filterChain(length, settings.fadeIn, settings.fadeOut, settings.volumeDB,
                                      settings.normalize, settings.trimSilence);
    // Seeking stands before the input, so timestamps restart near zero at the section's start and
    // the fade times can count from there. Only the first audio stream is mapped, which leaves out
    // video and cover art.
    QStringList args = QStringList{"-ss", seconds(start)} + FFmpeg::literalInputOptions(source)
        + QStringList{"-i", source, "-t", seconds(length), "-map", "0:a:0"};
    if (!chain.isEmpty())
        args << "-af" << chain;
    args << audioPreset(settings.presetID).codecArgs(0.65);
    args << output;
    FFmpegCommand cmd{args, length};
    // Trimmed silence makes it shorter than the section.
    cmd.lengthKnown = !settings.trimSilence;
    // ffmpeg ends well having encoded nothing when the section holds no sound (all of it
    // silence that was trimmed, or past the end of the audio track), leaving an
    // unplayable stub.
    const QString name = QFileInfo(source).fileName();
    const bool trimmed = settings.trimSilence;
    // Name and flag are captured by value because the check runs after this function has returned.
    cmd.verify = [name, trimmed](const QString& written) {
        std::optional<double> duration;
        try {
            duration = Probe::run(written).duration;
        } catch (const ToolError& error) {
            // Other probe errors fall through with no duration and count as an empty result, since
            // a stub may be unreadable.
            if (error.kind() == ToolError::Kind::missing)
                return; // can't check without ffprobe
        }
        if (duration && *duration > 0)
            return;
        throw ToolError::message(trimmed ? QStringLiteral("The chosen section of ") + name
                                               + QStringLiteral(" is silent, so nothing is left once silence is trimmed.")
                                         : QStringLiteral("The chosen section of ") + name
                                               + QStringLiteral(" holds no sound."));
    };
    return cmd;
}

JobPtr make(const AudioEditSettings& settings, const QString& source, double start, double end)
{
    // No job is made without a source or a valid section, so callers must expect null.
    if (source.isEmpty() || !TrimJob::isSection(start, end))
        return nullptr;
    const OutputPreset preset = audioPreset(settings.presetID);
    // The extension comes from the same checked preset that supplies the codec arguments, so
    // container and codec agree even when a stored id was replaced by mp3.
    const QString output = AppSettings::outputURL(source, "edited", preset.ext);
    return ToolJob::make(title(source, start, end), output, {source}, ToolJob::Probing::required,
                         [=](const std::optional<ProbeResult>& probe) {
                             // The lambda holds copies of the settings, paths and times, so later
                             // changes to the settings don't reach a job already made.
                             return command(settings, source, start, end, output, probe.value_or(ProbeResult{}));
                         });
}

} // namespace AudioEditorJob
