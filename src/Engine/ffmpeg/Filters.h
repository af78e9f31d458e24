#pragma once
#include <QString>

namespace Filters {
// Chain of atempo filters for a speed factor; returns for any input.
QString atempo(double rate);
// "scale=-2:'min(ih,H)'" for a maximum height.
QString maxHeightScale(int height);
// The video bitstream filter ("-bsf:v") that makes a stream's last picture last until
// `seconds` on the output's timeline, in the sample table and the edit list alike, with or
// without reordered frames. Presentation times stay as they are.
QString holdLastFrameUntil(double seconds);
// Escapes text (a path, a caption) for use as an option value inside an ffmpeg filter
// graph, both levels: write it unquoted, e.g. "movie=filename=" + escapeFilterValue(path).
// drawtext's own %{...} expansion is a further level: pass expansion=none with user text.
QString escapeFilterValue(const QString& text);
} // namespace Filters
