/*
 * Builds jobs whose work checks the inputs, probes them, lets a builder turn the probes into an
 * ffmpeg command, and encodes. Nothing touches the files until the job's work runs; the make
 * functions only capture what it will need. The roads differ in how much they probe and whether an
 * analysis comes first, but they meet in withCheck, which settles what the finished file must
 * hold, and encode. encode writes to a partial file and publishes it only after its checks have
 * passed.
 */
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
#include <cmath>

namespace ToolJob {

namespace {
// Every input is a plain file before any child process opens it.
void checkInputs(const QStringList& inputs)
{
    // This covers every input, including those that make() never probes because it looks only at
    // the first.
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

// These overloads let runBuilt serve a single optional probe and a list alike. An empty list tells
// withCheck that there is nothing to derive a check from.
QList<ProbeResult> listOf(const std::optional<ProbeResult>& probe)
{
    return probe ? QList<ProbeResult> {*probe} : QList<ProbeResult> {};
}
QList<ProbeResult> listOf(const ProbeResult& probe)
{
    return {probe};
}
QList<ProbeResult> listOf(const QList<ProbeResult>& probes)
{
    return probes;
}

// What the finished file must hold, from the probed inputs, unless the builder said.
FFmpegCommand withCheck(FFmpegCommand command, const QList<ProbeResult>& inputs, const QString& output)
{
    // A check set by the builder is kept. The duration is handed on only when lengthKnown is set;
    // otherwise it may serve for progress but isn't held against the finished file.
    if (!command.check && !inputs.isEmpty())
        command.check = OutputCheck::expected(command.arguments, output, inputs,
                                              command.lengthKnown ? command.duration : std::nullopt);
    return command;
}

// The part every road ends with: build, then encode.
template <class Probes, class Build>
void runBuilt(const Probes& probes, const Build& build, const QString& output, const ProgressCallback& progress,
              std::stop_token stop)
{
    // A stop that came in during probing ends the job here, before the builder does any work.
    if (stop.stop_requested())
        throw CancelledError();
    encode(withCheck(build(probes), listOf(probes), output), output, progress, stop);
}

// A name the file system can't hold is said before any work.
void checkOutputName(const QString& output)
{
    if (!output.isEmpty())
        PartialFile::requireName(output);
}
} // namespace

// The work runs after this function has returned, so it holds its own copies of everything. Only
// the first input is probed, even when there are several.
JobPtr make(const QString& title, const QString& output, const QStringList& inputs, Probing probing, Builder build)
{
    // Gives an empty string for an empty list. Probing is then skipped and the builder receives no
    // probe.
    const QString first = inputs.value(0);
    JobWork work = [first, inputs, output, probing, build](const ProgressCallback& progress, std::stop_token stop) {
        checkInputs(inputs);
        checkOutputName(output);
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
                    // `optional` forgives only a missing ffprobe, while `lenient` also forgives a
                    // file that can't be read. Either way the builder must cope with an empty
                    // probe.
                    if (probing == Probing::optional && error.kind() != ToolError::Kind::missing)
                        throw;
                }
                // Kept outside the try block, so that the refusal of a playlist isn't swallowed
                // with the forgiven errors.
                if (probe)
                    Probe::requireSelfContained(*probe, first);
            } else {
                // Even a tool that needs no probe must not be handed a playlist.
                std::optional<ProbeResult> seen;
                // Any probe failure is ignored here, and the result isn't passed on: the builder
                // still gets an empty probe. It serves only to spot a playlist.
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

// The probes are in the order of the inputs, so probes[i] belongs to inputs[i]. The first input
// that fails ends the whole job.
JobPtr makeProbingAll(const QString& title, const QString& output, const QStringList& inputs, MultiBuilder build)
{
    JobWork work = [inputs, output, build](const ProgressCallback& progress, std::stop_token stop) {
        checkInputs(inputs);
        checkOutputName(output);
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
    // With no output path among the arguments there is nothing to redirect, so the command runs as
    // it is. Only `verify` is applied; `check` isn't.
    if (output.isEmpty() || !command.arguments.contains(output)) {
        FFmpeg::run(command.fullArguments(), command.duration, progress, stop);
        if (command.verify)
            command.verify(output);
        return;
    }
    PartialFile partial(output);
    QStringList arguments = command.fullArguments();
    // Only an argument equal to the whole output path is replaced. A path embedded in a longer
    // argument, such as a filter, stays as it was.
    for (QString& argument : arguments)
        if (argument == output)
            argument = partial.path();
    try {
        FFmpeg::run(arguments, command.duration, progress, stop);
        if (command.verify)
            command.verify(partial.path());
        // A file that was never created has size 0 here too, so both cases get this sentence. It
        // comes before the check, which needs something to look at.
        if (QFileInfo(partial.path()).size() <= 0)
            throw ToolError::message(QStringLiteral("ffmpeg wrote nothing for ") + QFileInfo(output).fileName()
                                     + QLatin1Char('.'));
        // When neither the builder nor the probes gave a check, both flags are off and only a
        // known length is handed over.
        command.check.value_or(OutputCheck {false, false, command.lengthKnown ? command.duration : std::nullopt})
            .require(partial.path(), output, stop);
    } catch (const ToolError& error) {
        // A missing program has nothing to do with the disk, so it isn't passed to explain().
        if (error.kind() == ToolError::Kind::missing)
            throw;
        // While the partial file still takes its room: a full disk shows as such.
        throw partial.explain(error);
    }
    // Reached only when nothing above has thrown, so a cancelled or failed encode never gets
    // published.
    partial.publish();
}

void AnalysisContext::throwIfCancelled() const
{
    if (stop.stop_requested())
        throw CancelledError();
}

// `analysisShare` splits one progress bar between the two phases. With 0.3, an analysis half done
// shows 0.15 and an encode half done shows 0.3 + 0.7 × 0.5 = 0.65.
JobPtr makeAnalysing(const QString& title, const QString& output, const QStringList& inputs, double analysisShare,
                     AnalysingBuilder build)
{
    const QString first = inputs.value(0);
    const double share = std::clamp(analysisShare, 0.0, 1.0);
    JobWork work = [first, inputs, output, share, build](const ProgressCallback& progress, std::stop_token stop) {
        // The destructor removes the scratch files however the work ends, by return or by
        // exception. It is declared ahead of the context because the callback below adds to it,
        // and the files must last through the encode, which may read them.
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
        checkOutputName(output);
        const ProbeResult probe = probeMedia(first, stop);
        // The callbacks refer to locals of this work, so a builder may use them while it runs but
        // must not keep them beyond the job. Each path is noted before it is handed out, so it is
        // cleaned up even if the builder then throws.
        AnalysisContext context {probe, stop, [&](double f) { progress(std::clamp(f, 0.0, 1.0) * share); },
                                 [&](const QString& extension) {
                                     const QString path = AppSettings::temporaryFile(extension);
                                     scratch.paths.append(path);
                                     return path;
                                 }};
        context.throwIfCancelled();
        const FFmpegCommand command = withCheck(build(context), {probe}, output);
        context.throwIfCancelled();
        // Brings the bar to the boundary even if the analysis reported less, or nothing at all.
        progress(share);
        encode(command, output, [&](double f) { progress(share + (1.0 - share) * std::clamp(f, 0.0, 1.0)); }, stop);
    };
    return std::make_shared<Job>(title, output, inputs, std::move(work));
}

// Wraps the job's work in a new job with the same title, output and inputs. The scratch file is
// removed once that work returns or throws, so the returned job is the one to run, and only once.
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

int storedInt(const SettingsStore& settings, const QString& key, int fallback, int least, int most)
{
    // Read as a number first: an integer conversion of 2e9 or 1e300 would wrap.
    const double stored = settings.doubleValue(key, fallback);
    // A value out of range gives the fallback, not the nearest limit: with limits 1 to 10, a
    // stored 12 doesn't become 10. The isfinite test is needed for NaN, which would slip through
    // both comparisons.
    if (!std::isfinite(stored) || stored < least || stored > most)
        return fallback;
    return int(settings.intValue(key, fallback));
}

} // namespace ToolJob
