#include "Engine/core/Tool.h"
#include "Engine/jobs/StabilizerJob.h"

// The keys of each tool's own settings, in the order its screen shows them. The shared
// keys ("outputDirectory", "useHardwareEncoding", "ffmpegPath", "ffprobePath") belong to
// no tool.
QStringList presetKeys(Tool tool)
{
    switch (tool) {
    case Tool::converter:
        return {"conv.preset", "conv.maxHeight", "conv.quality"};
    case Tool::compressor:
        return {"comp.mode", "comp.percent", "comp.targetMB", "comp.maxHeight", "comp.hevc"};
    case Tool::trim:
        return {"trim.fast"};
    case Tool::merge:
        return {"merge.mode"};
    case Tool::quickEdit:
        return {"qe.rotation", "qe.flipH", "qe.flipV", "qe.speed", "qe.mute", "qe.volume", "qe.maxHeight"};
    case Tool::crop:
        return {"crop.aspect", "crop.method", "crop.whiteBars", "crop.size", "crop.format"};
    case Tool::reframe:
        return {"rf.shape", "rf.motion", "rf.bodies", "rf.size", "rf.format"};
    case Tool::watermark:
        return {"wm.kind", "wm.text", "wm.logoPath", "wm.position", "wm.textSize", "wm.logoSize", "wm.opacity"};
    case Tool::gif:
        return {"gif.fps", "gif.width"};
    case Tool::thumbnails:
        return {"thumb.mode", "thumb.columns", "thumb.rows", "thumb.tileWidth"};
    case Tool::stabilizer:
        return {StabilizerJob::strengthKey, StabilizerJob::zoomKey, StabilizerJob::outputKey};
    case Tool::scenes:
        return {"scenes.threshold", "scenes.minimum", "scenes.method"};
    case Tool::audio:
        return {"ax.preset", "ax.normalize"};
    case Tool::audioEditor:
        return {"ae.fadeIn", "ae.fadeOut", "ae.volume", "ae.normalize", "ae.trimSilence", "ae.format"};
    case Tool::imageConverter:
        return {"img.format", "img.maxPixel", "img.quality"};
    case Tool::upscaler:
        return {"up.factor", "up.denoise", "up.sharpen", "up.format"};
    case Tool::backgroundRemover:
        return {"bg.crop"};
    case Tool::recorder:
        return {"rec.systemAudio", "rec.microphone", "rec.cursor", "rec.clicks", "rec.fps", "rec.retina",
            "rec.hevc", "rec.countdown", "rec.hideApp"};
    case Tool::screenshot:
        return {"shot.mode", "shot.toFile", "shot.toClipboard", "shot.jpeg", "shot.delay", "shot.pointer",
            "shot.shadow", "shot.sound", "shot.hideApp"};
    case Tool::info:
    case Tool::settings:
        return {};
    }
    return {};
}
