/*
 * Answers questions about a target shape: its text, its proportions and its caption. The list and
 * both text conversions read the one table, aspectPresetRawValues, so they can't disagree, while
 * ratio() and caption() each carry a switch of their own that a new preset must be added to.
 */
#include "Engine/analysis/AspectPreset.h"

const QList<AspectPreset>& allAspectPresets()
{
    // Built once, on the first call, in the table's order; callers share the one list by
    // reference.
    static const QList<AspectPreset> all = [] {
        QList<AspectPreset> list;
        for (const auto& [preset, raw] : aspectPresetRawValues)
            list << preset;
        return list;
    }();
    return all;
}

QString rawValue(AspectPreset preset)
{
    return rawValueOf(aspectPresetRawValues, preset);
}

AspectPreset aspectPresetFromRawValue(const QString& text, AspectPreset fallback)
{
    return fromRawValue(aspectPresetRawValues, text, fallback);
}

std::optional<double> ratio(AspectPreset preset)
{
    switch (preset) {
    case AspectPreset::free:
        return std::nullopt;
    case AspectPreset::wide:
        return 16.0 / 9.0;
    case AspectPreset::vertical:
        return 9.0 / 16.0;
    case AspectPreset::square:
        return 1.0;
    case AspectPreset::portrait:
        return 0.8;
    case AspectPreset::classic:
        return 4.0 / 3.0;
    case AspectPreset::cinema:
        return 21.0 / 9.0;
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new preset is left out.
    return std::nullopt;
}

QString caption(AspectPreset preset)
{
    switch (preset) {
    case AspectPreset::free:
        return QStringLiteral("Any shape");
    case AspectPreset::wide:
        return QStringLiteral("YouTube, TV");
    case AspectPreset::vertical:
        return QStringLiteral("Reels, TikTok");
    case AspectPreset::square:
        return QStringLiteral("Square posts");
    case AspectPreset::portrait:
        return QStringLiteral("Instagram feed");
    case AspectPreset::classic:
        return QStringLiteral("Older TV, iPad");
    case AspectPreset::cinema:
        return QStringLiteral("Widescreen");
    }
    return {};
}
