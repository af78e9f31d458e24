#include "Engine/ffmpeg/AudioFilters.h"

#include <algorithm>
#include <cmath>

namespace AudioFilters {

QString loudnessNormalization()
{
    return QStringLiteral("aresample=192000,loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000");
}

QString volume(double decibels)
{
    if (decibels == 0 || !std::isfinite(decibels))
        return {};
    // Bounded so an absurd stored value can't overflow the conversion.
    const qint64 whole = qint64(std::clamp(std::trunc(decibels), -1e6, 1e6));
    return QStringLiteral("volume=") + QString::number(whole) + QStringLiteral("dB");
}

} // namespace AudioFilters
