#pragma once
#include "Engine/core/RawValue.h"

#include <QList>
#include <QString>
#include <optional>

// The target shapes of a reshaped video, in the order their tiles are shown. Stored and
// shown by the raw value ("9:16"); job titles and output names use it too.
enum class AspectPreset { free, wide, vertical, square, portrait, classic, cinema };

inline constexpr RawValues<AspectPreset, 7> aspectPresetRawValues {{
    {AspectPreset::free, "Free"},
    {AspectPreset::wide, "16:9"},
    {AspectPreset::vertical, "9:16"},
    {AspectPreset::square, "1:1"},
    {AspectPreset::portrait, "4:5"},
    {AspectPreset::classic, "4:3"},
    {AspectPreset::cinema, "21:9"},
}};

const QList<AspectPreset>& allAspectPresets();
QString rawValue(AspectPreset preset);
// The preset named exactly by `text` (case-sensitive); any other text gives `fallback`.
AspectPreset aspectPresetFromRawValue(const QString& text, AspectPreset fallback);
// Width ÷ height; none for the free shape (which has no ratio at all, not 0).
std::optional<double> ratio(AspectPreset preset);
// Where the shape is used: "Reels, TikTok".
QString caption(AspectPreset preset);
