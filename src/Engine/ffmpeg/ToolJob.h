#pragma once
#include "Engine/core/Job.h"
#include "Engine/ffmpeg/HardwareChoice.h"
#include "Engine/ffmpeg/OutputCheck.h"
#include "Engine/ffmpeg/ProbeResult.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

class SettingsStore;

// One ffmpeg command of a tool: the arguments after the fixed prefix, and the length
// in seconds that 100 % stands for (none: no progress fractions).
struct FFmpegCommand {
    QStringList arguments;
    std::optional<double> duration;
    // Runs after ffmpeg succeeded, with the file it wrote (the hidden partial file that
    // becomes the output); throws ToolError when the result is unusable.
    std::function<void(const QString& written)> verify;
    // Software or VAAPI, as the builder decided; the builder already put the upload at the
    // end of its video graph.
    HardwareChoice hardware;

    // What the finished file must hold (read back with one ffprobe before it is published).
    // None: the road works it out from the probed inputs and the arguments, with `duration`
    // as the length when `lengthKnown`; without probes only a readable file is required.
    std::optional<OutputCheck> check;
    // False where the file may rightly be shorter than `duration` (a picture that ends
    // before the chosen section does, silence cut away).
    bool lengthKnown = true;

    // What ffmpeg gets after its fixed prefix: the device (for VAAPI), then the arguments.
    QStringList fullArguments() const { return hardware.deviceArguments() + arguments; }
};

// The road most tools share: check the inputs (plain files, no playlists), probe the first
// input when the job runs (Probe::inspect: a bad input fails with one sentence naming it),
// build the command from the probe, run ffmpeg with progress. ffmpeg writes the job's
// output (the argument equal to it) into a hidden partial file in the output folder, which
// becomes the output only when the job succeeds and never replaces a file: a name taken
// meanwhile moves the result to the next free "(n)" name.
namespace ToolJob {

enum class Probing {
    none,     // the builder gets no probe (one still runs, only to turn playlists away)
    required, // a failed probe fails the job with the probe's error
    optional, // carry on without a probe result when ffprobe is missing (an unreadable input still fails)
    lenient,  // carry on without a probe result whenever the probe fails; the builder words the failure
};

// Builds the command on the worker thread; may throw ToolError::message (a preflight error).
using Builder = std::function<FFmpegCommand(const std::optional<ProbeResult>& probe)>;

JobPtr make(const QString& title, const QString& output, const QStringList& inputs, Probing probing, Builder build);

// For tools that need every input probed (a join): probes them one after another in
// list order when the job runs; the first probe error fails the job, naming that input. The builder gets
// one result per input and may throw ToolError::message or write scratch files.
using MultiBuilder = std::function<FFmpegCommand(const QList<ProbeResult>& probes)>;
JobPtr makeProbingAll(const QString& title, const QString& output, const QStringList& inputs, MultiBuilder build);

// A native analysis ahead of the encode (tracking, camera motion): what the builder gets.
// Everything here is used on the job's worker thread.
struct AnalysisContext {
    const ProbeResult& probe;
    std::stop_token stop;
    // Fractions 0..1 of the analysis; the job shows them as 0..share.
    std::function<void(double)> progress;
    // A new scratch file (a command file) with this extension, removed when the job ends
    // however it ends. Nothing is created: the builder writes it.
    std::function<QString(const QString& extension)> scratchFile;
    // Throws CancelledError once the job was cancelled; analyses call it before each frame.
    void throwIfCancelled() const;
};
// Probes the first input (a failed probe fails the job), runs the builder, which analyses
// and returns the encode, then runs ffmpeg as the rest of the progress bar (share..1).
using AnalysingBuilder = std::function<FFmpegCommand(AnalysisContext& context)>;
JobPtr makeAnalysing(const QString& title, const QString& output, const QStringList& inputs, double analysisShare,
                     AnalysingBuilder build);

// Runs the command's ffmpeg into a hidden partial file beside `output` (the argument equal
// to it is replaced), checks it (the command's own verify, then its OutputCheck), and
// publishes it; whatever else happens leaves nothing under the output's name. A full disk
// or an output folder removed meanwhile fails with one sentence saying so. Every road above
// ends here; jobs of their own call it too.
void encode(const FFmpegCommand& command, const QString& output, const std::function<void(double)>& progress,
            std::stop_token stop);

// The same job, with a scratch file its builder writes (a rendered mark, a join list)
// removed when the work ends, however it ends.
JobPtr removingAfterwards(const JobPtr& job, const QString& scratchFile);

// One job per input, each with its own output name reserved now (so names stay fixed
// from the moment of queuing), in list order.
using PerFileMaker = std::function<JobPtr(const QString& input, const QString& output)>;
QList<JobPtr> perFile(const QStringList& inputs, const QString& suffix, const QString& ext, const PerFileMaker& make);

// The shared "use hardware encoding" setting.
bool hardwareSetting(const SettingsStore& settings);

// An integer setting holding a size in pixels or a count: a stored value outside least..most
// (a damaged or hand-edited store, 2e9) reads as the default, never as a size ffmpeg refuses.
int storedInt(const SettingsStore& settings, const QString& key, int fallback, int least, int most);
// The largest picture side the tools make (what the common encoders take).
inline constexpr int largestSide = 8192;

// "Convert clip.mov → MP4"-style titles use this arrow.
inline const QString arrow = QStringLiteral(" \u2192 ");

} // namespace ToolJob
