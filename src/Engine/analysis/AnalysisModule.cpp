/*
 * Forwards the analysis functions and the segmenter's methods to a table of entry points in a
 * separately loaded native module. Each call fetches the table through AnalysisModule::get(), so
 * the first one loads the module, and a failed load surfaces as an exception from whichever
 * function was called. Callers use the ordinary declarations and never touch the table.
 */
#include "Engine/analysis/AnalysisModule.h"

#include "Engine/analysis/BackgroundRemoval.h"
#include "Engine/analysis/SubjectSegmenter.h"
#include "Engine/core/NativeModule.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/Probe.h"

// The static is initialised once, and threads arriving meanwhile wait for it. The cast checks
// nothing at run time, so the module must have been built with the same table layout as this
// header.
const AnalysisModule& AnalysisModule::get()
{
    // A load that throws is tried again on the next call.
    static const AnalysisModule& table = *static_cast<const AnalysisModule*>(NativeModule::load(
        "tarvel-analysis", "tarvelAnalysisModule", interfaceVersion, QStringLiteral("video and photo analysis")));
    return table;
}

// The app's side of the analysis: each call goes to the module.

namespace Reframer {
Target subject(const QImage& frame, bool includeBodies)
{
    return AnalysisModule::get().subject(frame, includeBodies);
}
QList<Target> track(const QString& path, int width, int height, double duration, double samplesPerSecond, bool includeBodies,
                    const std::function<void(double)>& progress, std::stop_token stop)
{
    return AnalysisModule::get().track(path, width, height, duration, samplesPerSecond, includeBodies, progress,
                                       std::move(stop));
}
} // namespace Reframer

namespace Stabilizer {
Motion measure(const QString& file, const ProbeResult& probe, const Progress& progress, std::stop_token stop)
{
    return AnalysisModule::get().measure(file, probe, progress, std::move(stop));
}
// Convenience overload that probes the file itself and then calls the one above.
Motion measure(const QString& file, const Progress& progress, std::stop_token stop)
{
    // The probe takes no stop token, so a request already made is honoured before it starts.
    if (stop.stop_requested())
        throw CancelledError();
    return measure(file, Probe::run(file), progress, stop);
}
} // namespace Stabilizer

namespace Upscaler {
Denoise denoiseFor(double strength)
{
    return AnalysisModule::get().denoiseFor(strength);
}
void upscale(const QString& photo, const QString& output, double factor, double denoise, double sharpen,
             const WorkControl& control)
{
    AnalysisModule::get().upscale(photo, output, factor, denoise, sharpen, control);
}
} // namespace Upscaler

namespace ImageTools {
std::optional<QRect> subjectBox(const QImage& mask)
{
    return AnalysisModule::get().subjectBox(mask);
}
void removeBackground(SubjectSegmenter& segmenter, const QString& photo, const QString& output, bool cropToSubject,
                      const WorkControl& control)
{
    AnalysisModule::get().removeBackground(segmenter, photo, output, cropToSubject, control);
}
// Uses the shared segmenter; the temporary shared pointer lives until the call returns, which
// keeps the segmenter alive throughout.
void removeBackground(const QString& photo, const QString& output, bool cropToSubject, const WorkControl& control)
{
    removeBackground(*SubjectSegmenter::shared(), photo, output, cropToSubject, control);
}
} // namespace ImageTools

std::shared_ptr<SubjectSegmenter> SubjectSegmenter::shared()
{
    return AnalysisModule::get().sharedSegmenter();
}
// The module works on this very object, passed as an explicit argument, and so do the two methods
// below.
QImage SubjectSegmenter::alphaMask(const QImage& picture, const WorkControl& control)
{
    return AnalysisModule::get().alphaMask(*this, picture, control);
}
void SubjectSegmenter::load(const WorkControl& control)
{
    AnalysisModule::get().loadSegmenter(*this, control);
}
// Even this query goes through the table, so it can load the module and can throw; it reports on
// the segmenter, not on the module.
bool SubjectSegmenter::isLoaded() const
{
    return AnalysisModule::get().isSegmenterLoaded(*this);
}
