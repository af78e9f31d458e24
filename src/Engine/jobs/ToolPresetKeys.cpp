/*
 * Maps each tool to the list of settings keys that a preset saves for it. Most cases hand back the
 * list declared beside the tool's job, so a key added there is picked up here without a change.
 * The others spell their keys out, and those have to be kept in step by hand.
 */
#include "Engine/jobs/ToolPresetKeys.h"

#include "Engine/capture/RecordingOptions.h"
#include "Engine/capture/ScreenshotCapture.h"
#include "Engine/jobs/AudioEditorJob.h"
#include "Engine/jobs/AudioExtractorJob.h"
#include "Engine/jobs/CompressorJob.h"
#include "Engine/jobs/ConverterJob.h"
#include "Engine/jobs/CropJob.h"
#include "Engine/jobs/GifJob.h"
#include "Engine/jobs/MergeJob.h"
#include "Engine/jobs/QuickEditJob.h"
#include "Engine/jobs/SceneExportJob.h"
#include "Engine/jobs/StabilizerJob.h"
#include "Engine/jobs/ThumbnailsJob.h"
#include "Engine/jobs/TrimJob.h"
#include "Engine/jobs/WatermarkJob.h"

// The keys of each tool's own settings, in the order its screen shows them, as each
// tool's job header declares them. The shared keys (GlobalKeys) belong to no tool.
QStringList presetKeys(Tool tool)
{
    // There is no default case, so compilers that warn about unhandled enum values can point out a
    // newly added tool.
    switch (tool) {
    case Tool::converter:
        return ConverterJob::settingsKeys;
    case Tool::compressor:
        return CompressorJob::settingsKeys;
    case Tool::trim:
        return TrimJob::settingsKeys;
    case Tool::merge:
        return MergeJob::settingsKeys;
    case Tool::quickEdit:
        return QuickEditJob::settingsKeys;
    case Tool::crop:
        return CropJob::settingsKeys;
    case Tool::reframe:
        return {"rf.shape", "rf.motion", "rf.bodies", "rf.size", "rf.format"};
    case Tool::watermark:
        return WatermarkJob::settingsKeys;
    case Tool::gif:
        return GifJob::settingsKeys;
    case Tool::thumbnails:
        return ThumbnailsJob::settingsKeys;
    case Tool::stabilizer:
        return StabilizerJob::settingsKeys;
    case Tool::scenes:
        return SceneExportJob::settingsKeys;
    case Tool::audio:
        return AudioExtractorJob::settingsKeys;
    case Tool::audioEditor:
        return AudioEditorJob::settingsKeys;
    case Tool::imageConverter:
        return {"img.format", "img.maxPixel", "img.quality"};
    case Tool::upscaler:
        // The same four strings are declared as constants in UpscalerJob.h. A key renamed there
        // must be renamed here too, or presets would save a key the upscaler no longer reads.
        return {"up.factor", "up.denoise", "up.sharpen", "up.format"};
    case Tool::backgroundRemover:
        return {"bg.crop"};
    case Tool::recorder:
        return RecordingOptions::settingsKeys;
    case Tool::screenshot:
        return ScreenshotCapture::settingsKeys;
    case Tool::info:
    case Tool::settings:
        return {};
    }
    // Only for a value outside the enum.
    return {};
}
