/*
 * Turns a tool into a newly created screen for it, handing over the shared settings and, where the
 * screen queues work, the job queue from the context. The widgets are created without a parent, so
 * the caller has to place them in a parent or delete them.
 */
#include "Views/ScreenFactory.h"

#include "Views/MediaInfoView.h"
#include "Views/PlaceholderScreen.h"
#include "Views/ScreenContext.h"
#include "Views/SettingsView.h"
#include "Views/AudioEditorView.h"
#include "Views/GifMakerView.h"
#include "Views/ThumbnailsView.h"
#include "Views/TrimView.h"
#include "Views/WatermarkView.h"
#include "Views/ConverterView.h"
#include "Views/CompressorView.h"
#include "Views/AudioExtractorView.h"
#include "Views/MergeView.h"
#include "Views/QuickEditView.h"

QWidget* ScreenFactory::make(Tool tool, const ScreenContext& context)
{
    switch (tool) {
    // Information and settings take no queue; the other dedicated screens below do.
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
    // A tool without its own case gets a placeholder instead of null. This default also keeps the
    // compiler from warning about a missing case, so a new screen must be added by hand.
    default:
        return new PlaceholderScreen(tool);
    }
}
