/*
 * Wraps probing, command building and the ffmpeg run into the work of a job. Creating a job only
 * captures its inputs and builder; files are probed and the command is built when the work runs,
 * and an exception from any step ends it.
 */
#include "Engine/ToolJob.h"

#include "Engine/AppSettings.h"
#include "Engine/FFmpeg.h"
#include "Engine/Probe.h"
#include "Engine/SettingsStore.h"
#include "Engine/ToolError.h"

#include <QFileInfo>

namespace ToolJob {

JobPtr make(const QString& title, const QString& output, const QStringList& inputs, Probing probing, Builder build)
{
    // An empty input list gives an empty string here, which skips the probe even when it is
    // required.
    const QString first = inputs.value(0);
    // Captured by value, because the work outlives this call and its parameters.
    JobWork work = [first, probing, build](const ProgressCallback& progress, std::stop_token stop) {
        std::optional<ProbeResult> probe;
        if (probing != Probing::none && !first.isEmpty()) {
            if (probing == Probing::required) {
                probe = Probe::run(first);
            } else {
                // A ToolError leaves the probe empty and the builder has to cope without it; other
                // exceptions still end the job.
                try {
                    probe = Probe::run(first);
                } catch (const ToolError&) {
                }
            }
        }
        // A stop requested during the probe takes effect here, before the builder runs.
        if (stop.stop_requested())
            throw CancelledError();
        const FFmpegCommand command = build(probe);
        FFmpeg::run(command.arguments, command.duration, progress, stop);
        // Reached only when ffmpeg succeeded, since run() throws on failure and on cancelling.
        if (command.verify)
            command.verify();
    };
    return std::make_shared<Job>(title, output, inputs, std::move(work));
}

JobPtr makeProbingAll(const QString& title, const QString& output, const QStringList& inputs, MultiBuilder build)
{
    // One failed probe ends the job, so the builder gets exactly one result per input, in input
    // order, and can match them by index.
    JobWork work = [inputs, build](const ProgressCallback& progress, std::stop_token stop) {
        QList<ProbeResult> probes;
        for (const QString& input : inputs) {
            if (stop.stop_requested())
                throw CancelledError();
            try {
                probes.append(Probe::run(input));
            } catch (const ToolError& error) {
                // Say which input it was: "ffprobe couldn't read this file." alone leaves the user guessing.
                if (error.kind() != ToolError::Kind::message)
                    throw;
                throw ToolError::message(QFileInfo(input).fileName() + QStringLiteral(": ") + error.errorDescription());
            }
        }
        if (stop.stop_requested())
            throw CancelledError();
        const FFmpegCommand command = build(probes);
        FFmpeg::run(command.arguments, command.duration, progress, stop);
        if (command.verify)
            command.verify();
    };
    return std::make_shared<Job>(title, output, inputs, std::move(work));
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
    return settings.boolValue(hardwareKey, hardwareDefault);
}

} // namespace ToolJob
