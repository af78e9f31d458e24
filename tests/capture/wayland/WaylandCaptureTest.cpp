#include "WaylandDesktop.h"
#include "DesktopProcesses.h"
#include "LoadedRecording.h"
#include "TestSupport.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/ScreenCapture.h"
#include "Engine/capture/ScreenRecorder.h"
#include "Engine/capture/ScreenshotCapture.h"
#include "Engine/capture/WaylandCaptureBackend.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Views/screens/capture/RecorderScreen.h"
#include "Views/screens/capture/ScreenPermissionNote.h"
#include "Views/screens/capture/ScreenshotView.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using Kind = ScreenRecorder::State::Kind;

#define REQUIRE_DESKTOP()                                                                                                   \
    if (!WaylandDesktop::ready())                                                                                           \
    GTEST_FAIL() << "no Wayland test desktop: " << WaylandDesktop::failure().toStdString()

ScreenRecorder& recorder()
{
    return ScreenRecorder::shared();
}

bool waitState(Kind kind, int ms = 30000)
{
    return TestSupport::waitUntil([kind] { return recorder().state().kind == kind; }, ms);
}

QString grant()
{
    return SettingsStore::shared().stringValue(WaylandCaptureBackend::screenGrantKey);
}

// Records for about `seconds` once ffmpeg delivers frames, then stops; the finished file.
QString record(const RecordingOptions& options, double seconds)
{
    recorder().start(options);
    if (!waitState(Kind::recording)) {
        ADD_FAILURE() << "no recording: " << recorder().errorMessage().toStdString();
        return {};
    }
    QTest::qWait(int(seconds * 1000));
    recorder().stop();
    EXPECT_TRUE(waitState(Kind::idle));
    return recorder().recordings().value(0);
}

QImage frameAt(const QString& file, double seconds)
{
    const QString png = TestSupport::freshDir("frame") + "/f.png";
    TestSupport::runFFmpeg({"-ss", QString::number(seconds), "-i", file, "-frames:v", "1", png});
    return QImage(png);
}

double bandVolume(const QString& file, int frequency, const QString& track = "0:a:0")
{
    const TestSupport::ProcessOutput out = TestSupport::runFFmpeg(
        {"-i", file, "-map", track, "-af", QStringLiteral("bandpass=f=%1:width_type=h:w=60,volumedetect").arg(frequency), "-f",
         "null", "-"});
    static const QRegularExpression mean(QStringLiteral("mean_volume: (-?[0-9.]+) dB"));
    const QRegularExpressionMatch m = mean.match(QString::fromUtf8(out.standardError));
    return m.hasMatch() ? m.captured(1).toDouble() : -91;
}

bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(QColor c)
{
    return c.name().toStdString();
}

// Watches the private bus for the screen-cast portal's SelectSources calls.
class BusWatch {
public:
    BusWatch()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(
            QStringLiteral("dbus-monitor"),
            {"--session", "type='method_call',interface='org.freedesktop.portal.ScreenCast',member='SelectSources'"});
        m_process.waitForStarted(5000);
        // Listening once it has said hello to the bus.
        TestSupport::waitUntil([this] { return m_text.append(m_process.readAll()).contains("NameAcquired"); }, 10000);
    }
    ~BusWatch()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QString text()
    {
        m_text.append(m_process.readAll());
        return QString::fromUtf8(m_text);
    }

private:
    QProcess m_process;
    QByteArray m_text;
};

} // namespace

TEST(WaylandCapture, TheSessionCapturesThroughThePortal)
{
    REQUIRE_DESKTOP();
    CaptureBackend& backend = CaptureBackend::current();
    EXPECT_EQ(backend.system(), CaptureBackend::System::wayland);
    EXPECT_TRUE(backend.available()) << backend.unavailableReason().toStdString();
    EXPECT_TRUE(backend.systemPicksSources());
    EXPECT_TRUE(ScreenCapture::checkPermission());
}

// A window of a known colour shows in a three-second recording with the microphone; the
// grant the desktop gives is kept, and the next recording hands it back.
TEST(WaylandCapture, RecordingShowsTheWindowAndTheNextOneReusesTheGrant)
{
    REQUIRE_DESKTOP();
    SettingsStore::shared().remove(WaylandCaptureBackend::screenGrantKey);
    const QString out = TestSupport::useFreshOutputFolder("wlrec");
    const auto window = WaylandDesktop::openWindow(QColor(200, 30, 40));
    ASSERT_TRUE(window->shown);

    BusWatch watch;
    RecordingOptions options;
    options.countdown = 0;
    options.systemAudio = true;
    options.microphone = true;
    options.hideApp = false;
    options.showCursor = false;
    const QString file = record(options, 3.0);
    ASSERT_FALSE(file.isEmpty()) << recorder().errorMessage().toStdString();
    EXPECT_TRUE(recorder().errorMessage().isEmpty()) << recorder().errorMessage().toStdString();
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(out).absoluteFilePath());
    const double duration = TestSupport::probeDuration(file);
    EXPECT_GT(duration, 2.5);
    // What the sound server heard before the first picture is cut away.
    EXPECT_LT(duration, 4.5);
    const QSize size = WaylandDesktop::outputSize();
    EXPECT_EQ(TestSupport::probeEntry(file, "stream=width", "v:0").toInt(), size.width());
    EXPECT_EQ(TestSupport::probeEntry(file, "stream=height", "v:0").toInt(), size.height());
    EXPECT_EQ(TestSupport::probeEntry(file, "stream=codec_name", "a:0"), "aac");
    EXPECT_GT(bandVolume(file, 880, "0:a:1"), -40.0); // the microphone's track
    for (double t : {0.5, 2.0}) {
        const QImage frame = frameAt(file, t);
        ASSERT_FALSE(frame.isNull());
        EXPECT_TRUE(near(frame.pixelColor(frame.width() / 2, frame.height() / 2), QColor(200, 30, 40)))
            << t << " s: " << describe(frame.pixelColor(frame.width() / 2, frame.height() / 2));
    }
    const QString firstGrant = grant();
    ASSERT_FALSE(firstGrant.isEmpty());

    // The second start hands the grant back: the desktop asks nothing and gives a new one.
    options.showCursor = true;
    options.microphone = false;
    options.systemAudio = false;
    options.countdown = 1; // counts down once the desktop has answered
    recorder().start(options);
    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().state().kind == Kind::countdown; }, 20000))
        << recorder().errorMessage().toStdString();
    const QString second = record(options, 1.0);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, file);
    // Nothing moved on the screen: the picture still comes through.
    const QImage still = frameAt(second, 0.5);
    ASSERT_FALSE(still.isNull());
    EXPECT_TRUE(near(still.pixelColor(still.width() / 2, still.height() / 2), QColor(200, 30, 40)))
        << describe(still.pixelColor(still.width() / 2, still.height() / 2));
    // Each request as the bus saw it: the pointer as asked, the grant only the second time.
    QStringList calls;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        calls = watch.text().split(QStringLiteral("method call"), Qt::SkipEmptyParts).filter("SelectSources");
        return calls.size() >= 2;
    }, 5000)) << watch.text().toStdString();
    static const QRegularExpression cursorMode(QStringLiteral("\"cursor_mode\"\\s*variant\\s+uint32 (\\d)"));
    EXPECT_EQ(cursorMode.match(calls[0]).captured(1), "1"); // hidden
    EXPECT_EQ(cursorMode.match(calls[1]).captured(1), "2"); // drawn into the pictures
    EXPECT_FALSE(calls[0].contains("restore_token"));
    EXPECT_TRUE(calls[1].contains(firstGrant)) << calls[1].toStdString();
    EXPECT_FALSE(grant().isEmpty());
}

// Under a load of eight times the cores ffmpeg falls behind the cast: the movie still lasts as
// long as the recording ran, with both sound tracks to its end, and each picture at the
// time it was on the screen.
TEST(WaylandCapture, UnderLoadARecordingLastsAsLongAsItRan)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("wlload");
    const auto window = WaylandDesktop::openWindow(QColor(40, 170, 200), true);
    ASSERT_TRUE(window->shown);
    RecordingOptions options;
    options.countdown = 0;
    options.systemAudio = true;
    options.microphone = true;
    options.hideApp = false;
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
    ASSERT_GT(sound.packets, 0);
    EXPECT_NEAR(sound.start, video.start, 0.15);
    EXPECT_NEAR(sound.end, video.end, 0.2);
    EXPECT_GT(sound.end - sound.start, recorded - 0.2);
    const TestSupport::StreamTimes microphone = TestSupport::streamTimes(file, "a:1");
    EXPECT_NEAR(microphone.start, video.start, 0.15);
    EXPECT_NEAR(microphone.end, video.end, 0.2);
    EXPECT_GT(bandVolume(file, 880, "0:a:1"), -40.0);
    const QImage frame = frameAt(file, 1.5);
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(near(frame.pixelColor(frame.width() / 2, frame.height() / 2), QColor(40, 170, 200)))
        << describe(frame.pixelColor(frame.width() / 2, frame.height() / 2));
    // The clock drawn at the output's corner, as in the X11 test. Here the desktop's own
    // screen cast, loaded too, hands pictures over up to half a second or so after they were
    // drawn; the recorder adds a few hundredths (FramePacer's test).
    const LoadedRecording::Timing timing = run.timing(QPoint(0, 0));
    EXPECT_GT(timing.read, timing.frames * 3 / 4) << timing.read << " of " << timing.frames << " pictures read";
    for (const double seconds : timing.late) {
        EXPECT_LT(seconds, 1.0);
        EXPECT_GT(seconds, -0.05);
    }
}

// This desktop shares screens only: a window recording says so and leaves nothing.
TEST(WaylandCapture, AWindowRecordingWhereTheDesktopSharesScreensOnly)
{
    REQUIRE_DESKTOP();
    ASSERT_FALSE(CaptureBackend::current().recordsWindows());
    const QString out = TestSupport::useFreshOutputFolder("wlwin");
    SettingsStore store(TestSupport::freshDir("wlwin") + "/settings.json");
    RecorderScreen page(store);
    page.show();
    page.setRecordWindow(true);
    EXPECT_FALSE(page.startButton()->isEnabled());
    EXPECT_EQ(page.chooserNote()->text(), "This desktop shares whole screens only, not single windows.");
    RecordingOptions options;
    options.source = RecordingOptions::Source::window(0);
    options.countdown = 0;
    recorder().start(options);
    ASSERT_TRUE(waitState(Kind::idle));
    EXPECT_TRUE(TestSupport::waitUntil([] { return !recorder().errorMessage().isEmpty(); }, 10000));
    EXPECT_EQ(recorder().errorMessage(),
              "Couldn't start recording: This desktop shares whole screens only, not single windows.");
    EXPECT_FALSE(recorder().permissionDenied());
    EXPECT_TRUE(TestSupport::filesIn(out).isEmpty());
}

// Backing out of the desktop's chooser is a cancel, as for a screenshot: the recorder goes
// back to its start without a word or the permission notice, and a grant from before stays.
TEST(WaylandCapture, CancelInTheChooserIsACancelNotARefusal)
{
    REQUIRE_DESKTOP();
    // A grant the desktop no longer knows: it asks again.
    const QString before = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SettingsStore::shared().setValue(WaylandCaptureBackend::screenGrantKey, before);
    const QString out = TestSupport::useFreshOutputFolder("wlcancel");
    SettingsStore store(TestSupport::freshDir("wlcancel") + "/settings.json");
    RecorderScreen page(store);
    page.show();

    WaylandDesktop::refusePicks(true);
    RecordingOptions options;
    options.countdown = 0;
    options.systemAudio = false;
    recorder().start(options);
    EXPECT_TRUE(recorder().isStarting()); // the desktop asks
    ASSERT_TRUE(TestSupport::waitUntil([] { return !recorder().isStarting(); }, 20000));
    WaylandDesktop::refusePicks(false);
    EXPECT_EQ(recorder().state().kind, Kind::idle);
    EXPECT_TRUE(recorder().errorMessage().isEmpty()) << recorder().errorMessage().toStdString();
    EXPECT_FALSE(recorder().permissionDenied());
    EXPECT_FALSE(page.permissionNote()->isVisible());
    EXPECT_TRUE(page.startButton()->isEnabled());
    EXPECT_EQ(grant(), before);
    EXPECT_TRUE(TestSupport::filesIn(out).isEmpty());

    // The next start asks again, and records.
    const QString file = record(options, 1.0);
    ASSERT_FALSE(file.isEmpty()) << recorder().errorMessage().toStdString();
    EXPECT_NE(grant(), before);
}

namespace {

struct Picture {
    QImage image;
    QString error; // empty when there is a picture; "cancelled" for a cancellation
};

Picture takePicture(ScreenshotCapture::Target target, bool pointer = false)
{
    Picture result;
    bool done = false;
    ScreenshotCapture::image(target, pointer, true, false, [&](const QImage& image, std::exception_ptr error) {
        result.image = image;
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const CancelledError&) {
                result.error = QStringLiteral("cancelled");
            } catch (...) {
                result.error = describeError(error);
            }
        }
        done = true;
    });
    TestSupport::waitUntil([&] { return done; }, 30000);
    if (!done)
        result.error = QStringLiteral("no answer");
    return result;
}

} // namespace

// The whole screen: one frame of a screen cast once the desktop has granted one (no
// prompt), else the portal's own screenshot.
TEST(WaylandCapture, FullScreenShotsWithAndWithoutAGrant)
{
    REQUIRE_DESKTOP();
    const QColor colour(30, 160, 70);
    const auto window = WaylandDesktop::openWindow(colour);
    ASSERT_TRUE(window->shown);
    const QSize size = WaylandDesktop::outputSize();
    for (bool granted : {true, false}) {
        if (granted && !CaptureBackend::current().hasGrant(false)) {
            bool answered = false, ok = false;
            ScreenCapture::requestPermission([&](bool yes) {
                answered = true;
                ok = yes;
            });
            ASSERT_TRUE(TestSupport::waitUntil([&] { return answered; }, 30000));
            ASSERT_TRUE(ok);
        }
        if (!granted)
            SettingsStore::shared().remove(WaylandCaptureBackend::screenGrantKey);
        ASSERT_EQ(CaptureBackend::current().hasGrant(false), granted);
        std::unique_ptr<WaylandDesktop::ScreenshotLock> lock;
        if (!granted)
            lock = std::make_unique<WaylandDesktop::ScreenshotLock>();
        const Picture shot = takePicture(ScreenshotCapture::Target::screen);
        ASSERT_TRUE(shot.error.isEmpty()) << granted << ": " << shot.error.toStdString();
        EXPECT_EQ(shot.image.size(), size) << granted;
        const QColor centre = shot.image.pixelColor(size.width() / 2, size.height() / 2);
        EXPECT_TRUE(near(centre, colour)) << granted << ": " << describe(centre);
        EXPECT_FALSE(ScreenCapture::isBlank(shot.image));
    }
}

// Area and window picks go to the desktop's own picker; backing out saves nothing.
TEST(WaylandCapture, TheDesktopsPickerTakesAreasAndWindows)
{
    REQUIRE_DESKTOP();
    const QColor colour(230, 200, 20);
    const auto window = WaylandDesktop::openWindow(colour);
    ASSERT_TRUE(window->shown);
    {
        WaylandDesktop::ScreenshotLock lock;
        WaylandDesktop::answerAreaPicks("100,80 300x200");
        for (ScreenshotCapture::Target target : {ScreenshotCapture::Target::area, ScreenshotCapture::Target::window}) {
            const Picture shot = takePicture(target);
            ASSERT_TRUE(shot.error.isEmpty()) << shot.error.toStdString();
            EXPECT_EQ(shot.image.size(), QSize(300, 200));
            EXPECT_TRUE(near(shot.image.pixelColor(150, 100), colour)) << describe(shot.image.pixelColor(150, 100));
        }
    }
    // The user backs out: the page says so and nothing is saved.
    WaylandDesktop::ScreenshotLock lock;
    WaylandDesktop::answerAreaPicks({});
    const QString out = TestSupport::useFreshOutputFolder("wlpick");
    SettingsStore store(TestSupport::freshDir("wlpick") + "/settings.json");
    store.setValue(ScreenshotCapture::modeKey, "Area");
    store.setValue(ScreenshotCapture::soundKey, false);
    ScreenshotView page(store);
    page.show();
    EXPECT_EQ(page.hintLabel()->text(), "Your desktop lets you pick the area to capture.");
    bool finished = false;
    QObject::connect(&page, &ScreenshotView::captureFinished, &page, [&] { finished = true; });
    page.capture();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished; }, 30000));
    EXPECT_TRUE(TestSupport::filesIn(out).isEmpty());
    EXPECT_TRUE(page.message().startsWith("Capture failed: ")) << page.message().toStdString();
}

// On Wayland the page speaks of the desktop's picker, hides what the desktop decides, and
// saves what the portal gives.
TEST(WaylandCapture, ScreenshotPageSavesTheFullScreen)
{
    REQUIRE_DESKTOP();
    const QString out = TestSupport::useFreshOutputFolder("wlshot");
    const auto window = WaylandDesktop::openWindow(QColor(40, 60, 220));
    SettingsStore store(TestSupport::freshDir("wlshot") + "/settings.json");
    store.setValue(ScreenshotCapture::modeKey, "Window");
    store.setValue(ScreenshotCapture::toClipboardKey, false);
    store.setValue(ScreenshotCapture::soundKey, false);
    store.setValue(ScreenshotCapture::hideAppKey, false);
    ScreenshotView page(store);
    page.show();
    EXPECT_TRUE(page.isPermitted());
    EXPECT_EQ(page.hintLabel()->text(), "Your desktop lets you pick the window to capture.");
    EXPECT_FALSE(page.shadowRow()->isVisibleTo(&page));

    store.setValue(ScreenshotCapture::modeKey, "Full screen");
    std::unique_ptr<WaylandDesktop::ScreenshotLock> lock;
    if (!CaptureBackend::current().hasGrant(false))
        lock = std::make_unique<WaylandDesktop::ScreenshotLock>();
    bool finished = false;
    QObject::connect(&page, &ScreenshotView::captureFinished, &page, [&] { finished = true; });
    page.capture();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished; }, 30000));
    const QStringList files = TestSupport::filesIn(out);
    ASSERT_EQ(files.size(), 1) << page.message().toStdString();
    EXPECT_TRUE(page.message().startsWith("Saved Screenshot ")) << page.message().toStdString();
    const QImage saved(out + "/" + files.first());
    EXPECT_TRUE(near(saved.pixelColor(saved.width() / 2, saved.height() / 2), QColor(40, 60, 220)));
}
