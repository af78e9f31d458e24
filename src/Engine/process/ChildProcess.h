#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <stop_token>

// Runs one executable (argument list, no shell) with standard input from /dev/null and
// both output streams read on the calling thread. Every callback has returned before
// run() does. A stop request sends SIGTERM to this child only, then SIGKILL after a grace
// period. The child runs in a process group of its own and is killed when the app dies
// (even by SIGKILL), so no ffmpeg or ffprobe outlives it. Throws std::system_error when
// the process can't be started.
namespace ChildProcess {

using Sink = std::function<void(const char* data, qsizetype size)>;

struct Result {
    bool exited = false;    // normal exit; exitCode is valid
    int exitCode = -1;
    int signal = 0;         // the signal that ended it, when !exited
    bool stopped = false;   // we sent the termination because of a stop request
    bool ok() const { return exited && exitCode == 0; }
};

// An empty sink sends that stream to /dev/null.
Result run(const QString& executable, const QStringList& arguments, const Sink& standardOutput,
           const Sink& standardError, std::stop_token stop = {}, int killAfterMs = 2000);

} // namespace ChildProcess
