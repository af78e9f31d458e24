#include "Engine/ffmpeg/ToolJob.h"
#include "Engine/core/GlobalKeys.h"

#include "Engine/core/AppSettings.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace ToolJob {

namespace {
// The part every road ends with: build, run ffmpeg, check the result.
template <class Probes, class Build>
void runBuilt(const Probes& probes, const Build& build, const ProgressCallback& progress, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    const FFmpegCommand command = build(probes);
    FFmpeg::run(command.fullArguments(), command.duration, progress, stop);
    if (command.verify)
        command.verify();
}
} // namespace

JobPtr make(const QString& title, const QString& output, const QStringList& inputs, Probing probing, Builder build)
{
    const QString first = inputs.value(0);
    JobWork work = [first, probing, build](const ProgressCallback& progress, std::stop_token stop) {
        std::optional<ProbeResult> probe;
        if (probing != Probing::none && !first.isEmpty()) {
            if (probing == Probing::required) {
                probe = Probe::inspect(first, stop);
            } else {
                // Without ffprobe the job still goes on; an input that can't be read never does.
                try {
                    probe = Probe::inspect(first, stop);
                } catch (const ToolError& error) {
                    if (error.kind() != ToolError::Kind::missing)
                        throw;
                }
            }
        }
        runBuilt(probe, build, progress, stop);
    };
    return std::make_shared<Job>(title, output, inputs, std::move(work));
}

JobPtr makeProbingAll(const QString& title, const QString& output, const QStringList& inputs, MultiBuilder build)
{
    JobWork work = [inputs, build](const ProgressCallback& progress, std::stop_token stop) {
        QList<ProbeResult> probes;
        for (const QString& input : inputs) {
            if (stop.stop_requested())
                throw CancelledError();
            probes.append(Probe::inspect(input, stop)); // its sentences name the input
        }
        runBuilt(probes, build, progress, stop);
    };
    return std::make_shared<Job>(title, output, inputs, std::move(work));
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
    JobWork work = [first, share, build](const ProgressCallback& progress, std::stop_token stop) {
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
        const ProbeResult probe = Probe::inspect(first, stop);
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
        FFmpeg::run(command.fullArguments(), command.duration,
                    [&](double f) { progress(share + (1.0 - share) * std::clamp(f, 0.0, 1.0)); }, stop);
        if (command.verify)
            command.verify();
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
