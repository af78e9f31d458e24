#include "FakeLivePlayer.h"
#include "PrivateSoundServer.h"
#include "TestSupport.h"

#include "Engine/preview/PlayerModel.h"
#include "Engine/preview/QtLivePlayer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

using TestSupport::waitUntil;
using TestSupport::waitForSignal;

namespace {

struct Rig {
    FakeLivePlayer* player;
    FakeReaders readers;
    std::unique_ptr<PlayerModel> model;
    QStringList finished;

    Rig(std::function<void(FakeLivePlayer&, FakeReaders&)> setup = {})
    {
        auto fake = std::make_unique<FakeLivePlayer>();
        player = fake.get();
        if (setup)
            setup(*player, readers);
        model = std::make_unique<PlayerModel>(std::move(fake), readers.make());
        QObject::connect(model.get(), &PlayerModel::loadFinished, [this](const QString& p) { finished << p; });
    }
    bool loadAndWait(const QString& path, int ms = 5000)
    {
        model->load(path);
        return waitUntil([&] { return finished.contains(path); }, ms);
    }
    int framesFor(const QString& path) const
    {
        QMutexLocker lock(&readers.log->mutex);
        int n = 0;
        for (const auto& f : readers.log->frames)
            n += f.first == path;
        return n;
    }
};

bool allTilesFrom(const PlayerModel& m, const QString& path)
{
    if (m.thumbnails().size() != PlayerModel::tileCount)
        return false;
    for (const QImage& tile : m.thumbnails())
        if (tile.isNull() || tile.pixel(0, 0) != FakeReaders::tagOf(path))
            return false;
    return true;
}

} // namespace

TEST(PlayerModel, TileTimesAreTheMiddlesOfTwelfths)
{
    Rig rig([](FakeLivePlayer& p, FakeReaders&) { p.files["/a.mp4"] = FakeLivePlayer::playable(120); });
    EXPECT_TRUE(rig.model->tileTimes() == QVector<double>(12, 0.0));
    ASSERT_TRUE(rig.loadAndWait("/a.mp4"));
    const QVector<double> times = rig.model->tileTimes();
    ASSERT_EQ(times.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ(times[i], 5.0 + 10.0 * i);
    // The tiles were asked for at exactly those times, 240 pixels wide.
    QVector<double> asked;
    for (const auto& f : rig.readers.log->frames)
        asked << f.second;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, times);
    EXPECT_EQ(rig.model->thumbnails().front().width(), PlayerModel::tileWidth);
}

TEST(PlayerModel, LiveLoadPublishesInOrder)
{
    Rig rig([](FakeLivePlayer& p, FakeReaders&) { p.files["/a.mp4"] = FakeLivePlayer::playable(10); });
    QStringList order;
    auto* m = rig.model.get();
    QObject::connect(m, &PlayerModel::durationChanged, [&] { order << "duration"; });
    QObject::connect(m, &PlayerModel::isLoadingChanged, [&](bool l) { order << (l ? "loading" : "loaded"); });
    QObject::connect(m, &PlayerModel::thumbnailsChanged, [&] { order << QString("tiles%1").arg(m->thumbnails().size()); });
    ASSERT_TRUE(rig.loadAndWait("/a.mp4"));
    EXPECT_EQ(order, (QStringList{"loading", "tiles0", "duration", "loaded", "tiles12"}));
    EXPECT_TRUE(m->canPlay());
    EXPECT_TRUE(m->hasVideo());
    EXPECT_DOUBLE_EQ(m->duration(), 10);
    EXPECT_TRUE(allTilesFrom(*m, "/a.mp4"));
    EXPECT_TRUE(m->waveform().isEmpty());
    EXPECT_TRUE(m->still().isNull());
}

TEST(PlayerModel, LiveAudioGetsAWaveformNotTiles)
{
    Rig rig([](FakeLivePlayer& p, FakeReaders&) { p.files["/a.wav"] = FakeLivePlayer::playable(10, 0); });
    ASSERT_TRUE(rig.loadAndWait("/a.wav"));
    EXPECT_TRUE(rig.model->canPlay());
    EXPECT_FALSE(rig.model->hasVideo());
    EXPECT_TRUE(rig.model->thumbnails().isEmpty());
    EXPECT_EQ(rig.model->waveform().size(), PlayerModel::waveformBuckets);
}

// The backend may play only the sound of a file whose picture it can't decode: when
// ffprobe finds a picture, the file is previewed through ffmpeg instead.
TEST(PlayerModel, PictureTheBackendCantDecodeGoesThroughFFmpeg)
{
    Rig rig([](FakeLivePlayer& p, FakeReaders& r) {
        p.files["/dnxhr.mov"] = FakeLivePlayer::playable(8, 0);
        r.durations["/dnxhr.mov"] = 8;
        p.files["/song.m4a"] = FakeLivePlayer::playable(30, 0);
        r.durations["/song.m4a"] = 30;
        r.video["/song.m4a"] = false;
    });
    ASSERT_TRUE(rig.loadAndWait("/dnxhr.mov"));
    EXPECT_FALSE(rig.model->canPlay());
    EXPECT_TRUE(rig.model->hasVideo());
    EXPECT_FALSE(rig.model->isLoading());
    EXPECT_DOUBLE_EQ(rig.model->duration(), 8);
    EXPECT_GE(rig.player->clears, 1);
    EXPECT_TRUE(allTilesFrom(*rig.model, "/dnxhr.mov"));
    EXPECT_TRUE(rig.model->waveform().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !rig.model->still().isNull(); }, 5000));

    // A real audio file stays live, with its waveform.
    ASSERT_TRUE(rig.loadAndWait("/song.m4a"));
    EXPECT_TRUE(rig.model->canPlay());
    EXPECT_FALSE(rig.model->hasVideo());
    EXPECT_DOUBLE_EQ(rig.model->duration(), 30);
    EXPECT_TRUE(rig.model->thumbnails().isEmpty());
    EXPECT_EQ(rig.model->waveform().size(), PlayerModel::waveformBuckets);
}

TEST(PlayerModel, SeekClampsToTheFile)
{
    Rig rig([](FakeLivePlayer& p, FakeReaders&) { p.files["/a.mp4"] = FakeLivePlayer::playable(10); });
    ASSERT_TRUE(rig.loadAndWait("/a.mp4"));
    const struct { double asked, expected; } cases[] = {
        {-3, 0}, {std::nan(""), 0}, {4.25, 4.25}, {10, 10}, {99, 10}, {-INFINITY, 0}, {INFINITY, 10},
    };
    for (const auto& c : cases) {
        rig.model->seek(c.asked);
        EXPECT_DOUBLE_EQ(rig.model->currentTime(), c.expected) << c.asked;
        EXPECT_DOUBLE_EQ(rig.player->seeks.back(), c.expected) << c.asked;
    }
}

TEST(PlayerModel, PlayRestartsAtTheEndAndNeedsAPlayableFile)
{
    Rig rig([](FakeLivePlayer& p, FakeReaders& r) {
        p.files["/a.mp4"] = FakeLivePlayer::playable(10);
        r.durations["/b.mkv"] = 5; // fails live, probes fine
    });
    rig.model->play(); // nothing loaded: duration 0
    EXPECT_EQ(rig.player->plays, 0);
    ASSERT_TRUE(rig.loadAndWait("/a.mp4"));
    rig.model->seek(9.97);
    rig.model->play();
    EXPECT_EQ(rig.player->plays, 1);
    EXPECT_TRUE(rig.model->isPlaying());
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 0);
    rig.model->pause();
    rig.model->seek(5);
    rig.model->play();
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 5);

    ASSERT_TRUE(rig.loadAndWait("/b.mkv"));
    EXPECT_FALSE(rig.model->canPlay());
    const int plays = rig.player->plays;
    rig.model->play();
    rig.model->playRange(1, 2);
    EXPECT_EQ(rig.player->plays, plays);
    EXPECT_FALSE(rig.model->isPlaying());
}

TEST(PlayerModel, PlayRangeLoopsUntilPaused)
{
    Rig rig([](FakeLivePlayer& p, FakeReaders&) { p.files["/a.mp4"] = FakeLivePlayer::playable(10); });
    ASSERT_TRUE(rig.loadAndWait("/a.mp4"));
    rig.model->playRange(3, 3); // b <= a
    EXPECT_EQ(rig.player->plays, 0);
    rig.model->playRange(2, 4);
    EXPECT_TRUE(rig.model->isPlaying());
    EXPECT_DOUBLE_EQ(rig.player->pos, 2);
    rig.player->pos = 4.01; // the player ran past the end of the range
    ASSERT_TRUE(waitUntil([&] { return rig.player->pos == 2; }, 5000));
    EXPECT_TRUE(rig.model->isPlaying());
    rig.model->pause();
    rig.player->running = true; // even if the player went on, the loop is gone
    rig.player->pos = 4.5;
    ASSERT_TRUE(waitUntil([&] { return rig.model->currentTime() == 4.5; }, 5000)); // the clock saw it
    QTest::qWait(100);
    EXPECT_DOUBLE_EQ(rig.player->pos, 4.5);
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 4.5);
}

TEST(PlayerModel, LoadingTheSameFileAgainChangesNothing)
{
    Rig rig([](FakeLivePlayer& p, FakeReaders&) { p.files["/a.mp4"] = FakeLivePlayer::playable(10); });
    ASSERT_TRUE(rig.loadAndWait("/a.mp4"));
    rig.model->seek(3);
    QSignalSpy durationSpy(rig.model.get(), &PlayerModel::durationChanged);
    rig.model->load("/a.mp4");
    QTest::qWait(50);
    EXPECT_EQ(rig.player->opens.size(), 1);
    EXPECT_EQ(durationSpy.count(), 0);
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 3);
}

// Load A, then B before A's live answer or probe is back: nothing of A lands in B's state.
TEST(PlayerModel, StaleLoadsNeverWriteIntoTheNewFile)
{
    struct Case {
        const char* name;
        bool live; // A would have played live
    };
    for (const Case c : {Case{"live", true}, Case{"fallback", false}}) {
        SCOPED_TRACE(c.name);
        Rig rig([&](FakeLivePlayer& p, FakeReaders& r) {
            if (c.live) {
                p.files["/a.mp4"] = FakeLivePlayer::playable(100);
                p.held << "/a.mp4";
            } else {
                r.durations["/a.mp4"] = 100;
                r.probeDelayMs["/a.mp4"] = 400;
            }
            r.durations["/b.mkv"] = 8;
            r.video["/b.mkv"] = true;
        });
        rig.model->load("/a.mp4");
        if (!c.live) // A's probe is under way
            ASSERT_TRUE(waitUntil([&] { return !rig.model->canPlay(); }));
        rig.model->load("/b.mkv");
        ASSERT_TRUE(waitUntil([&] { return rig.finished.contains("/b.mkv"); }));
        if (c.live)
            rig.player->answer("/a.mp4"); // A's answer arrives late
        else
            ASSERT_TRUE(waitUntil([&] { return rig.readers.log->probes.contains("/a.mp4"); }));
        QTest::qWait(150);
        EXPECT_EQ(rig.model->url(), "/b.mkv");
        EXPECT_DOUBLE_EQ(rig.model->duration(), 8);
        EXPECT_FALSE(rig.model->canPlay());
        EXPECT_TRUE(rig.model->hasVideo());
        EXPECT_FALSE(rig.model->isLoading());
        EXPECT_TRUE(allTilesFrom(*rig.model, "/b.mkv"));
        EXPECT_EQ(rig.framesFor("/a.mp4"), 0);
        EXPECT_FALSE(rig.finished.contains("/a.mp4"));
        ASSERT_TRUE(waitUntil([&] { return !rig.model->still().isNull(); }, 5000));
        EXPECT_EQ(rig.model->still().pixel(0, 0), FakeReaders::tagOf("/b.mkv"));
    }
}

// A, then B, then A again while the first A's slow tiles are still being made: the
// first A's tiles never fill the new load's slots.
TEST(PlayerModel, AnOvertakenLoadOfTheSameFileDropsItsTiles)
{
    Rig rig([](FakeLivePlayer& p, FakeReaders& r) {
        p.files["/a.mp4"] = FakeLivePlayer::playable(10);
        p.files["/b.mp4"] = FakeLivePlayer::playable(20);
        p.held << "/b.mp4";
        r.frameDelayMs["/a.mp4"] = 150;
    });
    QVector<int> filled;
    QObject::connect(rig.model.get(), &PlayerModel::thumbnailChanged, [&](int i) { filled << i; });
    rig.model->load("/a.mp4");
    ASSERT_TRUE(waitUntil([&] { return rig.model->thumbnails().size() == 12; }));
    rig.model->load("/b.mp4"); // held: never answers
    rig.model->load("/a.mp4");
    ASSERT_TRUE(waitUntil([&] { return rig.finished.contains("/a.mp4"); }, 10000));
    EXPECT_EQ(rig.finished.count("/a.mp4"), 1);
    EXPECT_EQ(filled.size(), 12); // only the newest load's tiles were stored
    EXPECT_TRUE(allTilesFrom(*rig.model, "/a.mp4"));
}

TEST(PlayerModel, FallbackWhenProbeFailsShowsNoDuration)
{
    Rig rig; // nothing plays, nothing probes
    rig.model->load("/junk.bin");
    ASSERT_TRUE(waitUntil([&] { return rig.finished.contains("/junk.bin"); }));
    EXPECT_FALSE(rig.model->canPlay());
    EXPECT_DOUBLE_EQ(rig.model->duration(), 0);
    EXPECT_FALSE(rig.model->hasVideo());
    EXPECT_FALSE(rig.model->isLoading());
    EXPECT_TRUE(rig.model->thumbnails().isEmpty());
    EXPECT_EQ(rig.player->clears, 1);
}

TEST(PlayerModel, SeeksInARowRenderOneStillForTheLastPosition)
{
    Rig rig([](FakeLivePlayer&, FakeReaders& r) { r.durations["/a.mkv"] = 10; });
    ASSERT_TRUE(rig.loadAndWait("/a.mkv"));
    ASSERT_TRUE(waitUntil([&] { return !rig.model->still().isNull(); }, 5000));
    const int before = rig.framesFor("/a.mkv");
    rig.model->seek(1);
    rig.model->seek(2);
    rig.model->seek(3);
    ASSERT_TRUE(waitUntil([&] { return rig.framesFor("/a.mkv") > before; }, 5000));
    QTest::qWait(400); // room for any extra still that shouldn't come
    ASSERT_EQ(rig.framesFor("/a.mkv"), before + 1);
    EXPECT_DOUBLE_EQ(rig.readers.log->frames.back().second, 3);
}

TEST(PlayerModel, TeardownDropsAPendingStillAndStopsTheClock)
{
    Rig rig([](FakeLivePlayer& p, FakeReaders& r) {
        p.files["/a.mp4"] = FakeLivePlayer::playable(10);
        r.durations["/b.mkv"] = 10;
    });
    ASSERT_TRUE(rig.loadAndWait("/b.mkv"));
    ASSERT_TRUE(waitUntil([&] { return !rig.model->still().isNull(); }, 5000));
    QSignalSpy stills(rig.model.get(), &PlayerModel::stillChanged);
    rig.model->seek(4);
    rig.model->teardown();
    QTest::qWait(400);
    EXPECT_EQ(stills.count(), 0);

    // Torn down: the playhead no longer follows a running player...
    ASSERT_TRUE(rig.loadAndWait("/a.mp4")); // re-attaches
    rig.model->play();
    rig.player->pos = 2;
    ASSERT_TRUE(waitUntil([&] { return rig.model->currentTime() == 2; }, 5000));
    rig.model->teardown();
    EXPECT_FALSE(rig.model->isPlaying());
    EXPECT_FALSE(rig.player->running);
    rig.player->running = true;
    rig.player->pos = 5;
    QTest::qWait(150);
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 2);
    // ...until a load of the same file attaches it again, changing nothing else.
    rig.model->load("/a.mp4");
    ASSERT_TRUE(waitUntil([&] { return rig.model->currentTime() == 5; }, 5000));
    EXPECT_DOUBLE_EQ(rig.model->duration(), 10);
}

// A live player that doesn't answer (no sound server, a stalled backend) holds up neither
// the first picture nor the timeline; its late answer takes the file live where it can,
// and otherwise says why it can't.
TEST(PlayerModel, FirstPictureAndTimelineDontWaitForTheLivePlayer)
{
    LivePlayer::Info noSound;
    noSound.problem = LivePlayer::Problem::noSoundOutput;
    struct Case {
        const char* name;
        LivePlayer::Info answer;
        bool live;
        LivePlayer::Problem problem;
    };
    const Case cases[] = {
        {"plays late", FakeLivePlayer::playable(8), true, LivePlayer::Problem::none},
        {"no sound output", noSound, false, LivePlayer::Problem::noSoundOutput},
        {"plays only the sound", FakeLivePlayer::playable(8, 0), false, LivePlayer::Problem::format},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig([&](FakeLivePlayer& p, FakeReaders& r) {
            p.files["/clip.mp4"] = c.answer;
            p.held << "/clip.mp4";
            r.durations["/clip.mp4"] = 8;
        });
        QElapsedTimer clock;
        clock.start();
        rig.model->load("/clip.mp4");
        ASSERT_TRUE(waitUntil([&] { return !rig.model->still().isNull() && !rig.model->isLoading(); }, 5000));
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(rig.model->still().pixel(0, 0), FakeReaders::tagOf("/clip.mp4"));
        EXPECT_FALSE(rig.model->canPlay());
        EXPECT_TRUE(rig.model->hasVideo());
        EXPECT_DOUBLE_EQ(rig.model->duration(), 8);
        EXPECT_EQ(rig.model->liveProblem(), LivePlayer::Problem::none); // not known yet
        ASSERT_TRUE(waitUntil([&] { return rig.finished.contains("/clip.mp4"); }));
        EXPECT_TRUE(allTilesFrom(*rig.model, "/clip.mp4"));
        EXPECT_EQ(rig.framesFor("/clip.mp4"), PlayerModel::tileCount + 1); // one still, not two
        EXPECT_EQ(rig.readers.log->probes.count("/clip.mp4"), 1);

        rig.model->seek(2.5); // the user scrubs meanwhile
        rig.player->answer("/clip.mp4");
        ASSERT_TRUE(waitUntil([&] { return rig.model->canPlay() == c.live && rig.model->liveProblem() == c.problem; }));
        EXPECT_DOUBLE_EQ(rig.model->duration(), 8);
        EXPECT_FALSE(rig.model->isLoading());
        if (c.live) {
            ASSERT_FALSE(rig.player->seeks.isEmpty());
            EXPECT_DOUBLE_EQ(rig.player->seeks.back(), 2.5); // live picks up where the user is
        } else {
            EXPECT_GE(rig.player->clears, 1);
        }
    }
}

// A live player past its time (a busy machine, a first start) is still opening, not refusing:
// the preview shows the file from ffmpeg and says why play waits, the player keeps the file,
// and its answer, however late, takes the file live without it being opened again; where
// ffprobe found no length, the player's answer gives it.
TEST(PlayerModel, ALivePlayerPastItsTimeStillTakesTheFileOver)
{
    for (const bool probed : {true, false}) {
        SCOPED_TRACE(probed ? "ffprobe read the file" : "ffprobe couldn't read it");
        Rig rig([&](FakeLivePlayer& p, FakeReaders& r) {
            p.files["/clip.mp4"] = FakeLivePlayer::playable(8);
            p.held << "/clip.mp4";
            if (probed)
                r.durations["/clip.mp4"] = 8;
        });
        rig.model->load("/clip.mp4");
        rig.player->answerStillOpening("/clip.mp4", LivePlayer::Problem::noSoundOutput);
        ASSERT_TRUE(waitUntil([&] { return !rig.model->isLoading(); }, 5000));
        EXPECT_FALSE(rig.model->canPlay());
        EXPECT_EQ(rig.model->liveProblem(), LivePlayer::Problem::noSoundOutput);
        EXPECT_DOUBLE_EQ(rig.model->duration(), probed ? 8 : 0);
        EXPECT_EQ(rig.player->clears, 0); // still the player's to open

        rig.model->seek(2.5); // the user scrubs meanwhile (nowhere without a length)
        rig.player->answer("/clip.mp4");
        ASSERT_TRUE(waitUntil([&] { return rig.model->canPlay(); }));
        EXPECT_EQ(rig.model->liveProblem(), LivePlayer::Problem::none);
        EXPECT_DOUBLE_EQ(rig.model->duration(), 8);
        EXPECT_TRUE(rig.model->hasVideo());
        EXPECT_EQ(rig.model->loadProblem(), "");
        EXPECT_EQ(rig.player->opens, QStringList {"/clip.mp4"});
        EXPECT_EQ(rig.player->clears, 0);
        if (probed) {
            ASSERT_FALSE(rig.player->seeks.isEmpty());
            EXPECT_DOUBLE_EQ(rig.player->seeks.back(), 2.5);
        }
        rig.model->play();
        EXPECT_TRUE(rig.player->running);
    }

    // A late refusal is a refusal: the player lets go, with the reason it gave.
    Rig rig([&](FakeLivePlayer& p, FakeReaders& r) {
        LivePlayer::Info broken;
        broken.problem = LivePlayer::Problem::format;
        p.files["/clip.mp4"] = broken;
        p.held << "/clip.mp4";
        r.durations["/clip.mp4"] = 8;
    });
    rig.model->load("/clip.mp4");
    rig.player->answerStillOpening("/clip.mp4", LivePlayer::Problem::notStarted);
    ASSERT_TRUE(waitUntil([&] { return !rig.model->isLoading(); }, 5000));
    rig.player->answer("/clip.mp4");
    ASSERT_TRUE(waitUntil([&] { return rig.model->liveProblem() == LivePlayer::Problem::format; }));
    EXPECT_FALSE(rig.model->canPlay());
    EXPECT_EQ(rig.player->clears, 1);
}

// The real readers and ffprobe on a generated clip that the live player refuses.
TEST(PlayerModel, FallbackPreviewsWithFFmpeg)
{
    const QString clip = TestSupport::sampleClip();
    auto fake = std::make_unique<FakeLivePlayer>(); // knows no files: every open fails
    PlayerModel model(std::move(fake), PlayerModel::Readers::standard());
    bool finished = false;
    QObject::connect(&model, &PlayerModel::loadFinished, [&] { finished = true; });
    model.load(clip);
    ASSERT_TRUE(waitForSignal(&model, &PlayerModel::loadFinished, [&] { return finished; }));
    EXPECT_FALSE(model.canPlay());
    EXPECT_TRUE(model.hasVideo());
    EXPECT_NEAR(model.duration(), 2.0, 0.1);
    ASSERT_EQ(model.thumbnails().size(), 12);
    for (const QImage& tile : model.thumbnails())
        EXPECT_EQ(tile.width(), 240);
    ASSERT_TRUE(waitForSignal(&model, &PlayerModel::stillChanged, [&] { return !model.still().isNull(); }));
    EXPECT_EQ(model.still().width(), 960);
    EXPECT_EQ(model.still().height(), 720);

    // An audio file the same way: a waveform, no tiles.
    PlayerModel audio(std::make_unique<FakeLivePlayer>(), PlayerModel::Readers::standard());
    bool audioDone = false;
    QObject::connect(&audio, &PlayerModel::loadFinished, [&] { audioDone = true; });
    audio.load(TestSupport::sampleTone());
    ASSERT_TRUE(waitForSignal(&audio, &PlayerModel::loadFinished, [&] { return audioDone; }));
    EXPECT_FALSE(audio.hasVideo());
    EXPECT_TRUE(audio.thumbnails().isEmpty());
    EXPECT_EQ(audio.waveform().size(), PlayerModel::waveformBuckets);
}

// Qt Multimedia itself, with the test's own sound server.
TEST(QtLivePlayer, OpensAGeneratedClip)
{
    ASSERT_EQ(PrivateSoundServer::start(), "");
    const QString clip = TestSupport::sampleClip();
    const std::unique_ptr<LivePlayer> owned = LivePlayer::standard();
    LivePlayer& player = *owned;
    player.setShowsVideo(true);
    QSize picture;
    QObject::connect(&player, &LivePlayer::frameChanged, [&](const std::shared_ptr<const LiveFrame>& f) {
        if (f)
            picture = f->size();
    });
    std::optional<LivePlayer::Info> info;
    QObject::connect(&player, &LivePlayer::opened, [&](const QString& path, const LivePlayer::Info& i) {
        if (path == clip && !i.stillOpening)
            info = i;
    });
    player.open(clip);
    ASSERT_TRUE(waitUntil([&] { return info.has_value(); }, 60000));
    ASSERT_TRUE(info->loaded && info->playable) << "the player can't play the clip";
    EXPECT_NEAR(info->duration, 2.0, 0.15);
    EXPECT_EQ(info->videoTracks, 1);
    // The first picture shows without playing.
    EXPECT_TRUE(waitUntil([&] { return picture.isValid(); }, 5000));
    EXPECT_EQ(picture, QSize(320, 240));
    player.seek(1.0);
    EXPECT_TRUE(waitUntil([&] { return std::abs(player.position() - 1.0) < 0.05; }, 5000));

    // A file that isn't media fails instead of hanging.
    const QString junk = TestSupport::writeFile(TestSupport::freshDir("junk") + "/not-media.mp4", QByteArray(4096, 'x'));
    info.reset();
    QObject::connect(&player, &LivePlayer::opened, [&](const QString& path, const LivePlayer::Info& i) {
        if (path == junk && !i.stillOpening)
            info = i;
    });
    player.open(junk);
    ASSERT_TRUE(waitUntil([&] { return info.has_value(); }, 60000));
    EXPECT_FALSE(info->loaded && info->playable && info->duration > 0);
}

// Real playback to the end of a clip and again, through the test's own sound server.
TEST(QtLivePlayer, PlaysToTheEndAndAgain)
{
    ASSERT_EQ(PrivateSoundServer::start(), "");
    PlayerModel model;
    model.load(TestSupport::sampleClip());
    // The live player may answer after the preview has been shown from ffmpeg.
    ASSERT_TRUE(waitUntil([&] { return model.canPlay() && !model.isLoading(); }, 60000))
        << "the player can't play the clip: " << int(model.liveProblem());
    model.seek(1.5);
    model.play();
    ASSERT_TRUE(model.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return model.currentTime() > 1.6; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !model.isPlaying(); }, 10000)) << "never stopped at the end";
    qInfo("stopped at %.3f (position %.3f)", model.currentTime(), model.player().position());
    model.play();
    ASSERT_TRUE(waitUntil([&] { return model.isPlaying() && model.currentTime() > 0.2 && model.currentTime() < 1.0; }, 10000))
        << model.currentTime();
    model.pause();
    model.seek(0.5);
    EXPECT_TRUE(waitUntil([&] { return std::abs(model.player().position() - 0.5) < 0.05; }, 10000));
    model.playRange(0.2, 0.6);
    QTest::qWait(1200); // three laps
    EXPECT_TRUE(model.isPlaying());
    // Inside the range, give or take a late tick on a busy machine; without the loop it
    // would be past 1.4 s by now.
    EXPECT_GE(model.currentTime(), 0.15);
    EXPECT_LE(model.currentTime(), 0.9);
}

// The real backend given no time at all to open a clip, as on a machine too busy for it: it
// is reported as still opening, goes on, and the preview plays the clip once it has opened,
// without the file being opened again.
TEST(QtLivePlayer, PastItsTimeItGoesOnOpeningAndThePreviewPlays)
{
    ASSERT_EQ(PrivateSoundServer::start(), "");
    auto owned = std::make_unique<QtLivePlayer>(nullptr, 1);
    QtLivePlayer& player = *owned;
    QList<LivePlayer::Info> answers;
    QObject::connect(&player, &LivePlayer::opened, [&](const QString&, const LivePlayer::Info& i) { answers << i; });
    PlayerModel model(std::move(owned), PlayerModel::Readers::standard());
    model.load(TestSupport::sampleClip());
    ASSERT_TRUE(waitUntil([&] { return !answers.isEmpty() && !answers.back().stillOpening; }, 60000));
    EXPECT_TRUE(answers.first().stillOpening);
    EXPECT_TRUE(answers.back().loaded && answers.back().playable);
    ASSERT_TRUE(waitUntil([&] { return model.canPlay() && !model.isLoading(); }, 10000))
        << int(model.liveProblem());
    EXPECT_EQ(model.liveProblem(), LivePlayer::Problem::none);
    EXPECT_NEAR(model.duration(), 2.0, 0.15);
    model.play();
    EXPECT_TRUE(waitUntil([&] { return model.currentTime() > 0.3; }, 30000)) << "never played";
}
