#pragma once
#include <QString>

// Short sounds (the shutter) through Qt Multimedia; part of the media module. Main thread.
namespace SoundPlayer {
// Starts playing the file from its start, stopping what this played before.
void play(const QString& file);
} // namespace SoundPlayer
