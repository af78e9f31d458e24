#include "Engine/capture/ShutterSound.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QStandardPaths>
#include <QUrl>

namespace ShutterSound {

namespace {
int g_played = 0;
}

QString path()
{
    // The theme's own folder first, wherever XDG_DATA_DIRS puts it.
    for (const QString& name : {QStringLiteral("sounds/freedesktop/stereo/camera-shutter.oga"),
                                QStringLiteral("sounds/freedesktop/stereo/screen-capture.oga")}) {
        const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, name);
        if (!found.isEmpty())
            return found;
    }
    const QString fallback = QStringLiteral("/usr/share/sounds/freedesktop/stereo/camera-shutter.oga");
    return QFileInfo::exists(fallback) ? fallback : QString();
}

bool play()
{
    const QString file = path();
    if (file.isEmpty())
        return false;
    // One player for the run, made on first use.
    static QMediaPlayer* player = [] {
        auto* p = new QMediaPlayer(QCoreApplication::instance());
        p->setAudioOutput(new QAudioOutput(p));
        return p;
    }();
    player->stop();
    player->setSource(QUrl::fromLocalFile(file));
    player->play();
    ++g_played;
    return true;
}

int timesPlayed()
{
    return g_played;
}

} // namespace ShutterSound
