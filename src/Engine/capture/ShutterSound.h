#pragma once
#include <QString>

// The shutter sound of a screenshot: "camera-shutter" of the freedesktop sound theme,
// played through the media module. Main thread.
namespace ShutterSound {
// The sound file, or an empty text when the theme is not installed.
QString path();
// Starts playing it; false (and nothing heard, nothing reported) when there is no file
// or the media module can't be loaded.
bool play();
// How many times play() started the sound in this run (tests).
int timesPlayed();
} // namespace ShutterSound
