#pragma once
#include <QString>

// Audio filter pieces more than one tool uses.
namespace AudioFilters {

// EBU R128 loudness normalisation to -16 LUFS, ending at 48 kHz. loudnorm works at
// 192 kHz internally, so the rate has to come down again; aformat lets ffmpeg insert
// the resampler itself and keeps the source's channels, where an explicit aresample
// after loudnorm makes ffmpeg 5.1 fail with "Cannot select channel layout" for most
// encoders, and forcing "-ac" instead breaks 5.1 sources into MP3.
QString loudnessNormalization();

} // namespace AudioFilters
