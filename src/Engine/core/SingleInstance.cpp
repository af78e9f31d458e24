/*
 * Decides by a file lock which process owns the session, and uses a Unix socket in the same folder
 * to pass a later launch's request to the owner. claim comes first: it either takes the lock and
 * binds the socket, or asks the holder and retries until an answer or the deadline. The owner then
 * calls listen, after which each connection becomes a Caller that reads one request, raises
 * reopenRequested and replies. The lock and socket descriptors stay open until the destructor,
 * which closes the lock last.
 */
#include "Engine/core/SingleInstance.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Both messages end in a newline, which tells the reader that the text is complete however the
// stream splits it.
constexpr char request[] = "reopen\n";
constexpr char answer[] = "ok\n";
// Between looks at a session whose holder isn't listening yet (it takes the lock first).
constexpr auto retryPause = std::chrono::milliseconds(20);

struct Address {
    sockaddr_un address {};
    socklen_t length = 0;
};

// The socket's path in the folder; reached through the folder's descriptor when the path
// is too long for a socket address.
Address socketAddress(const QByteArray& folder, int folderFd)
{
    Address a;
    a.address.sun_family = AF_UNIX;
    QByteArray path = folder + '/' + SingleInstance::socketName;
    // The comparison is >= because the path also needs room for its terminating zero. The /proc
    // form is short whatever the folder's length, but works only while folderFd is open.
    if (path.size() >= qsizetype(sizeof a.address.sun_path))
        path = "/proc/self/fd/" + QByteArray::number(folderFd) + '/' + SingleInstance::socketName;
    std::memcpy(a.address.sun_path, path.constData(), size_t(path.size()));
    // The 1 counts the terminating zero, already there because the address starts out zeroed.
    a.length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + 1);
    return a;
}

enum class Asked { answered, nobodyListens, hungUp, timedOut };

// Asks the Tarvel listening at the address to come forward and waits for its answer.
Asked ask(const Address& a, Clock::time_point deadline)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Asked::nobodyListens;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) != 0) {
        ::close(fd);
        // Either the holder has the lock but isn't listening yet, or it has just gone. claim
        // retries in both cases.
        return Asked::nobodyListens;
    }
    const auto length = ssize_t(sizeof request - 1);
    // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE could end
    // this launch.
    if (::send(fd, request, size_t(length), MSG_NOSIGNAL) != length) {
        ::close(fd);
        return Asked::hungUp;
    }
    QByteArray reply;
    Asked outcome = Asked::hungUp;
    for (;;) {
        // Worked out afresh each round, so interruptions and partial replies can't stretch the
        // wait past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            outcome = Asked::timedOut;
            break;
        }
        pollfd wait {fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            outcome = Asked::timedOut;
            break;
        }
        char buffer[16];
        const ssize_t got = ready < 0 ? -1 : ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // gone without answering: quitting, or crashed
        reply.append(buffer, got);
        // The reply may come in pieces, such as "o" and then "k\n". A complete line other than the
        // expected one leaves the outcome at hungUp.
        if (reply.contains('\n')) {
            if (reply == answer)
                outcome = Asked::answered;
            break;
        }
    }
    ::close(fd);
    return outcome;
}

// A later launch on the line: one request, one answer.
class Caller : public QObject {
public:
    Caller(int fd, std::function<void()> onRequest, QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_onRequest(std::move(onRequest))
    {
        m_readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_readable, &QSocketNotifier::activated, this, [this] {
            char buffer[64];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            if (got > 0)
                m_line.append(buffer, got);
            // Keeps waiting only while the line is unfinished and under 64 bytes. A closed
            // connection, an error or an overlong line falls through and ends the call.
            if (got > 0 && !m_line.contains('\n') && m_line.size() < 64)
                return;
            m_readable->setEnabled(false);
            if (m_line == request) {
                // The answer goes out after this returns, so the later launch doesn't end before
                // directly connected receivers have run.
                m_onRequest();
                ::send(m_fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
            }
            // Deferred, because this code runs inside a signal from the notifier that the
            // destructor deletes.
            deleteLater();
        });
    }
    ~Caller() override
    {
        // The notifier goes before its descriptor is closed, so it never watches a number the
        // system may already have reused.
        delete m_readable;
        ::close(m_fd);
    }

private:
    int m_fd;
    QSocketNotifier* m_readable = nullptr;
    std::function<void()> m_onRequest;
    QByteArray m_line;
};

} // namespace

QString SingleInstance::sessionFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime.isEmpty() && ::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return QFile::decodeName(runtime);
    const uid_t user = ::getuid();
    // The result of mkdir isn't needed: the folder often exists already, and the check after it
    // decides. lstat doesn't follow links, so a symbolic link is turned down, as is mode 0755,
    // since 0755 & 077 is 055 and not 0.
    const QByteArray fallback = "/tmp/tarvel-runtime-" + QByteArray::number(user);
    ::mkdir(fallback.constData(), 0700);
    // Anyone may make a folder in /tmp: it counts only when it is the user's, shut to others.
    if (::lstat(fallback.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user
        || (info.st_mode & 077) != 0)
        return {};
    return QFile::decodeName(fallback);
}

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{ }

SingleInstance::~SingleInstance()
{
    // A copy of the list, since each deletion changes the original. The notifier and unfinished
    // callers go before the server socket they depend on is closed.
    const QObjectList answering = children();
    qDeleteAll(answering);
    if (m_server >= 0)
        ::close(m_server);
    // Last: whoever takes the lock next finds no one listening here any more.
    if (m_lock >= 0)
        ::close(m_lock);
}

SingleInstance::Role SingleInstance::claim(const QString& folder, int ceilingMs)
{
    // A second claim on an object that already holds the session returns alone and leaves that
    // session as it is.
    if (folder.isEmpty() || m_lock >= 0)
        return Role::alone;
    const QByteArray path = QFile::encodeName(folder);
    // Held until the loop ends: the lock file, the stale socket's removal and the long-path
    // address are all reached through it.
    const int folderFd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return Role::alone;
    m_lock = ::openat(folderFd, lockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0) {
        ::close(folderFd);
        return Role::alone;
    }
    const Address address = socketAddress(path, folderFd);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ceilingMs);
    Role role = Role::unanswered;
    for (;;) {
        // Tried anew each round, so when the holder quits while this launch waits, the launch
        // becomes the owner itself. The lock must be held before the old socket is removed, or a
        // live owner's socket could go.
        if (::flock(m_lock, LOCK_EX | LOCK_NB) == 0) {
            // The session is ours: a socket still there is a gone Tarvel's.
            ::unlinkat(folderFd, socketName, 0);
            m_server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // From here on connections queue, up to the backlog, so a launch that comes before
            // listen() waits for its answer instead of being refused.
            if (m_server >= 0 && ::bind(m_server, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0
                && ::listen(m_server, 16) == 0) {
                role = Role::first;
            } else {
                if (m_server >= 0)
                    ::close(m_server);
                m_server = -1;
                role = Role::alone;
            }
            break;
        }
        const Asked asked = ask(address, deadline);
        if (asked == Asked::answered) {
            role = Role::handedOver;
            break;
        }
        // No listener or a dropped connection is worth another try, since the holder may be
        // starting or quitting. A timeout has used up the whole allowance.
        if (asked == Asked::timedOut || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(retryPause);
    }
    ::close(folderFd);
    // Only the owner keeps the lock; held by anyone else, it would block later launches.
    if (role != Role::first) {
        ::close(m_lock);
        m_lock = -1;
    }
    return role;
}

void SingleInstance::listen()
{
    // Does nothing without a claimed session, or when already listening.
    if (m_server < 0 || m_notifier)
        return;
    m_notifier = new QSocketNotifier(m_server, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptCallers);
}

void SingleInstance::acceptCallers()
{
    // One activation may stand for several waiting launches, so it accepts until none is left. The
    // socket is non-blocking, so the last accept4 fails instead of hanging the event loop.
    for (;;) {
        const int fd = ::accept4(m_server, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Not leaked: the caller deletes itself once done, and as a child it goes with this object
        // if it is still waiting.
        new Caller(fd, [this] { Q_EMIT reopenRequested(); }, this);
    }
}
