// The media module's entry: the Qt Multimedia player and sounds, handed to the engine as one table.
#include "Engine/capture/SoundPlayer.h"
#include "Engine/preview/MediaModule.h"
#include "Engine/preview/QtLivePlayer.h"

extern "C" __attribute__((visibility("default"))) const void* tarvelMediaModule(int interfaceVersion)
{
    static const MediaModule table {
        .livePlayer = [](QObject* parent) -> std::unique_ptr<LivePlayer> { return std::make_unique<QtLivePlayer>(parent); },
        .playSound = &SoundPlayer::play,
    };
    return interfaceVersion == MediaModule::interfaceVersion ? &table : nullptr;
}
