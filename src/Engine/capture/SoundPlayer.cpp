#include "Engine/capture/SoundPlayer.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QUrl>

namespace SoundPlayer {

void play(const QString& file)
{
    // One player for the run, made on first use.
    static QMediaPlayer* player = [] {
        auto* p = new QMediaPlayer(QCoreApplication::instance());
        p->setAudioOutput(new QAudioOutput(p));
        return p;
    }();
    player->stop();
    player->setSource(QUrl::fromLocalFile(file));
    player->play();
}

} // namespace SoundPlayer
