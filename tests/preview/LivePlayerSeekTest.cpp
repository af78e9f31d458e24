#include "PrivateSoundServer.h"
#include "TestSupport.h"

#include "Engine/preview/LivePlayer.h"

#include <optional>
#include <gtest/gtest.h>

// A preview that opens on a chosen moment (Thumbnails' single frame) seeks as soon as
// the file has opened; the picture has to follow, not stay on the first frame.
TEST(QtLivePlayer, ASeekAsSoonAsOpenedShowsThatMoment)
{
    ASSERT_EQ(PrivateSoundServer::start(), "");
    const QString clip = TestSupport::sampleClip();
    const std::unique_ptr<LivePlayer> owned = LivePlayer::standard();
    LivePlayer& player = *owned;
    player.setShowsVideo(true);
    qint64 shownFrom = -1; // start of the last picture, in microseconds
    QObject::connect(&player, &LivePlayer::frameChanged, [&](const std::shared_ptr<const LiveFrame>& f) {
        if (f)
            shownFrom = f->startTime();
    });
    std::optional<LivePlayer::Info> info;
    QObject::connect(&player, &LivePlayer::opened, [&](const QString&, const LivePlayer::Info& i) {
        if (i.stillOpening)
            return;
        info = i;
        if (i.loaded && i.playable)
            player.seek(1.5);
    });
    player.open(clip);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return info.has_value(); }, 60000));
    ASSERT_TRUE(info->loaded && info->playable) << "the player can't play the clip";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return shownFrom >= 1'400'000; }, 5000)) << "last picture from "
                                                                                     << shownFrom << " us";
}
