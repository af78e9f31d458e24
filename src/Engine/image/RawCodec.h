#pragma once
#include "Engine/image/ImageMetadata.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// Camera RAW reading through LibRaw: DNG, CR2, CR3, NEF, ARW, RAF, ORF, RW2, PEF and the
// other formats it knows. Pictures come out developed the way the camera shot them: its
// white balance, sRGB, 8 bits, turned upright, at full size. Blocking; any thread.
namespace RawCodec {

// The developed picture's size (upright) when LibRaw takes the file as a camera RAW, read
// from the header alone; nothing for other files (a plain TIFF is not a RAW).
std::optional<QSize> probe(const QString& path);

// Develops the picture; with maxPixel > 0 shrunk so its longer side is at most that. Null
// on failure. Throws ToolError::message ("Couldn't decode <name>: the file is cut short.")
// when the raw data runs past the end of the file.
QImage read(const QString& path, int maxPixel = 0);

// The camera's metadata for the developed picture: EXIF (orientation 1, the pixels being
// upright; without the raw file's own layout and DNG colour tags), IPTC and XMP.
ImageMetadata metadata(const QString& path);

} // namespace RawCodec
