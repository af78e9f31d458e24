#include "Engine/preview/MediaModule.h"

#include "Engine/core/NativeModule.h"
#include "Engine/core/ToolError.h"
#include "Engine/preview/LivePlayer.h"

#include <QTimer>

const MediaModule& MediaModule::get()
{
    // A load that throws is tried again on the next call.
    static const MediaModule& table = *static_cast<const MediaModule*>(
        NativeModule::load("tarvel-media", "tarvelMediaModule", interfaceVersion, QStringLiteral("media playback")));
    return table;
}

namespace {
// Stands in when the module can't be loaded: every file answers as unable to start, so the
// preview says live playback isn't available and still shows frames.
class UnstartedLivePlayer final : public LivePlayer {
public:
    using LivePlayer::LivePlayer;

    void open(const QString& path) override
    {
        QTimer::singleShot(0, this, [this, path] {
            Info info;
            info.problem = Problem::notStarted;
            emit opened(path, info);
        });
    }
    void clear() override { }
    void play() override { }
    void pause() override { }
    void seek(double) override { }
    double position() const override { return 0; }
    bool isRunning() const override { return false; }
    void setShowsVideo(bool) override { }
};
} // namespace

std::unique_ptr<LivePlayer> LivePlayer::standard(QObject* parent)
{
    try {
        return MediaModule::get().livePlayer(parent);
    } catch (const ToolError& error) {
        qWarning("%s", qPrintable(error.errorDescription()));
        return std::make_unique<UnstartedLivePlayer>(parent);
    }
}
