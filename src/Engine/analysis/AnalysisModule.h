#pragma once
#include "Engine/analysis/Reframer.h"
#include "Engine/analysis/Stabilizer.h"
#include "Engine/analysis/Upscaler.h"
#include "Engine/core/WorkControl.h"
#include "Engine/ffmpeg/ProbeResult.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>

class SubjectSegmenter;

// The analysis that runs OpenCV (tracking, camera motion, upscaling, cut-outs) is a module,
// libtarvel-analysis.so, loaded the first time one of them runs, so that launching doesn't load
// OpenCV. Reframer, Stabilizer, Upscaler, ImageTools and SubjectSegmenter keep their interfaces:
// here in the app they call through this table.
struct AnalysisModule {
    static constexpr int interfaceVersion = 1;

    Reframer::Target (*subject)(const QImage& frame, bool includeBodies);
    QList<Reframer::Target> (*track)(const QString& path, int width, int height, double duration, double samplesPerSecond,
                                     bool includeBodies, const std::function<void(double)>& progress, std::stop_token stop);

    Stabilizer::Motion (*measure)(const QString& file, const ProbeResult& probe, const Stabilizer::Progress& progress,
                                  std::stop_token stop);

    Upscaler::Denoise (*denoiseFor)(double strength);
    void (*upscale)(const QString& photo, const QString& output, double factor, double denoise, double sharpen,
                    const WorkControl& control);

    std::optional<QRect> (*subjectBox)(const QImage& mask);
    void (*removeBackground)(SubjectSegmenter& segmenter, const QString& photo, const QString& output, bool cropToSubject,
                             const WorkControl& control);
    std::shared_ptr<SubjectSegmenter> (*sharedSegmenter)();
    QImage (*alphaMask)(SubjectSegmenter& segmenter, const QImage& picture, const WorkControl& control);
    void (*loadSegmenter)(SubjectSegmenter& segmenter, const WorkControl& control);
    bool (*isSegmenterLoaded)(const SubjectSegmenter& segmenter);

    // Loads the module on first use; throws ToolError saying the analysis can't be loaded.
    static const AnalysisModule& get();
};
