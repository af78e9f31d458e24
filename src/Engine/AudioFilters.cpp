#include "Engine/AudioFilters.h"

namespace AudioFilters {

QString loudnessNormalization()
{
    return QStringLiteral("loudnorm=I=-16:TP=-1.5:LRA=11,aformat=sample_rates=48000");
}

} // namespace AudioFilters
