#pragma once
#include <functional>

class QObject;

// Whether a sound server answers where ffmpeg's PulseAudio inputs look for one (PulseAudio
// itself, or PipeWire's PulseAudio service). libpulse is asked, as those inputs ask it, so
// the server is found wherever its clients find it. A recording asks for the computer's
// sound or the microphone only when one answers.
namespace SoundServer {

// Loads the capture module on first use (false when it can't be loaded). A local server
// answers at once; a remote one is given up after about a second. Any thread.
bool answers();
// Runs answers() on a pool thread; `done` gets the answer on the main thread, unless
// `context` has gone by then.
void check(QObject* context, std::function<void(bool)> done);

} // namespace SoundServer
