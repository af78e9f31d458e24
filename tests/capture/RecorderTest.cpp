#include "CaptureDesktop.h"
#include "DesktopProcesses.h"
#include "LoadedRecording.h"
#include "TestSupport.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/ScreenRecorder.h"
#include "Engine/core/GlobalKeys.h"
#include "Engine/core/PartialFile.h"
#include "Engine/core/SettingsStore.h"
#include "Views/screens/capture/RecordingTrayItem.h"
#include "Views/shell/TarvelApp.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

using Kind = ScreenRecorder::State::Kind;

#define REQUIRE_DESKTOP() ASSERT_TRUE(CaptureDesktop::ready()) << CaptureDesktop::failure().toStdString()

RecordingOptions quick(RecordingOptions::Source source = RecordingOptions::Source::display(0))
{
    RecordingOptions o;
    o.source = source;
    o.countdown = 0;
    o.hideApp = false;
    o.microphone = false;
    return o;
}

ScreenRecorder& recorder()
{
    return ScreenRecorder::shared();
}

bool waitState(Kind kind, int ms = 30000)
{
    return TestSupport::waitUntil([kind] { return recorder().state().kind == kind; }, ms);
}

// Records for about `seconds` once ffmpeg delivers frames, then stops; the finished file.
QString record(const RecordingOptions& options, double seconds, const std::function<void()>& whileRecording = {})
{
    recorder().start(options);
    if (!waitState(Kind::recording)) {
        ADD_FAILURE() << "no recording: " << recorder().errorMessage().toStdString();
        return {};
    }
    if (whileRecording)
        whileRecording();
    QTest::qWait(int(seconds * 1000));
    recorder().stop();
    EXPECT_EQ(recorder().state().kind, Kind::stopping);
    EXPECT_TRUE(waitState(Kind::idle));
    return recorder().recordings().value(0);
}

// Loudness in one narrow band of one sound track (dB, -91 for none).
double bandVolume(const QString& file, int frequency, const QString& track = "0:a:0")
{
    const TestSupport::ProcessOutput out = TestSupport::runFFmpeg(
        {"-i", file, "-map", track, "-af",
         QStringLiteral("bandpass=f=%1:width_type=h:w=60,volumedetect").arg(frequency), "-f", "null", "-"});
    static const QRegularExpression mean(QStringLiteral("mean_volume: (-?[0-9.]+) dB"));
    const QRegularExpressionMatch m = mean.match(QString::fromUtf8(out.standardError));
    return m.hasMatch() ? m.captured(1).toDouble() : -91;
}

double fraction(const QString& text)
{
    const QStringList parts = text.split('/');
    return parts.size() == 2 && parts[1].toDouble() > 0 ? parts[0].toDouble() / parts[1].toDouble() : 0;
}

QImage frameAt(const QString& file, double seconds)
{
    const QString png = TestSupport::freshDir("frame") + "/f.png";
    TestSupport::runFFmpeg({"-ss", QString::number(seconds), "-i", file, "-frames:v", "1", png});
    return QImage(png);
}

// The processes whose command line names something in `folder` (ffmpeg writing there).
QList<qint64> processesWriting(const QString& folder)
{
    QList<qint64> found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (pid.toLongLong() > 0 && pid.toLongLong() != QCoreApplication::applicationPid()
            && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains((folder + '/').toLocal8Bit()))
            found << pid.toLongLong();
    }
    return found;
}

// An "ffmpeg" that never delivers a frame and shrugs off a terminate: a start that hangs.
struct HangingFFmpeg {
    HangingFFmpeg()
    {
        const QString path = TestSupport::freshDir("hang") + "/ffmpeg";
        TestSupport::writeFile(path, "#!/bin/sh\ntrap '' TERM\nwhile :; do sleep 1; done\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SettingsStore::shared().setValue(GlobalKeys::ffmpegPath, path);
    }
    ~HangingFFmpeg() { SettingsStore::shared().remove(GlobalKeys::ffmpegPath); }
};

// The longest stretch the event loop went without running while `during` was waited for.
struct LoopWatch {
    LoopWatch()
    {
        clock.start();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, clock.restart()); });
        timer.start();
    }
    QElapsedTimer clock;
    QTimer timer;
    qint64 longest = 0;
};

const QRegularExpression recordingName(
    QStringLiteral("^Screen Recording \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d( \\(\\d+\\))?\\.mov$"));

} // namespace

TEST(ScreenRecorder, WholeScreenWithTheComputersSoundAndTheMicrophone)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("rec");
    const auto window = CaptureDesktop::openWindow("Recorded Window", QColor(220, 120, 30), QRect(100, 100, 400, 300));
    RecordingOptions options = quick();
    options.microphone = true;
    // Playing from before the start, so a player slow to start on a busy machine is heard.
    const std::unique_ptr<CaptureDesktop::Tone> tone = CaptureDesktop::playTone(440, 60);
    const QString file = record(options, 3.0);
    ASSERT_FALSE(file.isEmpty()) << recorder().errorMessage().toStdString();
    EXPECT_TRUE(recorder().errorMessage().isEmpty()) << recorder().errorMessage().toStdString();
    EXPECT_TRUE(recordingName.match(QFileInfo(file).fileName()).hasMatch()) << file.toStdString();
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(out).absoluteFilePath());

    EXPECT_EQ(TestSupport::probeEntry(file, "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(TestSupport::probeEntry(file, "stream=width", "v:0"), "1280");
    EXPECT_EQ(TestSupport::probeEntry(file, "stream=height", "v:0"), "800");
    // The computer's sound and the microphone, each a track of its own, named.
    EXPECT_EQ(TestSupport::probeEntry(file, "stream=codec_name", "a:0"), "aac");
    EXPECT_EQ(TestSupport::probeEntry(file, "stream=codec_name", "a:1"), "aac");
    EXPECT_EQ(TestSupport::probeEntry(file, "stream_tags=handler_name", "a:0"), "Computer sound");
    EXPECT_EQ(TestSupport::probeEntry(file, "stream_tags=handler_name", "a:1"), "Microphone");
    const double duration = TestSupport::probeDuration(file);
    EXPECT_GT(duration, 2.0);
    // ffmpeg reports its first frame only once every input delivers; on a loaded machine
    // that can take a few seconds, which the file then holds too.
    EXPECT_LT(duration, 12.0);
    // Frames keep their grab times: about 30 a second, fewer on a loaded machine.
    const double fps = fraction(TestSupport::probeEntry(file, "stream=avg_frame_rate", "v:0"));
    EXPECT_GT(fps, 12.0);
    EXPECT_LT(fps, 32.0);
    // The tone played into the sink is heard on the first track, the microphone's sine on
    // the second, neither on the other; a band with neither stays quiet.
    EXPECT_GT(bandVolume(file, 440), -40.0);
    EXPECT_LT(bandVolume(file, 880), bandVolume(file, 440) - 20);
    EXPECT_GT(bandVolume(file, 880, "0:a:1"), -40.0);
    EXPECT_LT(bandVolume(file, 440, "0:a:1"), bandVolume(file, 880, "0:a:1") - 20); // the band's skirt only
    EXPECT_LT(bandVolume(file, 3000), -50.0);
    // The picture shows the window.
    const QImage frame = frameAt(file, 1.0);
    ASSERT_FALSE(frame.isNull());
    const QColor seen = frame.pixelColor(300, 250);
    EXPECT_NEAR(seen.red(), 220, 20);
    EXPECT_NEAR(seen.green(), 120, 20);
}

// Under a load of eight times the cores the encoder falls behind. The grabber then grabs less
// often, each picture kept at the time it was on the screen; the stop waits until the file
// has caught up with it, so the movie and its sound last as long as the recorder's clock
// said, nothing before the stop lost and nothing after it kept.
TEST(ScreenRecorder, UnderLoadNothingBeforeTheStopIsLostAndEachPictureKeepsItsTime)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("load");
    const QRect place(200, 150, 500, 400);
    const auto window = CaptureDesktop::openWindow("Under Load", QColor(90, 40, 160), place, true);
    RecordingOptions options = quick();
    // The tone plays from before the start: a player starting under the load may not get
    // going before the recording ends.
    const std::unique_ptr<CaptureDesktop::Tone> tone = CaptureDesktop::playTone(440, 60);
    const LoadedRecording run = LoadedRecording::make(options);
    const QString file = run.file;
    ASSERT_FALSE(file.isEmpty()) << run.error.toStdString();
    EXPECT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    const double recorded = run.recorded, sinceStarted = run.sinceStarted;

    const TestSupport::StreamTimes video = TestSupport::streamTimes(file, "v:0");
    const TestSupport::StreamTimes sound = TestSupport::streamTimes(file, "a:0");
    // As long as the recorder's clock says it ran, and never longer than since the start.
    EXPECT_NEAR(video.end - video.start, recorded, 0.2);
    EXPECT_LT(video.end - video.start, sinceStarted + 0.2);
    // The sound starts and ends with the picture and covers the whole recording.
    ASSERT_GT(sound.packets, 0);
    EXPECT_NEAR(sound.start, video.start, 0.15);
    EXPECT_NEAR(sound.end, video.end, 0.2);
    EXPECT_GT(sound.end - sound.start, recorded - 0.2);
    EXPECT_GT(bandVolume(file, 440), -40.0);
    // Every picture shows the screen as it was at its time in the file: none comes late
    // (time lost before it) or early (time lost after it). The clock on the screen is drawn
    // by another busy process, a little behind the grab at times.
    const LoadedRecording::Timing timing = run.timing(place.topLeft());
    EXPECT_GT(timing.read, timing.frames * 3 / 4) << timing.read << " of " << timing.frames << " pictures read";
    for (const double seconds : timing.late) {
        EXPECT_LT(seconds, 0.25);
        EXPECT_GT(seconds, -0.05);
    }
}

TEST(ScreenRecorder, OneWindowEvenWhereItIsCovered)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("win");
    const auto target = CaptureDesktop::openWindow("Window To Record", QColor(30, 170, 60), QRect(100, 100, 321, 241));
    const auto cover = CaptureDesktop::openWindow("Covering Window", QColor(200, 30, 30), QRect(300, 220, 300, 200));
    recorder().refreshSources();
    const QList<CaptureWindow> windows = recorder().windows();
    ASSERT_TRUE(std::any_of(windows.begin(), windows.end(), [&](const CaptureWindow& w) { return w.windowID == target->id; }));
    RecordingOptions options = quick(RecordingOptions::Source::window(target->id));
    options.systemAudio = false;
    const QString file = record(options, 2.0);
    ASSERT_FALSE(file.isEmpty()) << recorder().errorMessage().toStdString();
    // The window's size at the start, made even.
    EXPECT_EQ(TestSupport::probeEntry(file, "stream=width", "v:0"), "320");
    EXPECT_EQ(TestSupport::probeEntry(file, "stream=height", "v:0"), "240");
    EXPECT_TRUE(TestSupport::probeEntry(file, "stream=index", "a").isEmpty());
    const QImage frame = frameAt(file, 1.2);
    ASSERT_FALSE(frame.isNull());
    const QColor open = frame.pixelColor(40, 40);
    EXPECT_NEAR(open.green(), 170, 20);
    // The corner under the covering window records the window itself.
    if (recorder().windowsRecordCovered()) {
        const QColor covered = frame.pixelColor(300, 220);
        EXPECT_NEAR(covered.green(), 170, 20);
        EXPECT_NEAR(covered.red(), 30, 20);
    }
}

TEST(ScreenRecorder, CountdownCountsAndCancelLeavesNothing)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("count");
    RecordingOptions options = quick();
    options.countdown = 3;
    QList<int> seen;
    const auto connection = QObject::connect(&recorder(), &ScreenRecorder::changed, [&] {
        const ScreenRecorder::State s = recorder().state();
        if (s.kind == Kind::countdown && (seen.isEmpty() || seen.last() != s.count))
            seen << s.count;
    });
    QElapsedTimer timer;
    timer.start();
    recorder().start(options);
    EXPECT_EQ(recorder().state(), ScreenRecorder::State::countdown(3));
    recorder().start(options); // ignored while counting
    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().state() == ScreenRecorder::State::countdown(2); }, 5000));
    EXPECT_GE(timer.elapsed(), 900);
    recorder().cancelCountdown();
    EXPECT_EQ(recorder().state(), ScreenRecorder::State::idle());
    QTest::qWait(2500);
    QObject::disconnect(connection);
    EXPECT_EQ(recorder().state(), ScreenRecorder::State::idle());
    EXPECT_EQ(seen, (QList<int> {3, 2}));
    EXPECT_TRUE(recorder().errorMessage().isEmpty());
    EXPECT_TRUE(TestSupport::filesIn(out).isEmpty());

    // A full countdown ends in a recording.
    recorder().start(options);
    ASSERT_TRUE(waitState(Kind::recording, 40000)) << recorder().errorMessage().toStdString();
    EXPECT_GE(timer.elapsed(), 3000);
    recorder().stop();
    ASSERT_TRUE(waitState(Kind::idle));
}

TEST(ScreenRecorder, TheTrayItemStopsItAndTarvelComesBack)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("tray");
    QWidget own;
    own.setWindowTitle("Tarvel");
    own.setGeometry(700, 100, 300, 200);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    RecordingTrayItem& tray = RecordingTrayItem::install(recorder());
    recorder().setStopInTray(true); // this test desktop has no tray to show it in
    RecordingOptions options = quick();
    options.hideApp = true;
    options.systemAudio = false;
    recorder().start(options);
    ASSERT_TRUE(waitState(Kind::recording)) << recorder().errorMessage().toStdString();
    EXPECT_FALSE(own.isVisible()); // out of the picture while recording
    // The clock counts from the file's first picture, which on a busy machine came a little
    // before the recorder could say so; it then moves on with the recording.
    EXPECT_TRUE(tray.title().startsWith(" 0:0")) << tray.title().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&tray] { return tray.title() == " 0:02" && tray.icon()->toolTip().endsWith("0:02"); }, 10000))
        << tray.title().toStdString();
    tray.stopAction()->trigger();
    EXPECT_EQ(recorder().state().kind, Kind::stopping);
    tray.stopAction()->trigger(); // ignored while stopping
    ASSERT_TRUE(waitState(Kind::idle));
    EXPECT_TRUE(own.isVisible());
    EXPECT_FALSE(tray.icon()->isVisible());
    const QString file = recorder().recordings().value(0);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(recorder().recordings().count(file), 1);
}

// With no tray to stop from, Tarvel only minimises: out of the picture, but a click away.
TEST(ScreenRecorder, WithoutATrayTarvelMinimises)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("notray");
    QWidget own;
    own.setWindowTitle("Tarvel");
    own.setGeometry(700, 100, 300, 200);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    recorder().setStopInTray(false);
    RecordingOptions options = quick();
    options.hideApp = true;
    options.systemAudio = false;
    recorder().start(options);
    ASSERT_TRUE(waitState(Kind::recording)) << recorder().errorMessage().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return own.windowHandle()->windowStates() & Qt::WindowMinimized; }, 5000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !own.windowHandle()->isExposed(); }, 5000));
    recorder().stop();
    ASSERT_TRUE(waitState(Kind::idle));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return own.windowHandle()->isExposed(); }, 5000));
    EXPECT_FALSE(own.windowHandle()->windowStates() & Qt::WindowMinimized);
    recorder().setStopInTray(true);
}

TEST(ScreenRecorder, TwoInTheSameSecondGetTheirOwnNames)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("names");
    RecordingOptions options = quick();
    options.systemAudio = false;
    options.fps = 10;
    const QString first = record(options, 0.2);
    options.hevc = true;
    const QString second = record(options, 0.2);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(TestSupport::probeEntry(first, "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(TestSupport::probeEntry(second, "stream=codec_name", "v:0"), "hevc");
    EXPECT_TRUE(recordingName.match(QFileInfo(second).fileName()).hasMatch());
    EXPECT_EQ(recorder().recordings().mid(0, 2), (QStringList {second, first}));
}

TEST(ScreenRecorder, AFailedStartSaysWhyAndLeavesNoFile)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("fail");
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/tarvel-no-sound");
    recorder().start(quick());
    ASSERT_TRUE(TestSupport::waitUntil([] { return !recorder().errorMessage().isEmpty(); }, 30000));
    qputenv("PULSE_SERVER", server);
    EXPECT_EQ(recorder().state(), ScreenRecorder::State::idle());
    EXPECT_TRUE(recorder().errorMessage().startsWith("Couldn't start recording: The sound server couldn't be opened"))
        << recorder().errorMessage().toStdString();
    EXPECT_TRUE(recorder().errorMessage().endsWith("."));
    EXPECT_TRUE(TestSupport::filesIn(out).isEmpty());

    recorder().start(quick(RecordingOptions::Source::window(0x7ffffff)));
    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().errorMessage().contains("window"); }, 10000));
    EXPECT_EQ(recorder().errorMessage(), "Couldn't start recording: That window is no longer open. Pick it again.");
    EXPECT_EQ(recorder().state(), ScreenRecorder::State::idle());
}

TEST(ScreenRecorder, ACrashedRecordingPlaysUpToTheCut)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("cut");
    const auto window = CaptureDesktop::openWindow("Before The Cut", QColor(60, 60, 220), QRect(50, 50, 300, 200));
    RecordingOptions options = quick();
    recorder().start(options);
    ASSERT_TRUE(waitState(Kind::recording)) << recorder().errorMessage().toStdString();
    QTest::qWait(3000);
    // On a loaded machine ffmpeg writes its fragments late: the cut comes once it has.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QStringList hidden = TestSupport::filesIn(out);
        return hidden.size() == 1 && TestSupport::probeDuration(out + '/' + hidden.first()) > 1.5;
    }, 90000)) << TestSupport::filesIn(out).join(", ").toStdString();
    // ffmpeg dies without finishing the file.
    const QString file = recorder().currentFile();
    const QList<qint64> victims = processesWriting(QFileInfo(file).absolutePath());
    ASSERT_EQ(victims.size(), 1);
    ::kill(pid_t(victims.first()), SIGKILL);
    ASSERT_TRUE(waitState(Kind::idle));
    EXPECT_TRUE(recorder().errorMessage().startsWith("Recording stopped: ")) << recorder().errorMessage().toStdString();
    EXPECT_EQ(recorder().recordings().value(0), file);
    EXPECT_GT(TestSupport::probeDuration(file), 1.0);
    const TestSupport::ProcessOutput decode = TestSupport::runFFmpeg({"-v", "error", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    const QImage frame = frameAt(file, 1.0);
    ASSERT_FALSE(frame.isNull());
    EXPECT_NEAR(frame.pixelColor(200, 150).blue(), 220, 20);
}

TEST(ScreenRecorder, SourcesListOtherAppsOrdinaryWindows)
{
    REQUIRE_DESKTOP();
    const auto other = CaptureDesktop::openWindow("Listed Window", QColor(10, 10, 10), QRect(100, 100, 200, 150));
    const auto tiny = CaptureDesktop::openWindow("Too Small", QColor(10, 10, 10), QRect(400, 100, 80, 60));
    QWidget own;
    own.setWindowTitle("Tarvel Itself");
    own.setGeometry(600, 100, 300, 200);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    recorder().refreshSources();
    EXPECT_FALSE(recorder().permissionDenied());
    ASSERT_EQ(recorder().displays().size(), 1);
    EXPECT_EQ(recorder().displays().first().frame, QRect(0, 0, 1280, 800));
    QStringList titles;
    for (const CaptureWindow& w : recorder().windows())
        titles << w.title;
    EXPECT_TRUE(titles.contains("Listed Window"));
    EXPECT_FALSE(titles.contains("Too Small"));
    EXPECT_FALSE(titles.contains("Tarvel Itself"));
    for (const CaptureWindow& w : recorder().windows())
        if (w.title == "Listed Window")
            EXPECT_TRUE(ScreenRecorder::windowName(w).endsWith(QStringLiteral(" \u2014 Listed Window")));
    EXPECT_TRUE(ScreenRecorder::displayName(recorder().displays().first()).endsWith(QStringLiteral(" \u00b7 1280 \u00d7 800")));
}

TEST(ScreenRecorder, ClicksShowARingWhereThePointerWent)
{
    REQUIRE_DESKTOP();
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_FAIL() << "xdotool is not installed";
    const auto window = CaptureDesktop::openWindow("Click Here", QColor(20, 20, 20), QRect(200, 200, 400, 300));
    const std::shared_ptr<void> rings = CaptureBackend::current().highlightClicks();
    ASSERT_TRUE(rings);
    QProcess::execute("xdotool", {"mousemove", "400", "350", "click", "1"});
    // The ring, in the accent colour, around the click; input still reaches the window.
    bool seen = false;
    TestSupport::waitUntil([&] {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, 370, 320, 60, 60).toImage();
        for (int x = 0; x < screen.width() && !seen; ++x) {
            const QColor c = screen.pixelColor(x, 30);
            seen = c.red() > 200 && c.green() > 100 && c.green() < 160 && c.blue() < 90;
        }
        return seen;
    }, 3000);
    EXPECT_TRUE(seen);
}

TEST(ScreenRecorder, QuittingWhileRecordingFinishesTheFile)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("quit");
    RecordingOptions options = quick();
    options.systemAudio = false;
    recorder().start(options);
    ASSERT_TRUE(waitState(Kind::recording)) << recorder().errorMessage().toStdString();
    QTest::qWait(1500);
    const QString file = recorder().currentFile();
    recorder().shutdown(); // what the app does as it quits
    EXPECT_EQ(recorder().state(), ScreenRecorder::State::idle());
    EXPECT_GT(TestSupport::probeDuration(file), 1.0);
    EXPECT_EQ(TestSupport::runFFmpeg({"-v", "error", "-i", file, "-f", "null", "-"}).exitCode, 0);
}

// A stop's finish limit belongs to that recording: the next one, started at once, records
// its full length.
TEST(ScreenRecorder, StopThenStartAtOnceRecordsTheFullLength)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("again");
    RecordingOptions options = quick();
    options.systemAudio = false;
    const QString first = record(options, 1.5);
    ASSERT_FALSE(first.isEmpty()) << recorder().errorMessage().toStdString();
    // Well past the first stop's 10 s limit; record() finds it still recording when it stops.
    const QString second = record(options, 13.0);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    EXPECT_TRUE(recorder().errorMessage().isEmpty()) << recorder().errorMessage().toStdString();
    // Killed at the first stop's limit it would hold under 10 s; a loaded machine's x11grab
    // may lose a little of the end.
    EXPECT_GT(TestSupport::probeDuration(second), 10.0);
    EXPECT_EQ(TestSupport::filesIn(out).size(), 2) << TestSupport::filesIn(out).join(", ").toStdString();
}

// A start that hangs ends at the start limit with its own message, and only its own hidden
// file goes.
TEST(ScreenRecorder, AStartThatHangsEndsAtTheStartLimit)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("hangs");
    TestSupport::writeFile(out + "/Screen Recording kept.mov", "the user's");
    const HangingFFmpeg hanging;
    recorder().setLimitsForTesting(1500, 10000);
    recorder().start(quick());
    EXPECT_TRUE(recorder().isStarting());
    ASSERT_TRUE(TestSupport::waitUntil([] { return !recorder().errorMessage().isEmpty(); }, 60000));
    recorder().setLimitsForTesting(20000, 10000);
    EXPECT_EQ(recorder().errorMessage(), "Couldn't start recording: ffmpeg didn't start recording in time.");
    EXPECT_EQ(recorder().state(), ScreenRecorder::State::idle());
    EXPECT_FALSE(recorder().isStarting());
    EXPECT_EQ(TestSupport::filesIn(out), QStringList {"Screen Recording kept.mov"});
}

// Cancelling a start that hangs returns at once; the page keeps drawing while ffmpeg is
// ended beside it, and its hidden file goes once it has. Stopping never waits either.
TEST(ScreenRecorder, CancellingOrStoppingNeverFreezesThePage)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("nofreeze");
    {
        const HangingFFmpeg hanging;
        RecordingOptions options = quick();
        options.countdown = 1;
        recorder().start(options);
        // The countdown's last second is over and ffmpeg is getting going.
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return recorder().isStarting() && !processesWriting(out).isEmpty(); }, 30000));
        EXPECT_EQ(recorder().state(), ScreenRecorder::State::countdown(1));
        LoopWatch watch;
        QElapsedTimer call;
        call.start();
        recorder().cancelCountdown();
        EXPECT_LT(call.elapsed(), 500);
        EXPECT_EQ(recorder().state(), ScreenRecorder::State::idle());
        EXPECT_FALSE(recorder().isStarting());
        // The hanging ffmpeg is killed after its grace period; the page went on meanwhile.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return processesWriting(out).isEmpty(); }, 30000));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return TestSupport::filesIn(out).isEmpty(); }, 10000))
            << TestSupport::filesIn(out).join(", ").toStdString();
        EXPECT_LT(watch.longest, 1000);
        EXPECT_TRUE(recorder().errorMessage().isEmpty()) << recorder().errorMessage().toStdString();
    }
    // A real recording, stopped: the loop keeps running until the file is saved.
    RecordingOptions options = quick();
    options.systemAudio = false;
    recorder().start(options);
    ASSERT_TRUE(waitState(Kind::recording)) << recorder().errorMessage().toStdString();
    QTest::qWait(1000);
    LoopWatch watch;
    QElapsedTimer call;
    call.start();
    recorder().stop();
    EXPECT_LT(call.elapsed(), 500);
    ASSERT_TRUE(waitState(Kind::idle));
    EXPECT_LT(watch.longest, 1000);
    EXPECT_EQ(TestSupport::filesIn(out).size(), 1);
}

namespace {

// Waits for a line starting with `word` in a helper's log; the line's rest.
std::optional<QString> waitForLine(const CaptureDesktop::Recorder& helper, const QString& word, int ms = 60000)
{
    std::optional<QString> found;
    TestSupport::waitUntil(
        [&] {
            for (const QString& line : helper.log().split('\n'))
                if (line == word || line.startsWith(word + ' '))
                    found = line.mid(word.size()).trimmed();
            // A helper that has ended says no more (and is reaped here).
            return found.has_value() || !DesktopProcesses::alive(pid_t(helper.pid));
        },
        ms);
    return found;
}

} // namespace

// Two Tarvels start recording in the same second: each keeps its own file, under its own
// name.
TEST(ScreenRecorder, TwoAppsRecordingAtOnceBothKeepTheirFiles)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("twoapps");
    const QString go = TestSupport::freshDir("go") + "/go";
    const auto a = CaptureDesktop::startRecorder(go, 2.0);
    const auto b = CaptureDesktop::startRecorder(go, 2.0);
    ASSERT_TRUE(waitForLine(*a, "ready")) << a->log().toStdString();
    ASSERT_TRUE(waitForLine(*b, "ready")) << b->log().toStdString();
    // Both start early in the same second, so both pick the same name.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    TestSupport::writeFile(go, QByteArray::number((now / 1000 + 2) * 1000 + 50));
    const std::optional<QString> savedA = waitForLine(*a, "saved", 90000);
    const std::optional<QString> savedB = waitForLine(*b, "saved", 90000);
    ASSERT_TRUE(savedA) << a->log().toStdString();
    ASSERT_TRUE(savedB) << b->log().toStdString();
    EXPECT_NE(*savedA, *savedB) << a->log().toStdString();
    const QStringList files = TestSupport::filesIn(out);
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    for (const QString& file : {*savedA, *savedB}) {
        EXPECT_TRUE(files.contains(QFileInfo(file).fileName())) << file.toStdString();
        EXPECT_TRUE(recordingName.match(QFileInfo(file).fileName()).hasMatch()) << file.toStdString();
        EXPECT_GT(TestSupport::probeDuration(file), 1.0) << file.toStdString();
        EXPECT_EQ(TestSupport::runFFmpeg({"-v", "error", "-i", file, "-f", "null", "-"}).exitCode, 0);
    }
}

// Tarvel is killed while it records: at the next launch the recording is published under
// its name, listed among the finished ones, and plays up to the kill.
TEST(ScreenRecorder, AKilledAppsRecordingIsRecoveredAtTheNextLaunch)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("killed");
    const QString go = TestSupport::freshDir("go") + "/go";
    TestSupport::writeFile(go, "1");
    const auto helper = CaptureDesktop::startRecorder(go, 0);
    ASSERT_TRUE(waitForLine(*helper, "recording")) << helper->log().toStdString();
    // Killed once the hidden file holds more than a second and a half of pictures (later
    // on a loaded machine, where ffmpeg writes its fragments late).
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QStringList hidden = TestSupport::filesIn(out);
        return hidden.size() == 1 && ScreenRecorder::holdsPictures(out + '/' + hidden.first())
            && TestSupport::probeDuration(out + '/' + hidden.first()) > 1.5;
    }, 90000)) << TestSupport::filesIn(out).join(", ").toStdString();
    ::kill(pid_t(helper->pid), SIGKILL);
    ::waitpid(pid_t(helper->pid), nullptr, 0);
    // Its ffmpeg goes with it, leaving the movie cut off.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return processesWriting(out).isEmpty(); }, 20000));
    const QStringList left = TestSupport::filesIn(out);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().startsWith(".")) << left.first().toStdString(); // not published yet

    // The next launch, with its sweep of abandoned partial files.
    TarvelApp app(SettingsStore::shared());
    app.finishLaunching();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const QStringList listed = recorder().recordings();
            return !listed.isEmpty() && QFileInfo(listed.first()).absolutePath() == QFileInfo(out).absoluteFilePath();
        },
        30000))
        << TestSupport::filesIn(out).join(", ").toStdString();
    const QString file = recorder().recordings().first();
    EXPECT_TRUE(recordingName.match(QFileInfo(file).fileName()).hasMatch()) << file.toStdString();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000)); // the sweep has had its turn too
    EXPECT_EQ(TestSupport::filesIn(out), QStringList {QFileInfo(file).fileName()});
    EXPECT_GT(TestSupport::probeDuration(file), 1.0);
    EXPECT_EQ(TestSupport::runFFmpeg({"-v", "error", "-i", file, "-f", "null", "-"}).exitCode, 0);
}
