#pragma once
#include <QString>
#include <array>
#include <utility>

// Settings whose values are named choices are stored by the choice's raw value text.
// A table of (case, text) pairs gives both directions; a stored text that names no case
// reads as the setting's default.
template <class Enum, std::size_t N>
using RawValues = std::array<std::pair<Enum, const char*>, N>;

template <class Enum, std::size_t N>
QString rawValueOf(const RawValues<Enum, N>& table, Enum value)
{
    for (const auto& [e, text] : table)
        if (e == value)
            return QString::fromUtf8(text);
    return {};
}

template <class Enum, std::size_t N>
Enum fromRawValue(const RawValues<Enum, N>& table, const QString& text, Enum fallback)
{
    for (const auto& [e, raw] : table)
        if (text == QLatin1String(raw))
            return e;
    return fallback;
}
