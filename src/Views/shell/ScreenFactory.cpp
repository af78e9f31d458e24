/*
 * Maps each tool to a newly built screen and passes it the shared services it needs from the
 * context. Nothing is cached: two calls for the same tool give two independent widgets.
 * MainWindow::showScreen() calls this on every switch and takes over the result.
 */
#include "Views/shell/ScreenFactory.h"

#include "Views/screens/utilities/MediaInfoView.h"
#include "Views/shell/ScreenContext.h"
#include "Views/screens/utilities/SettingsView.h"
#include "Views/screens/audio/AudioEditorView.h"
#include "Views/screens/video/GifMakerView.h"
#include "Views/screens/video/ThumbnailsView.h"
#include "Views/screens/video/TrimView.h"
#include "Views/screens/video/WatermarkView.h"
#include "Views/screens/video/ConverterView.h"
#include "Views/screens/video/CompressorView.h"
#include "Views/screens/audio/AudioExtractorView.h"
#include "Views/screens/video/MergeView.h"
#include "Views/screens/video/QuickEditView.h"
#include "Views/screens/video/ReframeView.h"
#include "Views/screens/capture/RecorderScreen.h"
#include "Views/screens/capture/ScreenshotView.h"
#include "Views/screens/video/SceneDetectionView.h"
#include "Views/screens/video/CropView.h"
#include "Views/screens/video/StabilizerView.h"
#include "Views/screens/image/ImageConverterView.h"
#include "Views/screens/image/UpscalerView.h"
#include "Views/screens/image/BackgroundRemoverView.h"

// The screen comes back without a parent, so the caller owns it until it sets one. The context
// itself may be a temporary, as in showScreen(): the screens are handed the queue and settings it
// refers to, not the context.
QWidget* ScreenFactory::make(Tool tool, const ScreenContext& context)
{
    // There is no default case, as one would silence the compiler's warning about a missing tool.
    // showScreen() uses the result without a null check, so a new Tool value needs its case here
    // before it can be selected.
    switch (tool) {
    case Tool::info: return new MediaInfoView(context.settings);
    case Tool::settings: return new SettingsView(context.settings);
    case Tool::trim: return new TrimView(context.queue, context.settings);
    case Tool::audioEditor: return new AudioEditorView(context.queue, context.settings);
    case Tool::gif: return new GifMakerView(context.queue, context.settings);
    case Tool::thumbnails: return new ThumbnailsView(context.queue, context.settings);
    case Tool::watermark: return new WatermarkView(context.queue, context.settings);
    case Tool::converter: return new ConverterView(context.queue, context.settings);
    case Tool::compressor: return new CompressorView(context.queue, context.settings);
    case Tool::audio: return new AudioExtractorView(context.queue, context.settings);
    case Tool::merge: return new MergeView(context.queue, context.settings);
    case Tool::quickEdit: return new QuickEditView(context.queue, context.settings);
    case Tool::reframe: return new ReframeView(context.queue, context.settings);
    // Like the info, settings and screenshot screens, this one gets only the settings and no
    // access to the job queue through its constructor.
    case Tool::recorder: return new RecorderScreen(context.settings);
    case Tool::screenshot: return new ScreenshotView(context.settings);
    case Tool::scenes: return new SceneDetectionView(context.queue, context.settings);
    case Tool::crop: return new CropView(context.queue, context.settings);
    case Tool::stabilizer: return new StabilizerView(context.queue, context.settings);
    case Tool::imageConverter: return new ImageConverterView(context.queue, context.settings);
    case Tool::upscaler: return new UpscalerView(context.queue, context.settings);
    case Tool::backgroundRemover: return new BackgroundRemoverView(context.queue, context.settings);
    }
    // Every tool has its screen; the compiler names a tool left out of the switch.
    return nullptr;
}
