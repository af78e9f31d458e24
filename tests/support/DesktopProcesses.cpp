/*
 * Starts, watches and ends child processes using plain POSIX calls, with no event loop. The rest
 * is built on spawn(), which forks, sets up the child and reports whether the exec worked; callers
 * then own the pid and have to reap it, through end(), alive() or waitpid. startPulseAudio() also
 * changes this program's own environment, which later children inherit because spawn() copies it.
 */
#include "DesktopProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace DesktopProcesses {

bool listingTests()
{
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests");
}

pid_t spawn(const QStringList& command, const QString& logPath, const QStringList& env, const User* user)
{
    // argv holds bare pointers into these byte arrays, so they have to outlive the fork, and the
    // pointers are taken once the list is complete.
    std::vector<QByteArray> store;
    for (const QString& a : command)
        store.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Our environment, then `env` in order: a later entry replaces an earlier one.
    std::vector<QByteArray> envStore;
    const auto put = [&](const QByteArray& entry) {
        // The key keeps its '=', so that replacing PATH= leaves a variable such as PATH_EXTRA=
        // alone.
        const QByteArray key = entry.left(entry.indexOf('=') + 1);
        std::erase_if(envStore, [&](const QByteArray& e) { return e.startsWith(key); });
        envStore.push_back(entry);
    };
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    for (const QString& o : env)
        put(o.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const QByteArray log = logPath.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(logPath);
    const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Carries the errno of a failed exec back to the parent. Both ends are close-on-exec, so a
    // successful exec closes the child's write end and the parent reads end-of-file.
    int failed[2] = {-1, -1};
    if (out < 0 || in < 0 || ::pipe2(failed, O_CLOEXEC) != 0) {
        for (const int fd : {out, in})
            if (fd >= 0)
                ::close(fd);
        return -1;
    }
    // Taken before the fork, so the child can tell whether its parent ended before the death
    // signal was armed; that signal would then never come.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Groups first and the uid last: once root is given up, the process may no longer change
        // its groups.
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0))
            ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // after setuid, which clears it
        if (::getppid() != parent)
            ::_exit(125);
        ::execvpe(argv[0], argv.data(), envp.data());
        const int error = errno;
        (void)!::write(failed[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(failed[1]);
    ::close(out);
    ::close(in);
    int error = 0;
    ssize_t n;
    // Blocks until the child has either replaced itself or exited. The parent's own write end must
    // be closed by now, or end-of-file would never arrive.
    while ((n = ::read(failed[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(failed[0]);
    if (pid < 0)
        return -1;
    if (n > 0) { // exec failed: not installed
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

bool alive(pid_t pid)
{
    // waitpid gives 0 while the child runs. An ended child is reaped here and its exit status is
    // lost; later calls get -1 and still answer false.
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

int runQuiet(const QStringList& command)
{
    const pid_t pid = spawn(command);
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitFor(const std::function<bool()>& ready, int ms, pid_t watched)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (ready())
            return true;
        if (watched > 0 && !alive(watched))
            return false;
        QThread::msleep(40);
    }
    // One last look after the deadline, so a condition that came true during the final sleep
    // counts, and ready() is tested even when ms is 0.
    return ready();
}

void end(pid_t pid)
{
    // kill() takes 0 and negative numbers as process groups, so a failed spawn's -1 must not reach
    // it.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    QElapsedTimer t;
    t.start();
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (t.elapsed() > 3000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        QThread::msleep(20);
    }
}

pid_t startPulseAudio(const QString& dir, const QString& sinkName, const QString& logPath, const QStringList& env,
                      QString* failure)
{
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before the spawn, so that the daemon inherits both paths.
    qputenv("PULSE_RUNTIME_PATH", dir.toLocal8Bit());
    qputenv("PULSE_STATE_PATH", dir.toLocal8Bit());
    const pid_t pulse = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                               "--use-pid-file=no", "--system=false", "-L",
                               "module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native", "-L",
                               "module-null-sink sink_name=" + sinkName, "-L",
                               // The microphone: a sine played into a sink of its own. PulseAudio's
                               // sine source stops delivering under a heavy load; a sink's monitor
                               // keeps the sound card's pace however busy the machine is.
                               "module-null-sink sink_name=tarvel_mic", "-L",
                               "module-sine sink=tarvel_mic frequency=880"},
                              logPath, env);
    if (pulse < 0) {
        *failure = QStringLiteral("pulseaudio is not installed");
        return -1;
    }
    // Needed before the first pactl call, which finds the private server through it.
    qputenv("PULSE_SERVER", "unix:" + dir.toLocal8Bit() + "/native");
    // Setting the default source doubles as the readiness check: pactl succeeds once the server
    // answers and the source exists. A daemon that ends early stops the wait before the 20 s are
    // up.
    if (!waitFor([] { return runQuiet({"pactl", "set-default-source", "tarvel_mic.monitor"}) == 0; }, 20000, pulse)) {
        end(pulse);
        *failure = QStringLiteral("pulseaudio didn't start");
        return -1;
    }
    runQuiet({"pactl", "set-default-sink", sinkName});
    return pulse;
}

BusyLoad::BusyLoad(int loops)
{
    for (int i = 0; i < loops; ++i)
        if (const pid_t pid = spawn({"sh", "-c", "while :; do :; done"}); pid > 0)
            m_pids.push_back(pid);
}

BusyLoad::~BusyLoad()
{
    // Signals the whole list before reaping, so no loop keeps spinning while another is waited
    // for.
    for (const pid_t pid : m_pids)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : m_pids)
        ::waitpid(pid, nullptr, 0);
}

} // namespace DesktopProcesses
