#pragma once
#include <QString>

// Audio filter pieces more than one tool uses.
namespace AudioFilters {

// EBU R128 loudness normalisation to -16 LUFS, ending at 48 kHz. loudnorm only works
// at 192 kHz; with resamplers of our own on both sides ffmpeg inserts none, so the
// source's channel layout carries straight through. ffmpeg 5.1's own resamplers can
// leave the layout undecided ("Cannot select channel layout") for encoders that
// accept any layout (AAC, PCM, FLAC), above all after a seek.
QString loudnessNormalization();

// "volume=-6dB": whole decibels, the fraction dropped toward zero; empty for no change
// (zero, or not a number).
QString volume(double decibels);

} // namespace AudioFilters
