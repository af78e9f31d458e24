#include "FakeLivePlayer.h"
#include "PrivateSoundServer.h"
#include "TestSupport.h"

#include "Engine/preview/PlayerModel.h"
#include "Engine/preview/QtLiveFrame.h"
#include "Views/preview/MediaTrimmer.h"
#include "Views/preview/PlayerSurface.h"

#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cstring>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

// The real player on generated files: a video's picture shows while paused, and an
// audio file loaded after it doesn't keep that picture on screen.
TEST(PlayerSurface, AudioAfterVideoDropsThePicture)
{
    ASSERT_EQ(PrivateSoundServer::start(), "");
    QWidget window;
    window.resize(720, 480);
    auto* trimmer = new MediaTrimmer(MediaTrimmer::Mode::range, &window);
    trimmer->resize(720, 480);
    window.show();
    auto* surface = trimmer->findChild<PlayerSurface*>();
    ASSERT_NE(surface, nullptr);

    // The live player may answer after the preview has been shown from ffmpeg.
    trimmer->load(TestSupport::sampleClip());
    ASSERT_TRUE(waitUntil([&] { return trimmer->model().canPlay() && !trimmer->model().isLoading(); }, 60000))
        << "the player can't play the clip: " << int(trimmer->model().liveProblem());
    EXPECT_TRUE(waitUntil([&] { return surface->pictureSize().isValid(); }, 10000)) << "no first picture";

    trimmer->load(TestSupport::sampleTone());
    ASSERT_TRUE(waitUntil([&] { return !trimmer->model().isLoading() && !trimmer->model().hasVideo(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return trimmer->model().canPlay(); }, 60000))
        << "the player can't play the tone: " << int(trimmer->model().liveProblem());
    EXPECT_FALSE(trimmer->model().hasVideo());
    QTest::qWait(300);
    EXPECT_FALSE(surface->pictureSize().isValid()) << "the video's picture is still shown over the audio file";
}

namespace {
// A 64 × 36 frame of one colour, given as limited-range Y, Cb, Cr, as the media module hands it over.
std::shared_ptr<const LiveFrame> solidFrame(QVideoFrameFormat::PixelFormat pf, QVideoFrameFormat::ColorSpace space, int y,
                                            int cb, int cr)
{
    QVideoFrameFormat format(QSize(64, 36), pf);
    format.setColorSpace(space);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(format);
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    memset(frame.bits(0), y, frame.mappedBytes(0));
    if (pf == QVideoFrameFormat::Format_NV12) {
        uchar* uv = frame.bits(1);
        for (int i = 0; i + 1 < frame.mappedBytes(1); i += 2) {
            uv[i] = uchar(cb);
            uv[i + 1] = uchar(cr);
        }
    } else {
        memset(frame.bits(1), cb, frame.mappedBytes(1));
        memset(frame.bits(2), cr, frame.mappedBytes(2));
    }
    frame.unmap();
    return std::make_shared<QtLiveFrame>(frame);
}
} // namespace

// Pure red drawn as pure red, for BT.709 (HD) frames as for BT.601 ones.
TEST(PlayerSurface, HdColoursComeOutRight)
{
    struct Case {
        const char* name;
        QVideoFrameFormat::PixelFormat pf;
        QVideoFrameFormat::ColorSpace space;
        int y, cb, cr;
    };
    for (const Case& c : {Case{"709 NV12", QVideoFrameFormat::Format_NV12, QVideoFrameFormat::ColorSpace_BT709, 63, 102, 240},
             Case{"709 I420", QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::ColorSpace_BT709, 63, 102, 240},
             Case{"601 I420", QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::ColorSpace_BT601, 81, 90, 240}}) {
        SCOPED_TRACE(c.name);
        PlayerSurface surface;
        surface.resize(160, 90);
        surface.showFrame(solidFrame(c.pf, c.space, c.y, c.cb, c.cr));
        const QColor centre = surface.grab().toImage().pixelColor(80, 45);
        EXPECT_GE(centre.red(), 240);
        EXPECT_LE(centre.green(), 16);
        EXPECT_LE(centre.blue(), 16);
    }
}

// Repaints of the same frame (under a crop box being dragged) draw the converted picture
// again; only a new frame or a new size converts anew.
TEST(PlayerSurface, RepaintsReuseTheConvertedPicture)
{
    for (const auto space : {QVideoFrameFormat::ColorSpace_BT709, QVideoFrameFormat::ColorSpace_BT601}) {
        PlayerSurface surface;
        surface.resize(160, 90);
        surface.showFrame(solidFrame(QVideoFrameFormat::Format_YUV420P, space, 81, 90, 240));
        surface.grab();
        surface.grab();
        EXPECT_EQ(surface.conversions(), 1);
        surface.showFrame(solidFrame(QVideoFrameFormat::Format_YUV420P, space, 81, 90, 240));
        surface.grab();
        EXPECT_EQ(surface.conversions(), 2);
        surface.resize(20, 12); // drawn smaller than the frame: sampled anew
        surface.grab();
        EXPECT_EQ(surface.conversions(), 3);
    }
}

// The attached player is asked for pictures and its pictures are drawn; a player let go of
// is asked for none, and what it still sends isn't drawn.
TEST(PlayerSurface, DrawsTheAttachedPlayersPictures)
{
    FakeLivePlayer first, second;
    PlayerSurface surface;
    surface.resize(160, 90);
    surface.setPlayer(&first);
    EXPECT_TRUE(first.showsVideo);
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(Qt::red);
    first.showFrame(red);
    EXPECT_EQ(surface.pictureSize(), QSize(64, 36));
    EXPECT_EQ(surface.grab().toImage().pixelColor(80, 45), QColor(Qt::red));

    surface.setPlayer(&second);
    EXPECT_FALSE(first.showsVideo);
    EXPECT_TRUE(second.showsVideo);
    EXPECT_FALSE(surface.pictureSize().isValid());
    first.showsVideo = true; // a late picture from the old player
    first.showFrame(red);
    EXPECT_FALSE(surface.pictureSize().isValid());
    EXPECT_EQ(surface.grab().toImage().pixelColor(80, 45), QColor(Qt::black));
}
