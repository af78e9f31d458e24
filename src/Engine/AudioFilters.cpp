/*
 * Supplies the audio filter chain as text for ffmpeg's audio filter argument.
 */
#include "Engine/AudioFilters.h"

namespace AudioFilters {

QString loudnessNormalization()
{
    return QStringLiteral("aresample=192000,loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000");
}

} // namespace AudioFilters
