#include "Engine/ffmpeg/ToolJob.h"
#include "Engine/core/GlobalKeys.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/InputFile.h"
#include "Engine/core/PartialFile.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace ToolJob {

namespace {
// Every input is a plain file before any child process opens it.
void checkInputs(const QStringList& inputs)
{
    for (const QString& input : inputs)
        InputFile::requireRegular(input);
}

// A probe that refuses playlists and list formats, whatever the tool does with the result.
ProbeResult probeMedia(const QString& input, std::stop_token stop)
{
    ProbeResult probe = Probe::inspect(input, stop);
    Probe::requireSelfContained(probe, input);
    return probe;
}

// The part every road ends with: build, then encode.
template <class Probes, class Build>
void runBuilt(const Probes& probes, const Build& build, const QString& output, const ProgressCallback& progress,
              std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    encode(build(probes), output, progress, stop);
}
} // namespace

JobPtr make(const QString& title, const QString& output, const QStringList& inputs, Probing probing, Builder build)
{
    const QString first = inputs.value(0);
    JobWork work = [first, inputs, output, probing, build](const ProgressCallback& progress, std::stop_token stop) {
        checkInputs(inputs);
        std::optional<ProbeResult> probe;
        if (!first.isEmpty()) {
            if (probing == Probing::required) {
                probe = probeMedia(first, stop);
            } else if (probing == Probing::optional || probing == Probing::lenient) {
                // Without ffprobe the job still goes on; an input that can't be read only
                // where the builder says what that means.
                try {
                    probe = Probe::inspect(first, stop);
                } catch (const ToolError& error) {
                    if (probing == Probing::optional && error.kind() != ToolError::Kind::missing)
                        throw;
                }
                if (probe)
                    Probe::requireSelfContained(*probe, first);
            } else {
                // Even a tool that needs no probe must not be handed a playlist.
                std::optional<ProbeResult> seen;
                try {
                    seen = Probe::run(first, stop);
                } catch (const ToolError&) {
                }
                if (seen)
                    Probe::requireSelfContained(*seen, first);
            }
        }
        runBuilt(probe, build, output, progress, stop);
    };
    return std::make_shared<Job>(title, output, inputs, std::move(work));
}

JobPtr makeProbingAll(const QString& title, const QString& output, const QStringList& inputs, MultiBuilder build)
{
    JobWork work = [inputs, output, build](const ProgressCallback& progress, std::stop_token stop) {
        checkInputs(inputs);
        QList<ProbeResult> probes;
        for (const QString& input : inputs) {
            if (stop.stop_requested())
                throw CancelledError();
            probes.append(probeMedia(input, stop)); // its sentences name the input
        }
        runBuilt(probes, build, output, progress, stop);
    };
    return std::make_shared<Job>(title, output, inputs, std::move(work));
}

void encode(const FFmpegCommand& command, const QString& output, const std::function<void(double)>& progress,
            std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    if (output.isEmpty() || !command.arguments.contains(output)) {
        FFmpeg::run(command.fullArguments(), command.duration, progress, stop);
        if (command.verify)
            command.verify(output);
        return;
    }
    PartialFile partial(output);
    QStringList arguments = command.fullArguments();
    for (QString& argument : arguments)
        if (argument == output)
            argument = partial.path();
    FFmpeg::run(arguments, command.duration, progress, stop);
    if (command.verify)
        command.verify(partial.path());
    if (QFileInfo(partial.path()).size() <= 0)
        throw ToolError::message(QStringLiteral("ffmpeg wrote nothing for ") + QFileInfo(output).fileName() + QLatin1Char('.'));
    partial.publish();
}

void AnalysisContext::throwIfCancelled() const
{
    if (stop.stop_requested())
        throw CancelledError();
}

JobPtr makeAnalysing(const QString& title, const QString& output, const QStringList& inputs, double analysisShare,
                     AnalysingBuilder build)
{
    const QString first = inputs.value(0);
    const double share = std::clamp(analysisShare, 0.0, 1.0);
    JobWork work = [first, inputs, output, share, build](const ProgressCallback& progress, std::stop_token stop) {
        struct Scratch {
            QStringList paths;
            ~Scratch()
            {
                for (const QString& path : paths)
                    QFile::remove(path);
            }
        } scratch;
        if (stop.stop_requested())
            throw CancelledError();
        checkInputs(inputs);
        const ProbeResult probe = probeMedia(first, stop);
        AnalysisContext context {probe, stop, [&](double f) { progress(std::clamp(f, 0.0, 1.0) * share); },
                                 [&](const QString& extension) {
                                     const QString path = AppSettings::temporaryFile(extension);
                                     scratch.paths.append(path);
                                     return path;
                                 }};
        context.throwIfCancelled();
        const FFmpegCommand command = build(context);
        context.throwIfCancelled();
        progress(share);
        encode(command, output, [&](double f) { progress(share + (1.0 - share) * std::clamp(f, 0.0, 1.0)); }, stop);
    };
    return std::make_shared<Job>(title, output, inputs, std::move(work));
}

JobPtr removingAfterwards(const JobPtr& job, const QString& scratchFile)
{
    JobWork work = [inner = job->work(), scratchFile](const ProgressCallback& progress, std::stop_token stop) {
        struct Cleanup {
            QString path;
            ~Cleanup() { QFile::remove(path); }
        } cleanup {scratchFile};
        inner(progress, stop);
    };
    return std::make_shared<Job>(job->title(), job->output(), job->inputs(), std::move(work));
}

QList<JobPtr> perFile(const QStringList& inputs, const QString& suffix, const QString& ext, const PerFileMaker& make)
{
    QList<JobPtr> batch;
    for (const QString& input : inputs)
        batch.append(make(input, AppSettings::outputURL(input, suffix, ext)));
    return batch;
}

bool hardwareSetting(const SettingsStore& settings)
{
    return settings.boolValue(GlobalKeys::useHardwareEncoding, GlobalKeys::useHardwareEncodingDefault);
}

} // namespace ToolJob
