#pragma once
#include <QString>

// Whether a photo file holds all of its picture, judged from the file's own structure
// before any pixel is decoded: decoders fill what is missing with grey, black or nothing
// and say so only in a log. Blocking (reads the file once, mapped); any thread.
namespace ImageIntegrity {

// True when the file's structure ends before its picture does: a JPEG without its end
// marker, a PNG without IEND, a GIF or BMP whose pixels run past the end, a TIFF (DNG and
// the TIFF-based camera RAW formats too) whose directories or strips lie beyond the end,
// a WebP shorter than its RIFF header says, an ISO media file (HEIC, AVIF, CR3) whose last
// box runs past the end. Unknown formats (camera RAW outside TIFF and ISO media among
// them: its decoder watches for the end instead), and files that aren't pictures, are false.
bool isCutShort(const QString& path);

// "Couldn't decode <name>: the file is cut short."
QString cutShortMessage(const QString& path);

} // namespace ImageIntegrity
