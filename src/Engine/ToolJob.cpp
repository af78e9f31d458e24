#include "Engine/ToolJob.h"

#include "Engine/FFmpeg.h"
#include "Engine/Probe.h"
#include "Engine/SettingsStore.h"
#include "Engine/ToolError.h"

namespace ToolJob {

JobPtr make(const QString& title, const QString& output, const QStringList& inputs, Probing probing, Builder build)
{
    const QString first = inputs.value(0);
    JobWork work = [first, probing, build](const ProgressCallback& progress, std::stop_token stop) {
        std::optional<ProbeResult> probe;
        if (probing != Probing::none && !first.isEmpty()) {
            if (probing == Probing::required) {
                probe = Probe::run(first);
            } else {
                try {
                    probe = Probe::run(first);
                } catch (const ToolError&) {
                }
            }
        }
        if (stop.stop_requested())
            throw CancelledError();
        const FFmpegCommand command = build(probe);
        FFmpeg::run(command.arguments, command.duration, progress, stop);
    };
    return std::make_shared<Job>(title, output, inputs, std::move(work));
}

bool hardwareSetting(const SettingsStore& settings)
{
    return settings.boolValue("useHardwareEncoding", true);
}

} // namespace ToolJob
