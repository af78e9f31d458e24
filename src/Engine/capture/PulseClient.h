#pragma once

// The capture module's own link to the sound server, through libpulse: what PulseAudio's
// clients (pactl, ffmpeg's PulseAudio inputs) reach, PipeWire's PulseAudio service included.
namespace PulseClient {

// Whether a server answers where libpulse looks for one by itself: PULSE_SERVER, the client
// configuration, then the user's runtime folder (wherever XDG_RUNTIME_DIR, or its absence,
// puts it) and the system's. Never starts a server. A local server answers at once; a remote
// one that doesn't is given up after `limitMs`. Blocking; any thread.
bool serverAnswers(int limitMs);

} // namespace PulseClient
