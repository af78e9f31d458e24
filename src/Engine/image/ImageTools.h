#pragma once
#include "Engine/core/ToolError.h"
#include "Engine/core/WorkControl.h"
#include "Engine/image/ImageFormat.h"
#include "Engine/image/ImageMetadata.h"

#include <QImage>
#include <QString>

// Native image conversion (no ffmpeg). Blocking; run it off the main thread.
namespace ImageTools {

// Decodes image 0 of `source` and writes it to `output` as `format`.
// maxPixel < 1: full size, pixels as stored, the source's metadata (EXIF, GPS, IPTC, XMP,
// orientation) kept as far as the format holds it; formats without an orientation tag
// (PNG, GIF, BMP) get upright pixels instead. maxPixel >= 1: upright, longer side at most
// maxPixel, no metadata. `quality` (0…1) is the lossy quality for JPEG and HEIC.
// Never replaces an existing file (a name taken meanwhile gets the next free "(n)") and
// leaves no partial file behind.
// Throws ToolError::message: "Couldn't read <name>.", "Couldn't decode <name>.",
// "This computer can't write <ext>.", "Couldn't save <output name>.".
// A picture beyond ImageSource::pixelBudget is refused before decoding. Reports its stages
// (and the rows of a streamed JPEG) on `control` and stops within a few rows once it is
// stopped (CancelledError), leaving nothing.
void convert(const QString& source, const QString& output, ImageFormat format, int maxPixel, double quality,
             const WorkControl& control = {});

enum class WriteResult { ok, unsupported, failed };

// What write did: the file it published, or why it published none.
struct Written {
    WriteResult result = WriteResult::failed;
    // The file written: `output`, or "name (n).ext" when another program took that name
    // while the picture was being encoded.
    QString path;
    // A failure as a sentence naming the file, with the system's own words where it gave
    // any ("Couldn't save a.png: No space left on device.").
    QString error;
    bool ok() const { return result == WriteResult::ok; }
    operator WriteResult() const { return result; }
};

// Encodes a picture as a new file at `output` through a hidden partial file in the same
// folder, moved into place only when complete; an existing file at `output` is never
// replaced (the picture goes to the next free "name (n).ext", which `path` names).
// `orientation` is the EXIF orientation the stored pixels need (1 when upright).
// Encoders that write as they go give up once `control` is stopped (CancelledError; the
// partial file goes).
Written write(const QImage& image, const QString& output, ImageFormat format, double quality,
              const ImageMetadata& metadata = {}, int orientation = 1, const WorkControl& control = {});
// The error for a write() on this thread that ended `failed`: "The disk holding <folder> is
// full." or the output folder removed meanwhile when that was why, else "Couldn't save
// <output name>.".
ToolError saveError(const QString& output);

} // namespace ImageTools
