#pragma once
#include <QString>

// The sound server of the tests that play through the real player: a PulseAudio null sink of
// this test program's own, started before the test makes a player and ended with the program.
// Playback then runs the same on every machine, with or without a sound server of its own,
// beside other test programs, and out of no one's speakers.
namespace PrivateSoundServer {

// Starts it, once; empty when it answers, otherwise why it didn't start.
QString start();

} // namespace PrivateSoundServer
