#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

// Whether a sound server answers where ffmpeg's PulseAudio inputs look for one (PulseAudio
// itself, or PipeWire's PulseAudio service): PULSE_SERVER, then the client configuration's
// default server, then the user's and the system's sockets. A recording asks for the
// computer's sound or the microphone only when one does.
namespace SoundServer {

// The addresses tried, in order ("unix:/run/user/1000/pulse/native", "tcp:host:4713").
QStringList addresses();
// Connects to each address until one accepts. A local socket answers at once; a remote
// server may take up to about a second. Any thread.
bool answers();
// Runs answers() on a pool thread; `done` gets the answer on the main thread, unless
// `context` has gone by then.
void check(QObject* context, std::function<void(bool)> done);

} // namespace SoundServer
