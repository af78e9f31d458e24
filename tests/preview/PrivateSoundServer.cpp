#include "PrivateSoundServer.h"

#include "DesktopProcesses.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

namespace {

struct Server {
    pid_t pid = -1;
    QString dir;
    QString failure;

    Server()
    {
        QByteArray base = qgetenv("TMPDIR");
        if (base.isEmpty())
            base = "/tmp";
        QByteArray pattern = base + "/tarvel-sound-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            failure = QStringLiteral("no temporary folder for the sound server");
            return;
        }
        dir = QString::fromLocal8Bit(pattern);
        const QString log = dir + "/pulseaudio.log";
        pid = DesktopProcesses::startPulseAudio(dir + "/pulse", QStringLiteral("tarvel_preview"), log,
                                                {"HOME=" + dir}, &failure);
        if (pid < 0) {
            QFile said(log);
            if (said.open(QIODevice::ReadOnly))
                failure += QStringLiteral(": ") + QString::fromLocal8Bit(said.readAll().right(2000));
        }
    }
    ~Server()
    {
        DesktopProcesses::end(pid);
        if (!dir.isEmpty())
            QDir(dir).removeRecursively();
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

} // namespace

namespace PrivateSoundServer {

QString start()
{
    static const Server server;
    return server.failure;
}

} // namespace PrivateSoundServer
