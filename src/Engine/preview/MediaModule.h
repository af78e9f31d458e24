#pragma once
#include <QString>
#include <memory>

class LivePlayer;
class QObject;

// Everything that runs Qt Multimedia (the preview's live player, the shutter sound) is a
// module, libtarvel-media.so, loaded the first time one of them is used, so that launching
// doesn't load Qt Multimedia and the sound libraries below it. LivePlayer and ShutterSound
// keep their interfaces: here in the engine they call through this table.
struct MediaModule {
    static constexpr int interfaceVersion = 1;

    std::unique_ptr<LivePlayer> (*livePlayer)(QObject* parent);
    // Starts playing a sound file once, through the default output; main thread.
    void (*playSound)(const QString& file);

    // Loads the module on first use; throws ToolError saying the media playback can't be loaded.
    static const MediaModule& get();
};
