// The analysis module's entry: the OpenCV-backed functions, handed to the app as one table.
#include "Engine/analysis/AnalysisModule.h"
#include "Engine/analysis/BackgroundRemoval.h"
#include "Engine/analysis/LargeBlockAllocator.h"
#include "Engine/analysis/SubjectSegmenter.h"

// Has C linkage, so the name stays unmangled for a lookup by symbol, and returns an untyped
// pointer that the caller casts back to AnalysisModule once it has seen that it isn't null.
extern "C" __attribute__((visibility("default"))) const void* tarvelAnalysisModule(int interfaceVersion)
{
    // Runs before the table is handed out, so it precedes whatever OpenCV work the app reaches
    // through the table.
    LargeBlockAllocator::install();
    static const AnalysisModule table {
        .subject = &Reframer::subject,
        .track = &Reframer::track,
        .measure = [](const QString& file, const ProbeResult& probe, const Stabilizer::Progress& progress,
                      std::stop_token stop) { return Stabilizer::measure(file, probe, progress, std::move(stop)); },
        .denoiseFor = &Upscaler::denoiseFor,
        .upscale = &Upscaler::upscale,
        .subjectBox = &ImageTools::subjectBox,
        .removeBackground
        = [](SubjectSegmenter& segmenter, const QString& photo, const QString& output, bool cropToSubject,
             const WorkControl& control) { ImageTools::removeBackground(segmenter, photo, output, cropToSubject, control); },
        .sharedSegmenter = &SubjectSegmenter::shared,
        .alphaMask = [](SubjectSegmenter& segmenter, const QImage& picture,
                        const WorkControl& control) { return segmenter.alphaMask(picture, control); },
        .loadSegmenter = [](SubjectSegmenter& segmenter, const WorkControl& control) { segmenter.load(control); },
        .isSegmenterLoaded = [](const SubjectSegmenter& segmenter) { return segmenter.isLoaded(); },
    };
    // A caller built for another table layout gets null instead of function pointers it would
    // misread: asked for 2 while the constant is 1, this refuses. The table is static, so its
    // address holds while the module stays loaded.
    return interfaceVersion == AnalysisModule::interfaceVersion ? &table : nullptr;
}
