#include "PrivateSoundServer.h"

#include "DesktopProcesses.h"
#include "TestSupport.h"

#include <QFile>

namespace {

// Ends before the scratch folder it lives in is removed: both are statics, and this one is made later.
struct Server {
    pid_t pid = -1;
    QString failure;

    Server()
    {
        const QString dir = TestSupport::freshDir("sound");
        const QString log = dir + "/pulseaudio.log";
        pid = DesktopProcesses::startPulseAudio(dir + "/pulse", QStringLiteral("tarvel_preview"), log,
                                                {"HOME=" + dir}, &failure);
        if (pid < 0) {
            QFile said(log);
            if (said.open(QIODevice::ReadOnly))
                failure += QStringLiteral(": ") + QString::fromLocal8Bit(said.readAll().right(2000));
        }
    }
    ~Server() { DesktopProcesses::end(pid); }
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
