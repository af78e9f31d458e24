#pragma once
#include "Engine/core/RawValue.h"

#include <QList>
#include <QString>

// How a picture reaches a shape: cut to it, or kept whole with the rest of the frame
// filled by solid bars or by a blurred, enlarged copy. Stored and shown by the raw value.
enum class FitMethod { crop, bars, blur };

inline constexpr RawValues<FitMethod, 3> fitMethodRawValues {{
    {FitMethod::crop, "Crop"},
    {FitMethod::bars, "Fit with bars"},
    {FitMethod::blur, "Blurred fill"},
}};

const QList<FitMethod>& allFitMethods();
QString rawValue(FitMethod method);
// The method named exactly by `text`; any other text gives `fallback`.
FitMethod fitMethodFromRawValue(const QString& text, FitMethod fallback);
// Bars and blurred fill keep the whole picture; only crop cuts it.
inline bool keepsWholePicture(FitMethod method)
{
    return method != FitMethod::crop;
}
