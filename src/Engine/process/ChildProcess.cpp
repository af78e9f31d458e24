/*
 * Runs a child program and blocks until it has ended, handing its output to the sinks on the
 * calling thread. run() prepares everything the child needs, forks, learns through a close-on-exec
 * pipe whether exec worked, then polls the outputs, a wake pipe written by the stop callback and,
 * where available, a pidfd. A stop sends SIGTERM, then SIGKILL once killAfterMs has passed.
 * Meanwhile another thread may call Input::write(), which shares the socket with run() under the
 * Input's mutex.
 */
#include "Engine/process/ChildProcess.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Owns one descriptor, with -1 for none. It can't be copied, so a descriptor is closed once, and
// reset() may be called early or repeatedly.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

void makePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category());
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
}

// Gives -1 where the headers or the kernel lack pidfds; run() then checks on the child at least
// every 200 ms.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return int(fd);
    }
#endif
    (void)pid;
    return -1;
}

} // namespace

namespace ChildProcess {

// Doesn't wait for room: a full socket gives false, possibly after part of the bytes went out. A
// closed far end also gives false rather than raising SIGPIPE.
bool Input::write(const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return false;
    const ssize_t sent = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent == bytes.size();
}

bool Input::attached() const
{
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

// A stream without a sink goes to /dev/null, and without an input the child reads /dev/null.
// Failing to set up, fork or exec throws std::system_error; a child that ran and failed is
// reported in the Result.
Result run(const QString& executable, const QStringList& arguments, const Sink& standardOutput,
           const Sink& standardError, std::stop_token stop, int killAfterMs, const std::shared_ptr<Input>& input)
{
    Fd outRead, outWrite, errRead, errWrite, wakeRead, wakeWrite, inParent, inChild;
    // A socket pair rather than a pipe, because Input::write() uses send(), which works only on
    // sockets.
    if (input) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw std::system_error(errno, std::generic_category());
        inParent.fd = pair[0];
        inChild.fd = pair[1];
    }
    if (standardOutput) {
        makePipe(outRead, outWrite);
        // A roomy pipe lets a fast producer (raw samples, frames) write in big strides.
        ::fcntl(outWrite.fd, F_SETPIPE_SZ, 1 << 20);
    }
    if (standardError)
        makePipe(errRead, errWrite);
    makePipe(wakeRead, wakeWrite);
    ::fcntl(wakeWrite.fd, F_SETFL, O_NONBLOCK);

    const QByteArray program = QFile::encodeName(executable);
    std::vector<QByteArray> argStore;
    argStore.reserve(size_t(arguments.size()) + 1);
    argStore.push_back(program);
    for (const QString& a : arguments)
        argStore.push_back(QFile::encodeName(a));
    // argv points into argStore, which must not change after this. Both are built before the fork,
    // as the child may not allocate memory.
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devNull.fd < 0)
        throw std::system_error(errno, std::generic_category());
    // The child writes errno here when exec fails; a close without data means it ran.
    Fd execRead, execWrite;
    makePipe(execRead, execWrite);

    // Registered before the launch so a stop request at any moment is seen.
    std::stop_callback onStop(stop, [fd = wakeWrite.fd] {
        // Runs on the thread that requests the stop, or right here if that has already happened.
        // onStop is declared after wakeWrite and so destroyed first, which keeps the descriptor
        // open for the callback.
        const char byte = 1;
        [[maybe_unused]] auto n = ::write(fd, &byte, 1);
    });

    Result result;
    if (stop.stop_requested()) {
        result.stopped = true;
        result.signal = SIGTERM;
        return result;
    }

    const int inFd = input ? inChild.fd : devNull.fd;
    const int outFd = standardOutput ? outWrite.fd : devNull.fd;
    const int errFd = standardError ? errWrite.fd : devNull.fd;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category());
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        // A group of its own: the terminal's signals meant for the app don't reach it.
        ::setpgid(0, 0);
        // Dies with the thread that started it (which waits for it), so with the app too.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect no death signal would come, but the parent
        // id has changed by then.
        if (::getppid() != parent)
            ::_exit(127);
        if (::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0)
            ::_exit(127);
        // Default signal handling and nothing blocked, whatever the app's threads set up.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            ::sigaction(sig, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.constData(), argv.data(), environ);
        // Kept before write() can overwrite errno.
        const int error = errno;
        [[maybe_unused]] auto n = ::write(execWrite.fd, &error, sizeof error);
        ::_exit(127);
    }
    // The parent's copies of the write ends must go, or the reads below would never see end of
    // file.
    outWrite.reset();
    errWrite.reset();
    execWrite.reset();
    inChild.reset();
    {
        // Blocks until exec has succeeded or failed. A whole int is exec's errno; no data also
        // covers a child that left before exec, which shows up later as exit code 127.
        int error = 0;
        ssize_t got;
        do {
            got = ::read(execRead.fd, &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        if (got == ssize_t(sizeof error)) {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
            throw std::system_error(error, std::generic_category());
        }
    }

    // The caller may write from now until the child is gone.
    struct Attach {
        Input* input;
        Attach(Input* in, int fd) : input(in)
        {
            if (input) {
                std::lock_guard lock(input->m_mutex);
                input->m_fd = fd;
            }
        }
        // Runs before inParent closes, since attach is declared later, so write() can't use a
        // closed or reused descriptor.
        ~Attach()
        {
            if (input) {
                std::lock_guard lock(input->m_mutex);
                input->m_fd = -1;
            }
        }
    } attach(input.get(), inParent.fd);

    Fd pidFd(openPidFd(pid));
    QElapsedTimer sinceTerm;
    QElapsedTimer sinceExit;
    bool childEnded = false;
    int status = 0;
    // Once the child is collected its pid may be reused, so childEnded guards later waits and
    // kills.
    auto reap = [&](bool block) {
        if (childEnded)
            return true;
        pid_t r;
        do {
            r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            childEnded = true;
            sinceExit.start();
        }
        return childEnded;
    };

    std::vector<char> buffer(size_t(1) << 20);

    // Should a sink throw, the child must not outlive the call.
    struct Reaper {
        const bool& ended;
        pid_t pid;
        ~Reaper()
        {
            if (ended)
                return;
            ::kill(pid, SIGKILL);
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
        }
    } reaper {childEnded, pid};

    // Reads until both pipes are closed; a grandchild that keeps a pipe open can hold us
    // only briefly once the child itself has ended.
    while (outRead.fd >= 0 || errRead.fd >= 0) {
        pollfd fds[4];
        int n = 0;
        int outIdx = -1, errIdx = -1, wakeIdx = -1, pidIdx = -1;
        if (outRead.fd >= 0) { outIdx = n; fds[n++] = {outRead.fd, POLLIN, 0}; }
        if (errRead.fd >= 0) { errIdx = n; fds[n++] = {errRead.fd, POLLIN, 0}; }
        if (wakeRead.fd >= 0) { wakeIdx = n; fds[n++] = {wakeRead.fd, POLLIN, 0}; }
        if (pidFd.fd >= 0 && !childEnded) { pidIdx = n; fds[n++] = {pidFd.fd, POLLIN, 0}; }

        // Later cases override earlier ones. With killAfterMs 2000 and 1500 ms gone since SIGTERM,
        // poll waits at most 500 ms.
        int timeout = -1;
        if (pidFd.fd < 0 && !childEnded)
            timeout = 200;
        if (result.stopped && !childEnded)
            timeout = std::max<int>(1, killAfterMs - int(sinceTerm.elapsed()));
        if (childEnded)
            timeout = std::max<int>(0, 500 - int(sinceExit.elapsed()));
        if (result.stopped && !childEnded && sinceTerm.elapsed() >= killAfterMs) {
            ::kill(pid, SIGKILL);
            timeout = 200;
        }

        const int ready = ::poll(fds, nfds_t(n), timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }

        auto drain = [&](int idx, Fd& fd, const Sink& sink) {
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            // One read per round, so neither stream starves the other. After a hang-up the
            // buffered data still comes out first; only a read of 0 closes our end.
            const ssize_t got = ::read(fd.fd, buffer.data(), buffer.size());
            if (got > 0)
                sink(buffer.data(), qsizetype(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                fd.reset();
        };
        drain(outIdx, outRead, standardOutput);
        drain(errIdx, errRead, standardError);

        if (wakeIdx >= 0 && (fds[wakeIdx].revents & POLLIN)) {
            // Closed so that the stop is handled once. A child that has already ended gets no
            // signal and isn't marked stopped.
            wakeRead.reset();
            if (!reap(false)) {
                ::kill(pid, SIGTERM);
                result.stopped = true;
                sinceTerm.start();
            }
        }
        if (!childEnded && (pidIdx >= 0 ? (fds[pidIdx].revents & POLLIN) : true))
            reap(false);
        if (childEnded && sinceExit.elapsed() >= 500)
            break;
    }
    outRead.reset();
    errRead.reset();

    // With no sinks the loop above never runs, so the whole wait happens here and the stop token
    // is checked about every 10 ms.
    if (!childEnded) {
        // Pipes closed but the child still runs (it closed its outputs itself).
        while (!reap(false)) {
            if (result.stopped && sinceTerm.elapsed() >= killAfterMs)
                ::kill(pid, SIGKILL);
            if (!result.stopped && stop.stop_requested()) {
                ::kill(pid, SIGTERM);
                result.stopped = true;
                sinceTerm.start();
            }
            ::usleep(10000);
        }
    }

    // Independent of stopped: a child that catches SIGTERM and exits with 0 has stopped and exited
    // both true.
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace ChildProcess
