#include "Engine/capture/SoundServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int remoteLimitMs = 1000;
constexpr const char* defaultPort = "4713";

// "default-server = …" of a client.conf, empty when it names none.
QString defaultServerIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString server;
    static const QRegularExpression line(QStringLiteral("^\\s*default-server\\s*=\\s*(.*?)\\s*$"));
    while (!file.atEnd()) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(file.readLine()));
        if (m.hasMatch())
            server = m.captured(1);
    }
    return server;
}

// The configured servers, as libpulse reads them: the user's file wins over the system's.
QString configuredServer()
{
    if (const QString own = qEnvironmentVariable("PULSE_CLIENTCONFIG"); !own.isEmpty())
        return defaultServerIn(own);
    QStringList files {QStringLiteral("/etc/pulse/client.conf")};
    const QDir drop(QStringLiteral("/etc/pulse/client.conf.d"));
    for (const QString& name : drop.entryList({QStringLiteral("*.conf")}, QDir::Files, QDir::Name))
        files << drop.filePath(name);
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    files << config + QStringLiteral("/pulse/client.conf");
    QString server;
    for (const QString& file : files)
        if (const QString s = defaultServerIn(file); !s.isEmpty())
            server = s;
    return server;
}

bool connectLocal(const QByteArray& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

bool connectRemote(const QString& host, const QString& port)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p {fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof(error);
            ok = ::poll(&p, 1, remoteLimitMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0
                && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

bool answersAt(QString address)
{
    // "{machine id}address": meant for that machine only; ours is the only one we can reach.
    if (address.startsWith(QLatin1Char('{'))) {
        const qsizetype end = address.indexOf(QLatin1Char('}'));
        if (end < 0)
            return false;
        address = address.mid(end + 1);
    }
    if (address.startsWith(QLatin1String("unix:")))
        return connectLocal(QFile::encodeName(address.mid(5)));
    if (address.startsWith(QLatin1Char('/')))
        return connectLocal(QFile::encodeName(address));
    for (const char* scheme : {"tcp4:", "tcp6:", "tcp:"})
        if (address.startsWith(QLatin1String(scheme)))
            address = address.mid(qsizetype(std::strlen(scheme)));
    // "host", "host:port", "[::1]", "[::1]:port"
    static const QRegularExpression hostPort(QStringLiteral("^(?:\\[([^\\]]+)\\]|([^:]+))(?::(\\d+))?$"));
    const QRegularExpressionMatch m = hostPort.match(address);
    if (!m.hasMatch())
        return false;
    const QString host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    return connectRemote(host, m.captured(3).isEmpty() ? QString::fromLatin1(defaultPort) : m.captured(3));
}

} // namespace

namespace SoundServer {

QStringList addresses()
{
    QString servers = qEnvironmentVariable("PULSE_SERVER").trimmed();
    if (servers.isEmpty())
        servers = configuredServer().trimmed();
    if (!servers.isEmpty())
        return servers.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList list;
    QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    if (runtime.isEmpty() && qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        runtime = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse");
    if (!runtime.isEmpty())
        list << QStringLiteral("unix:") + runtime + QStringLiteral("/native");
    const QString user = QStringLiteral("unix:/run/user/%1/pulse/native").arg(::getuid());
    if (!list.contains(user))
        list << user;
    list << QStringLiteral("unix:/var/run/pulse/native"); // a system-wide server
    return list;
}

bool answers()
{
    const QStringList list = addresses();
    return std::any_of(list.begin(), list.end(), [](const QString& a) { return answersAt(a); });
}

void check(QObject* context, std::function<void(bool)> done)
{
    QThreadPool::globalInstance()->start([guard = QPointer<QObject>(context), done = std::move(done)] {
        const bool answer = answers();
        // The application outlives the context; the context is looked at on its own thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [guard, done, answer] {
                    if (guard)
                        done(answer);
                },
                Qt::QueuedConnection);
    });
}

} // namespace SoundServer
