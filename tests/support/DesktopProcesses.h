#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>
#include <vector>

// The daemons of the private desktops the capture tests run on (X11 and Wayland). They start
// from a static initialiser, before the QApplication and before any other thread, and end with
// the program; each gets a parent-death signal, so none outlives a crashed test program.
namespace DesktopProcesses {

// Whether this run only lists the tests (the build does, to discover them): no desktop then.
bool listingTests();

// Starts `command` with stdin from /dev/null and stdout and stderr appended to `logPath`
// (nowhere when empty). `env` adds or replaces variables (a later entry wins); `user` drops
// root to that uid/gid first. Inherits every descriptor not marked close-on-exec.
// -1 when it can't be run (not installed).
struct User {
    uid_t uid;
    gid_t gid;
};
pid_t spawn(const QStringList& command, const QString& logPath = {}, const QStringList& env = {},
            const User* user = nullptr);
// Runs a command to its end, quietly: its exit code, or -1 when it can't be run or crashed.
int runQuiet(const QStringList& command);
bool alive(pid_t pid);
// Polls until ready() (there is no event loop yet), giving up early when `watched` has ended.
bool waitFor(const std::function<bool()>& ready, int ms, pid_t watched = 0);
// SIGTERM, then SIGKILL after 3 s; reaps it.
void end(pid_t pid);

// A PulseAudio server private to this run, its socket in `dir`: a null sink `sinkName` (the
// computer's sound) and an 880 Hz sine heard on "tarvel_mic.monitor" (the microphone), both
// defaults.
// Sets PULSE_SERVER (and the runtime and state paths) for this program; `env` goes to the
// daemon. Returns the daemon (-1 and a reason in `failure` when it didn't come up).
pid_t startPulseAudio(const QString& dir, const QString& sinkName, const QString& logPath, const QStringList& env,
                      QString* failure);

// Busy loops (`sh` spinning), as many as asked, for tests that must hold up on a loaded
// machine; they end with the object.
class BusyLoad {
public:
    explicit BusyLoad(int loops);
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<pid_t> m_pids;
};

} // namespace DesktopProcesses
