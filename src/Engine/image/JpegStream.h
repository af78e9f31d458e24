#pragma once
#include "Engine/core/WorkControl.h"
#include "Engine/image/ImageFormat.h"
#include "Engine/image/ImageMetadata.h"

#include <QString>

// Full-size conversion to JPEG, PNG or TIFF a few rows at a time: JPEG and PNG sources are
// decoded and encoded row by row without ever holding the whole picture; a HEIF source is
// decoded once and its pixels are encoded where libheif put them. Blocking; any thread.
namespace JpegStream {

enum class Result {
    ok,
    notHandled, // a source or a detail this road doesn't take (the caller uses the general one)
    failed, // decoding or writing failed; the target may hold a partial file
};

// Encodes `source` at its stored size into `target` (an existing empty file) at `quality`
// (0…1), keeping its EXIF (with the orientation tag the stored pixels need; HEIF pixels
// come out upright), XMP and colour profile. Each file is parsed once. Reports its rows on
// `control` and stops once it is stopped (`failed`; the caller asks the control why).
Result convert(const QString& source, const QString& target, double quality, const WorkControl& control = {});

// The same to `format`: JPEG as above; TIFF (LZW) with the orientation tag the stored
// pixels need; PNG only for pixels that are upright already (its orientation tag isn't
// honoured by viewers). Sources with transparency or 16-bit samples, and IPTC, are left to
// the general road for PNG and TIFF, which keeps them; other formats are not handled.
Result convert(const QString& source, const QString& target, ImageFormat format, double quality,
               const WorkControl& control = {});

} // namespace JpegStream
