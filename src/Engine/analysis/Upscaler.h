#pragma once
#include "Engine/core/WorkControl.h"

#include <QSize>
#include <QString>

// Classic enlargement of photos: gentle noise reduction at the photo's own size,
// Lanczos resampling, then an unsharp mask, with the borders read as repeated edge
// pixels so they are never darkened. Blocking; run it off the main thread.
namespace Upscaler {

// The largest result, in pixels (width × height), that is made at all.
inline constexpr qint64 pixelLimit = 120'000'000;

// The bilateral filter that stands for a noise-reduction strength (0…1): 0 turns it off.
struct Denoise {
    double sigmaColor = 0; // in 8-bit levels
    double sigmaSpace = 0; // in pixels
    int diameter = 0;
    bool isOff() const { return diameter == 0; }
};
Denoise denoiseFor(double strength);

// Enlarges `photo` by `factor` and writes it to `output`, whose extension picks the format
// (jpg, jpeg, png, heic, heif, tif, tiff, gif, bmp; anything else is written as PNG) at
// quality 0.92, upright, without metadata; `denoise` and `sharpen` (0…1) set the strength
// of the noise reduction and of the sharpening, 0 turning each off. The size limit is
// checked from the file's header, before anything is decoded. Never replaces an existing
// file and leaves nothing behind on failure.
// Throws ToolError::message: "Couldn't read <name>.", "<name> would be <W> × <H>, which is
// too large. Choose a smaller scale.", "Can't scale <name> by <factor>. Choose a scale from
// 1.5× to 4×.", "Couldn't decode <name>.", "Couldn't render <name>.", "Can't write <EXT>
// files.", "Couldn't save <output name>.".
// Reports its stages and rows on `control` and stops within a band of rows once it is
// stopped (CancelledError), leaving nothing.
void upscale(const QString& photo, const QString& output, double factor, double denoise, double sharpen,
             const WorkControl& control = {});

} // namespace Upscaler
