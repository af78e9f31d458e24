#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

// Runs one executable (argument list, no shell) with standard input from /dev/null (or an
// Input) and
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

// A standard input that another thread writes to while run() runs (ffmpeg's "q" that ends
// a recording cleanly). Without one the child reads /dev/null. It is a socket, so a write
// after the child has gone fails instead of raising SIGPIPE.
class Input {
public:
    // Sends the bytes without blocking; false when the child has not started or has ended,
    // or the bytes did not all fit.
    bool write(const QByteArray& bytes);
    // Whether run() has started the child and not yet returned.
    bool attached() const;

private:
    friend Result run(const QString&, const QStringList&, const Sink&, const Sink&, std::stop_token, int,
                      const std::shared_ptr<Input>&);
    mutable std::mutex m_mutex;
    int m_fd = -1;
};

// An empty sink sends that stream to /dev/null.
Result run(const QString& executable, const QStringList& arguments, const Sink& standardOutput,
           const Sink& standardError, std::stop_token stop = {}, int killAfterMs = 2000,
           const std::shared_ptr<Input>& input = {});

} // namespace ChildProcess
