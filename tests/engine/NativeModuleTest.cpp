#include "EngineTestUtil.h"

#include "Engine/capture/CaptureModule.h"
#include "Engine/capture/PipeWireStream.h"
#include "Engine/core/NativeModule.h"
#include "Engine/core/ToolError.h"
#include "Engine/image/ImageSource.h"
#include "Engine/image/PhotoModule.h"
#include "Engine/preview/LivePlayer.h"
#include "Engine/preview/MediaModule.h"

#include <QImage>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ToolError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}
} // namespace

// A module that is missing or from another build says which part of Tarvel can't be loaded.
TEST(NativeModule, AModuleThatCantBeUsedSaysWhy)
{
    struct Case {
        const char* name;
        int version;
        QString expected;
    };
    const QList<Case> cases {
        {"tarvel-nothing", 1, "libtarvel-nothing.so is missing"},
        {"tarvel-photo", PhotoModule::interfaceVersion + 1, "libtarvel-photo.so belongs to another version of Tarvel"},
    };
    for (const Case& c : cases) {
        const QString message
            = errorOf([&] { NativeModule::load(c.name, "tarvelPhotoModule", c.version, QStringLiteral("test part")); });
        EXPECT_TRUE(message.startsWith("Tarvel's test part couldn't be loaded (")) << message.toStdString();
        EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
        EXPECT_TRUE(message.endsWith("). Install Tarvel again.")) << message.toStdString();
    }
    // The module that fits loads, however often it is asked for.
    EXPECT_NO_THROW(PhotoModule::get());
    EXPECT_EQ(&PhotoModule::get(), &PhotoModule::get());
}

// Opening a photo with the photo codecs missing is a clear error, not a crash; once the
// module is back, the same process opens it.
TEST(NativeModule, APhotoWithoutThePhotoModuleIsAClearError)
{
    const QString photo = TestSupport::freshDir("modulePhoto") + "/photo.png";
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(photo));
    const QByteArray saved = qgetenv("TARVEL_MODULES_DIR");
    qputenv("TARVEL_MODULES_DIR", TestSupport::freshDir("noModules").toUtf8());
    const QString message = errorOf([&] { ImageSource source(photo); });
    qputenv("TARVEL_MODULES_DIR", saved);
    if (saved.isEmpty())
        qunsetenv("TARVEL_MODULES_DIR");
    EXPECT_TRUE(message.startsWith("Tarvel's photo support couldn't be loaded (")) << message.toStdString();
    EXPECT_TRUE(message.contains("libtarvel-photo.so is missing")) << message.toStdString();
    ImageSource source(photo);
    EXPECT_EQ(source.decodeUpright(0).size(), QSize(16, 8));
}

// Without the media and capture modules a preview's player answers that it couldn't start
// (the preview then shows frames) and a screen cast says what is missing; once they are
// back, the same process loads them.
TEST(NativeModule, PlayerAndScreenCastWithoutTheirModulesSaySo)
{
    const QByteArray saved = qgetenv("TARVEL_MODULES_DIR");
    qputenv("TARVEL_MODULES_DIR", TestSupport::freshDir("noModules").toUtf8());
    const std::unique_ptr<LivePlayer> player = LivePlayer::standard();
    std::optional<LivePlayer::Info> info;
    QObject::connect(player.get(), &LivePlayer::opened, [&](const QString&, const LivePlayer::Info& i) { info = i; });
    player->open(TestSupport::freshDir("noPlayer") + "/clip.mp4");
    const bool answered = TestSupport::waitUntil([&] { return info.has_value(); });

    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[1]);
    QString error;
    const std::unique_ptr<PipeWireStream> stream = PipeWireStream::open(pipeEnds[0], 0, 30, {}, &error);
    const bool fdClosed = ::fcntl(pipeEnds[0], F_GETFD) == -1;
    qputenv("TARVEL_MODULES_DIR", saved);
    if (saved.isEmpty())
        qunsetenv("TARVEL_MODULES_DIR");

    ASSERT_TRUE(answered);
    EXPECT_FALSE(info->playable);
    EXPECT_EQ(info->problem, LivePlayer::Problem::notStarted);
    EXPECT_EQ(stream, nullptr);
    EXPECT_TRUE(error.startsWith("Tarvel's screen capture couldn't be loaded (")) << error.toStdString();
    EXPECT_TRUE(error.contains("libtarvel-capture.so is missing")) << error.toStdString();
    EXPECT_TRUE(fdClosed) << "the stream's descriptor is taken over even when the module is missing";
    EXPECT_NO_THROW(MediaModule::get());
    EXPECT_NO_THROW(CaptureModule::get());
}
