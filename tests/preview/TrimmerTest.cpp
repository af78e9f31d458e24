#include "FakeLivePlayer.h"
#include "TestSupport.h"

#include "Engine/ffmpeg/Probe.h"
#include "Engine/preview/FrameGrabber.h"
#include "Engine/preview/PlayerModel.h"
#include "Engine/core/TimeCode.h"
#include "Views/preview/MediaTrimmer.h"
#include "Views/preview/PlayerSurface.h"
#include "Views/preview/TimeField.h"
#include "Views/preview/TimelineBar.h"
#include "Views/preview/WaveformShape.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// A trimmer on a scripted model: "/ten.mp4" plays live (600 s), "/twelve.mp4" (12 s),
// "/twenty.mp4" (20 s), "/odd.mkv" only probes (60 s), "/late.mp4" plays (30 s) once the
// test has the player answer, "/broken" nothing at all.
struct TrimmerRig {
    QVector<QPair<double, double>> changes;
    FakeLivePlayer* player = nullptr;
    MediaTrimmer* trimmer = nullptr;
    std::unique_ptr<QWidget> window;

    explicit TrimmerRig(MediaTrimmer::Mode mode)
    {
        auto fake = std::make_unique<FakeLivePlayer>();
        player = fake.get();
        player->files["/ten.mp4"] = FakeLivePlayer::playable(600);
        player->files["/twelve.mp4"] = FakeLivePlayer::playable(12);
        player->files["/twenty.mp4"] = FakeLivePlayer::playable(20);
        player->files["/late.mp4"] = FakeLivePlayer::playable(30);
        player->held << "/late.mp4";
        FakeReaders readers;
        readers.durations["/odd.mkv"] = 60;
        readers.durations["/late.mp4"] = 30;
        auto* model = new PlayerModel(std::move(fake), readers.make());
        window = std::make_unique<QWidget>();
        window->resize(720, 480);
        trimmer = new MediaTrimmer(mode, model, window.get());
        trimmer->resize(720, 480);
        QObject::connect(trimmer, &MediaTrimmer::selectionChanged,
                         [this](double s, double e) { changes.append({s, e}); });
        window->show();
    }
    bool load(const QString& path)
    {
        QSignalSpy loaded(trimmer, &MediaTrimmer::loaded);
        trimmer->load(path);
        return waitUntil([&] { return loaded.count() > 0; }, 5000);
    }
    PlayerModel& model() { return trimmer->model(); }
    template <class T> T* find(const QString& text)
    {
        for (T* w : trimmer->findChildren<T*>())
            if (w->text() == text)
                return w;
        return nullptr;
    }
    TimeField* field(const QString& label)
    {
        for (TimeField* f : trimmer->findChildren<TimeField*>())
            if (f->caption()->text() == label)
                return f;
        return nullptr;
    }
    void type(TimeField* f, const QString& text)
    {
        f->editor()->setText(text);
        QTest::keyClick(f->editor(), Qt::Key_Return);
    }
};

} // namespace

TEST(MediaTrimmer, RangeWithMaximumLength)
{
    TrimmerRig rig(MediaTrimmer::Mode::range);
    rig.trimmer->setMaxLength(30);
    ASSERT_TRUE(rig.load("/ten.mp4"));
    EXPECT_DOUBLE_EQ(rig.trimmer->start(), 0);
    EXPECT_DOUBLE_EQ(rig.trimmer->end(), 30);
    ASSERT_FALSE(rig.changes.isEmpty());
    EXPECT_EQ(rig.changes.back(), qMakePair(0.0, 30.0));

    const struct { bool isStart; double asked, applied, start, end; } steps[] = {
        {false, 100, 100, 70, 100}, // the end pushes the start along
        {true, 10, 10, 10, 40},     // the start pulls the end in
        {true, 39.95, 39.9, 39.9, 40}, // never closer than 0.1 to the end
        {false, 39.0, 40.0, 39.9, 40.0}, // end at or before start + gap: start + gap
        {true, -5, 0, 0, 30},
        {false, 1e9, 600, 570, 600}, // limited to the file
    };
    for (const auto& s : steps) {
        const double applied = s.isStart ? rig.trimmer->setStart(s.asked) : rig.trimmer->setEnd(s.asked);
        EXPECT_NEAR(applied, s.applied, 1e-9) << s.asked;
        EXPECT_NEAR(rig.trimmer->start(), s.start, 1e-9) << s.asked;
        EXPECT_NEAR(rig.trimmer->end(), s.end, 1e-9) << s.asked;
        EXPECT_NEAR(rig.changes.back().first, s.start, 1e-9);
        EXPECT_NEAR(rig.changes.back().second, s.end, 1e-9);
    }
    // The maximum stays on show.
    EXPECT_NE(rig.find<QLabel>("(max 30 s)"), nullptr);
}

TEST(MediaTrimmer, ShortFileUnderTheMaximum)
{
    TrimmerRig rig(MediaTrimmer::Mode::range);
    rig.trimmer->setMaxLength(30);
    ASSERT_TRUE(rig.load("/twelve.mp4"));
    EXPECT_DOUBLE_EQ(rig.trimmer->end(), 12);
    EXPECT_TRUE(rig.find<QLabel>("(max 30 s)")->isVisible());
    EXPECT_TRUE(rig.find<QLabel>("Length 00:00:12.00")->isVisible());
}

TEST(MediaTrimmer, SetInAndSetOutAtThePlayhead)
{
    TrimmerRig rig(MediaTrimmer::Mode::range);
    ASSERT_TRUE(rig.load("/twenty.mp4"));
    rig.trimmer->setEnd(10);
    rig.model().seek(15); // later than end - 0.1
    rig.find<QPushButton>("Set In")->click();
    EXPECT_NEAR(rig.trimmer->start(), 9.9, 1e-9);
    EXPECT_DOUBLE_EQ(rig.trimmer->end(), 10);
    EXPECT_DOUBLE_EQ(rig.model().currentTime(), 15); // the playhead stays

    rig.model().seek(5); // at or before start
    rig.find<QPushButton>("Set Out")->click();
    EXPECT_NEAR(rig.trimmer->end(), 10.0, 1e-9);
    rig.trimmer->setSelection(19.95, 20); // as the embedder had it
    rig.model().seek(1);
    rig.find<QPushButton>("Set Out")->click(); // start + 0.1 beyond the file: the duration
    EXPECT_DOUBLE_EQ(rig.trimmer->end(), 20);
}

TEST(MediaTrimmer, KeysDriveTheTransport)
{
    TrimmerRig rig(MediaTrimmer::Mode::range);
    ASSERT_TRUE(rig.load("/twenty.mp4"));
    rig.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
    rig.model().seek(4);
    QTest::keyClick(rig.window.get(), Qt::Key_I);
    EXPECT_DOUBLE_EQ(rig.trimmer->start(), 4);
    rig.model().seek(8);
    QTest::keyClick(rig.window.get(), Qt::Key_O);
    EXPECT_DOUBLE_EQ(rig.trimmer->end(), 8);
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus(); // nothing that takes Space itself
    QTest::keyClick(rig.window.get(), Qt::Key_Space);
    EXPECT_TRUE(rig.model().isPlaying());
    QTest::keyClick(rig.window.get(), Qt::Key_Space);
    EXPECT_FALSE(rig.model().isPlaying());
    // A focused check box keeps its Space.
    auto* box = new QCheckBox("Other", rig.window.get());
    box->show();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(rig.model().isPlaying());
    // Typing in a time field doesn't trigger them.
    TimeField* start = rig.field("Start");
    start->editor()->setFocus();
    QTest::keyClick(start->editor(), Qt::Key_I);
    EXPECT_DOUBLE_EQ(rig.trimmer->start(), 4);
    EXPECT_TRUE(start->editor()->text().endsWith("i"));
}

TEST(MediaTrimmer, TimeFieldsClampAndRestore)
{
    TrimmerRig rig(MediaTrimmer::Mode::range);
    ASSERT_TRUE(rig.load("/twenty.mp4"));
    rig.trimmer->setEnd(10);
    TimeField* start = rig.field("Start");
    ASSERT_NE(start, nullptr);
    rig.type(start, "0:15"); // beyond the end
    EXPECT_EQ(start->text(), "00:00:09.90");
    EXPECT_NEAR(rig.trimmer->start(), 9.9, 1e-9);
    EXPECT_NEAR(rig.model().currentTime(), 9.9, 1e-9);
    rig.type(start, "soon");
    EXPECT_EQ(start->text(), "00:00:09.90");
    EXPECT_NEAR(rig.trimmer->start(), 9.9, 1e-9);
    TimeField* end = rig.field("End");
    rig.type(end, "12.5");
    EXPECT_EQ(end->text(), "00:00:12.50");
    EXPECT_DOUBLE_EQ(rig.trimmer->end(), 12.5);
}

TEST(MediaTrimmer, PointModeFollowsThePlayhead)
{
    TrimmerRig rig(MediaTrimmer::Mode::point);
    rig.trimmer->setSelection(50, 0); // the embedder's moment, beyond the file
    ASSERT_TRUE(rig.load("/twenty.mp4"));
    EXPECT_DOUBLE_EQ(rig.trimmer->start(), 20);
    EXPECT_DOUBLE_EQ(rig.model().currentTime(), 20);
    EXPECT_DOUBLE_EQ(rig.trimmer->end(), 0);

    TimeField* frameAt = rig.field("Frame at");
    ASSERT_NE(frameAt, nullptr);
    rig.type(frameAt, "12");
    EXPECT_DOUBLE_EQ(rig.trimmer->start(), 12);
    EXPECT_EQ(frameAt->text(), "00:00:12.00");

    // Playing moves the moment with the playhead.
    rig.model().play();
    rig.player->pos = 13.5;
    ASSERT_TRUE(waitUntil([&] { return rig.trimmer->start() == 13.5; }, 5000));
    rig.model().pause();
    rig.model().seek(12);

    // Another file: the moment goes back to 0 as soon as the load begins.
    rig.player->held << "/ten.mp4";
    rig.trimmer->load("/ten.mp4");
    EXPECT_DOUBLE_EQ(rig.trimmer->start(), 0);
    rig.player->answer("/ten.mp4");
    ASSERT_TRUE(waitUntil([&] { return !rig.trimmer->isLoading(); }));
    QTest::qWait(20);
    EXPECT_DOUBLE_EQ(rig.trimmer->start(), 0);
    for (const auto& c : rig.changes)
        EXPECT_DOUBLE_EQ(c.second, 0); // the end is never written
}

TEST(MediaTrimmer, PreviewModeWritesNothing)
{
    TrimmerRig rig(MediaTrimmer::Mode::preview);
    auto* overlay = new QWidget;
    rig.trimmer->setPictureOverlay(overlay);
    rig.trimmer->setPreviewHeight(340);
    ASSERT_TRUE(rig.load("/ten.mp4"));
    rig.model().seek(100);
    EXPECT_TRUE(rig.changes.isEmpty());
    EXPECT_EQ(rig.trimmer->findChildren<TimeField*>().size(), 0);
    EXPECT_EQ(rig.find<QPushButton>("Set In"), nullptr);
    EXPECT_FALSE(rig.trimmer->findChild<TimelineBar*>()->showsRange());
    // The overlay covers the whole picture area and sits on top.
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->size(), rig.trimmer->pictureAreaSize());
    EXPECT_EQ(rig.trimmer->pictureAreaSize().height(), 340);
}

TEST(MediaTrimmer, FileThatCantPlayLive)
{
    TrimmerRig rig(MediaTrimmer::Mode::range);
    ASSERT_TRUE(rig.load("/odd.mkv"));
    EXPECT_FALSE(rig.model().canPlay());
    QLabel* notice = rig.find<QLabel>(
        "Live playback isn't available for this format. Scrub the timeline to preview frames.");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(rig.find<QPushButton>("Play Selection")->isEnabled());
    rig.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    QTest::keyClick(rig.window.get(), Qt::Key_Space);
    EXPECT_EQ(rig.player->plays, 0);
    // Frame steps still move the playhead by 1/30 s.
    QToolButton* forward = nullptr;
    for (QToolButton* b : rig.trimmer->findChildren<QToolButton*>())
        if (b->toolTip() == "Forward one frame")
            forward = b;
    ASSERT_NE(forward, nullptr);
    forward->click();
    forward->click();
    EXPECT_NEAR(rig.model().currentTime(), 2.0 / 30.0, 1e-9);
}

// A player still opening past its time: frames meanwhile, the likely reason on the page, and
// the moment it has the file, no reason and a working Play, on the same file.
TEST(MediaTrimmer, APlayerPastItsTimeTakesThePreviewOverWhenItOpens)
{
    TrimmerRig rig(MediaTrimmer::Mode::range);
    ASSERT_TRUE(rig.load("/late.mp4"));
    rig.player->answerStillOpening("/late.mp4", LivePlayer::Problem::notStarted);
    const QString reason = MediaTrimmer::liveNotice(LivePlayer::Problem::notStarted);
    ASSERT_TRUE(waitUntil([&] { return rig.trimmer->noticeText() == reason; }));
    QPushButton* playSelection = rig.find<QPushButton>("Play Selection");
    ASSERT_NE(playSelection, nullptr);
    EXPECT_FALSE(playSelection->isEnabled());

    rig.player->answer("/late.mp4");
    ASSERT_TRUE(waitUntil([&] { return rig.model().canPlay(); }));
    EXPECT_EQ(rig.trimmer->noticeText(), "");
    EXPECT_TRUE(playSelection->isEnabled());
    playSelection->click();
    EXPECT_EQ(rig.player->plays, 1);
    EXPECT_EQ(rig.player->opens, QStringList {"/late.mp4"});
}

TEST(MediaTrimmer, UnreadableFileSaysSo)
{
    TrimmerRig rig(MediaTrimmer::Mode::range);
    rig.trimmer->setSelection(1, 2);
    ASSERT_TRUE(rig.load("/broken"));
    QLabel* message = rig.find<QLabel>("no probe"); // the probe's own message
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_FALSE(rig.trimmer->findChild<TimelineBar*>()->isVisible());
    EXPECT_DOUBLE_EQ(rig.trimmer->start(), 1); // left as they were
    EXPECT_DOUBLE_EQ(rig.trimmer->end(), 2);
}

// A file ffprobe can't read gets the one sentence every tool gives, naming it; ffprobe's
// own words are on the message's tooltip.
TEST(MediaTrimmer, UnreadableFileIsNamedWithTheProbeSentence)
{
    const QString dir = TestSupport::freshDir("trim junk");
    const QString junk = TestSupport::writeFile(dir + "/notes.mp4", "just some words\n");
    const QString empty = TestSupport::writeFile(dir + "/zero.mp4");
    QWidget window;
    auto* model = new PlayerModel(std::make_unique<FakeLivePlayer>(), PlayerModel::Readers::standard());
    auto* trimmer = new MediaTrimmer(MediaTrimmer::Mode::range, model, &window);
    window.show();
    struct Case {
        QString file, sentence, raw;
    };
    for (const Case& c : {Case {junk, "notes.mp4 isn't a video or audio file that FFmpeg can read.", "moov atom not found"},
                          Case {empty, "zero.mp4 is empty.", ""}}) {
        QSignalSpy loaded(trimmer, &MediaTrimmer::loaded);
        trimmer->load(c.file);
        ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }, 20000));
        QLabel* message = nullptr;
        for (QLabel* l : trimmer->findChildren<QLabel*>())
            if (l->text() == c.sentence)
                message = l;
        ASSERT_NE(message, nullptr) << c.sentence.toStdString();
        EXPECT_TRUE(message->isVisible());
        if (c.raw.isEmpty())
            EXPECT_TRUE(message->toolTip().isEmpty());
        else
            EXPECT_TRUE(message->toolTip().contains(c.raw)) << message->toolTip().toStdString();
    }
}

TEST(TimelineBar, Geometry)
{
    TrimmerRig rig(MediaTrimmer::Mode::range);
    TimelineBar bar(rig.model());
    bar.resize(400 + 2 * TimelineBar::marginX, 54 + 2 * TimelineBar::marginY);
    bar.setShowsRange(true);

    // Duration 0: d = 0.001, anything later draws at the right end.
    bar.setRange(0.5, 0.7);
    TimelineBar::Layout l = bar.layout();
    EXPECT_DOUBLE_EQ(l.d, 0.001);
    EXPECT_DOUBLE_EQ(l.startX, 400);
    EXPECT_DOUBLE_EQ(l.frame.width(), 6); // reaches past the strip
    EXPECT_DOUBLE_EQ(bar.timeAt(200), 0.0005);

    ASSERT_TRUE(rig.load("/twenty.mp4"));
    bar.setRange(5, 5); // zero length
    l = bar.layout();
    EXPECT_DOUBLE_EQ(l.startX, 100);
    EXPECT_DOUBLE_EQ(l.frame.width(), 6);
    bar.setRange(5, 15);
    rig.model().seek(10);
    l = bar.layout();
    EXPECT_EQ(l.leftDim, QRectF(0, 0, 100, 54));
    EXPECT_EQ(l.rightDim, QRectF(300, 0, 100, 54));
    EXPECT_EQ(l.frame, QRectF(100, 0, 200, 54));
    EXPECT_EQ(l.startHandle, QRectF(93, 0, 14, 54));
    EXPECT_EQ(l.endHandle, QRectF(293, 0, 14, 54));
    EXPECT_EQ(l.playhead, QRectF(199, -5, 2, 64));
}

TEST(TimelineBar, HandlesAskTheOwnerAndScrubbingPauses)
{
    TrimmerRig rig(MediaTrimmer::Mode::range);
    ASSERT_TRUE(rig.load("/twenty.mp4"));
    auto* bar = rig.trimmer->findChild<TimelineBar*>();
    ASSERT_NE(bar, nullptr);
    rig.trimmer->setEnd(10);
    const TimelineBar::Layout l = bar->layout();
    const QPointF origin = bar->stripRect().topLeft();
    auto at = [&](double x) { return (origin + QPointF(x, 27)).toPoint(); };

    // Drag the start handle far past the end: the handle stops at end - 0.1.
    QTest::mousePress(bar, Qt::LeftButton, {}, at(l.startX));
    QTest::mouseMove(bar, at(l.w * 0.9));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at(l.w * 0.9));
    EXPECT_NEAR(rig.trimmer->start(), 9.9, 1e-9);
    EXPECT_NEAR(rig.model().currentTime(), 9.9, 1e-9);
    EXPECT_NEAR(bar->layout().startX, 9.9 / 20 * l.w, 1e-9);

    // Scrubbing while playing pauses and stays paused.
    rig.model().play();
    ASSERT_TRUE(rig.model().isPlaying());
    QTest::mousePress(bar, Qt::LeftButton, {}, at(l.w * 0.75));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at(l.w * 0.75));
    EXPECT_FALSE(rig.model().isPlaying());
    EXPECT_NEAR(rig.model().currentTime(), 15, 0.1);
    EXPECT_NEAR(rig.trimmer->start(), 9.9, 1e-9); // scrubbing leaves the selection alone
}

TEST(TimeField, CommitsParsesAndRestores)
{
    QVector<double> asked;
    TimeField field("Start", [&](double t) {
        asked << t;
        return t;
    });
    field.setSeconds(5);
    EXPECT_EQ(field.text(), "00:00:05.00");
    field.editor()->setText("1:30");
    QTest::keyClick(field.editor(), Qt::Key_Return);
    EXPECT_EQ(asked, QVector<double>{90});
    EXPECT_EQ(field.text(), "00:01:30.00");

    field.editor()->setText("abc");
    field.commit(); // as when focus leaves
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(field.text(), "00:00:05.00"); // the value shown before

    field.editor()->setText("00:00:0"); // half typed
    field.setSeconds(7);
    EXPECT_EQ(field.text(), "00:00:07.00");
}

TEST(WaveformShape, BarsCentredOnTheMiddle)
{
    EXPECT_TRUE(WaveformShape({}).path(QRectF(0, 0, 100, 40)).isEmpty());
    EXPECT_EQ(WaveformShape({0.5f}).path(QRectF(0, 0, 100, 40)).boundingRect(), QRectF(0, 10, 70, 20));
    EXPECT_EQ(WaveformShape({0.0f}).path(QRectF(0, 0, 100, 40)).boundingRect(), QRectF(0, 19.5, 70, 1));
    // Many peaks: steps of width / n, bars at least 0.5 wide, left-aligned in their step.
    const QPainterPath many = WaveformShape(QVector<float>(1000, 1.0f)).path(QRectF(10, 0, 100, 40));
    EXPECT_EQ(many.boundingRect(), QRectF(10, 0, 99.9 + 0.5, 40));
    const QPainterPath two = WaveformShape({1.0f, 0.25f}).path(QRectF(0, 0, 100, 40));
    EXPECT_TRUE(two.contains(QPointF(34, 1)));
    EXPECT_FALSE(two.contains(QPointF(40, 20))); // the gap after the first bar
    EXPECT_TRUE(two.contains(QPointF(60, 20)));
    EXPECT_FALSE(two.contains(QPointF(60, 10))); // the second bar is 10 high
}

TEST(MediaTrimmer, PictureRectFitsByAspect)
{
    EXPECT_EQ(MediaTrimmer::pictureRect({400, 300}, {1920, 1080}), QRectF(0, 37.5, 400, 225));
    EXPECT_EQ(MediaTrimmer::pictureRect({400, 300}, {100, 300}), QRectF(150, 0, 100, 300));
    EXPECT_EQ(MediaTrimmer::pictureRect({400, 300}, {}), QRectF(0, 0, 400, 300));
}

// The real player and readers on an ordinary 8-second 1080p H.264 clip, as the crop screen
// shows it: the first picture is there at once (within a second on an idle machine) and the
// crop box over it, whether or not live playback can start here; when it can't, the note
// says why, not that the format is at fault.
TEST(MediaTrimmer, FirstPictureAtOnceWhateverThePlayerDoes)
{
    const QString clip = TestSupport::makeMedia(
        "eight seconds 1080p.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=8", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=8", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
         "aac", "-shortest"});
    // What ffprobe and one frame from ffmpeg cost on this machine right now: the first
    // picture may take that, and a second more, but never waits for the live player.
    QElapsedTimer own;
    own.start();
    ASSERT_TRUE(Probe::inspect(clip).videoCodec.has_value());
    ASSERT_FALSE(FrameGrabber::frame(clip, 0, PlayerModel::stillWidth).isNull());
    const qint64 ownCost = own.elapsed();

    QWidget window;
    window.resize(760, 560);
    auto* trimmer = new MediaTrimmer(MediaTrimmer::Mode::preview, &window);
    trimmer->setPreviewHeight(340);
    trimmer->resize(760, 560);
    auto* cropBox = new QWidget;
    trimmer->setPictureOverlay(cropBox);
    window.show();
    auto* surface = trimmer->findChild<PlayerSurface*>();
    ASSERT_NE(surface, nullptr);

    QElapsedTimer clock;
    clock.start();
    qint64 cropShown = -1;
    QObject::connect(trimmer, &MediaTrimmer::loadingChanged, [&](bool loading) {
        if (!loading && cropShown < 0)
            cropShown = clock.elapsed();
    });
    trimmer->load(clip);
    ASSERT_TRUE(waitUntil([&] { return surface->pictureSize().isValid(); }, 30000));
    const qint64 firstPicture = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return cropShown >= 0; }, 30000));
    qInfo("first picture after %lld ms, crop box after %lld ms (ffprobe and a frame alone: %lld ms)",
          static_cast<long long>(firstPicture), static_cast<long long>(cropShown), static_cast<long long>(ownCost));
    // The live player's own decoding competes for the processor meanwhile.
    EXPECT_LT(firstPicture, 2 * ownCost + 1000);
    EXPECT_LT(cropShown, 2 * ownCost + PlayerModel::liveGraceMs + 1000);
    EXPECT_TRUE(cropBox->isVisible());
    EXPECT_EQ(surface->pictureSize().width() * 9, surface->pictureSize().height() * 16);
    // Not a black picture: testsrc2 is colourful in the middle.
    const QImage shown = surface->grab().toImage();
    EXPECT_GT(shown.pixelColor(shown.width() / 2, shown.height() / 2).value(), 40);

    // Whatever the player decides, a picture stays, and a note without live playback names
    // the real reason.
    ASSERT_TRUE(waitUntil([&] {
        return trimmer->model().canPlay() || trimmer->model().liveProblem() != LivePlayer::Problem::none;
    }, 30000));
    EXPECT_TRUE(surface->pictureSize().isValid());
    if (trimmer->model().canPlay()) {
        EXPECT_EQ(trimmer->noticeText(), "");
    } else {
        if (QMediaDevices::audioOutputs().isEmpty())
            EXPECT_EQ(trimmer->model().liveProblem(), LivePlayer::Problem::noSoundOutput);
        EXPECT_NE(trimmer->model().liveProblem(), LivePlayer::Problem::format);
        EXPECT_EQ(trimmer->noticeText(), MediaTrimmer::liveNotice(trimmer->model().liveProblem()));
    }
}
