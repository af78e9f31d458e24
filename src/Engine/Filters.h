#pragma once
#include <QString>

namespace Filters {
// Chain of atempo filters for a speed factor; returns for any input.
QString atempo(double rate);
// "scale=-2:'min(ih,H)'" for a maximum height.
QString maxHeightScale(int height);
// Escapes text for use as a value inside an ffmpeg filter graph.
QString escapeFilterValue(const QString& text);
} // namespace Filters
