// Every capture mode on a desktop of two monitors, the second away from the origin, at
// whatever scale Qt draws at: this program's own (1), and, each in a run of this program of
// its own, 1.25, 2, and a different scale on each monitor. The pictures must hold the
// displays' own pixels, where they are on the desktop.
#include "CaptureDesktop.h"
#include "TestSupport.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/ScreenRecorder.h"
#include "Engine/capture/ScreenshotCapture.h"
#include "Engine/capture/ScreenshotSelection.h"
#include "Engine/core/ToolError.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using CaptureDesktop::Monitor;
using ScreenshotCapture::Target;

// A macro and not a function, because a failed ASSERT_TRUE returns from the function it stands in:
// here that ends the test itself, where a helper would only end its own call.
#define REQUIRE_DESKTOP() ASSERT_TRUE(CaptureDesktop::ready()) << CaptureDesktop::failure().toStdString()

// What one capture came to. The callback fills it and the test polls `done`, so the other two
// fields mean something only once `done` is true.
struct Outcome {
    bool done = false;
    QImage image;
    std::exception_ptr error;
};

// Asks for a picture and returns at once with the place its result will land. For area and window
// captures the test then works the overlay before it calls finished(). The callback holds its own
// share of the outcome, so a result that arrives after a test has given up still has somewhere to
// be written.
std::shared_ptr<Outcome> begin(Target target, bool shadow = false)
{
    auto outcome = std::make_shared<Outcome>();
    ScreenshotCapture::image(target, false, shadow, false, [outcome](const QImage& image, std::exception_ptr error) {
        outcome->done = true;
        // RGB32 gives each pixel one 32-bit word, which firstMismatch() relies on when it reads a
        // scan line as QRgb.
        outcome->image = image.convertToFormat(QImage::Format_RGB32);
        outcome->error = error;
    });
    return outcome;
}

// Empty for no error. The exception has to be rethrown to learn its type, and CancelledError is
// caught ahead of the catch-all so that a cancelled capture reads differently from a failed one.
QString errorText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (...) {
        return describeError(error);
    }
}

// False when no result came within 60 seconds. A capture that ends in an error counts as finished
// too, so callers look at `error` next.
bool finished(const std::shared_ptr<Outcome>& outcome)
{
    return TestSupport::waitUntil([&] { return outcome->done; }, 60000);
}

QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// How many device pixels one of Qt's pixels is on that monitor.
double ratioOn(const Monitor& monitor)
{
    const QScreen* screen = screenNamed(monitor.name);
    // 0 stands for a monitor Qt doesn't know. The first test expects at least 1 everywhere, and
    // qtPoint() divides by this number, so it must not be 0 there.
    return screen ? screen->devicePixelRatio() : 0;
}

// The overlay on that monitor, once every overlay is up.
QWindow* overlayOn(const Monitor& monitor)
{
    const qsizetype count = CaptureDesktop::monitors().size();
    // EXPECT and not ASSERT, since an ASSERT can't be used in a function that returns a value.
    // After a timeout the search below still runs, and callers must check for null.
    EXPECT_TRUE(TestSupport::waitUntil(
        [count] {
            const QList<QWindow*> open = ScreenshotSelection::openWindows();
            return open.size() == count && std::all_of(open.begin(), open.end(), [](QWindow* w) { return w->isExposed(); });
        },
        20000));
    for (QWindow* window : ScreenshotSelection::openWindows())
        if (window->screen() && window->screen()->name() == monitor.name)
            return window;
    return nullptr;
}

// A point of the overlay in Qt's pixels for a point of the monitor in device pixels (the
// tests pick points that both express exactly at every scale used).
QPoint qtPoint(QPoint device, double ratio)
{
    // At 1.25 the device point (600, 480) becomes (480, 384), and at 2 it becomes (300, 240). A
    // point that doesn't divide evenly would be rounded, and the picture's edges would then miss
    // the expected ones by a pixel or so.
    return QPoint(int(std::lround(device.x() / ratio)), int(std::lround(device.y() / ratio)));
}

// The first pixel of the picture that isn't the coded background at `origin` + its place,
// or nothing when all are.
std::optional<QPoint> firstMismatch(const QImage& image, QPoint origin)
{
    // An image without rows passes as a match, so callers compare the size before they trust this.
    // The mask drops the top byte, which holds no colour.
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xffffff) != (CaptureDesktop::patternAt(origin + QPoint(x, y)) & 0xffffff))
                return QPoint(x, y);
    }
    return std::nullopt;
}

// Where the coded background's colour says a pixel came from (within 4096 x 4096).
QPoint placeOf(QRgb colour)
{
    // Red and green hold the low eight bits of x and y, and blue holds four more bits for each:
    // its low half for x, its high half for y. Red 44, green 144, blue 0x21 gives x = 44 + 256 =
    // 300 and y = 144 + 512 = 656.
    const int b = qBlue(colour);
    return QPoint(qRed(colour) | (b & 0xf) << 8, qGreen(colour) | (b >> 4) << 8);
}

// Turns a mismatch into the shift behind it, by showing where the wrong pixel really came from.
// The second place is meaningful only if that pixel shows the coded background; any other colour
// is decoded just the same.
std::string describe(const QImage& image, QPoint origin)
{
    const std::optional<QPoint> bad = firstMismatch(image, origin);
    if (!bad)
        return "all pixels as expected";
    const QPoint from = placeOf(image.pixel(*bad));
    return QStringLiteral("pixel (%1, %2) should come from desktop (%3, %4) but shows (%5, %6)")
        .arg(bad->x())
        .arg(bad->y())
        .arg(origin.x() + bad->x())
        .arg(origin.y() + bad->y())
        .arg(from.x())
        .arg(from.y())
        .toStdString();
}

// Each channel may be off by up to the tolerance, inclusive, because colours read back from an
// encoded video needn't be exact. The recording test's grey, red and blue differ by 130 or more in
// some channel, so 40 can't confuse them.
bool near(QColor seen, QColor expected, int tolerance = 40)
{
    return std::abs(seen.red() - expected.red()) <= tolerance && std::abs(seen.green() - expected.green()) <= tolerance
        && std::abs(seen.blue() - expected.blue()) <= tolerance;
}

// Where the window manager put a window's client area.
QRect frameOf(quint32 id)
{
    // The list is fetched anew on each call. An id that isn't in it gives an empty rectangle,
    // which fails the callers' comparison with the place they asked for.
    for (const CaptureWindow& w : CaptureBackend::current().windows())
        if (w.windowID == id)
            return w.frame;
    return {};
}

std::string text(QColor c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

} // namespace

TEST(OnTwoScreens, QtSeesBothMonitorsAtTheScaleAsked)
{
    REQUIRE_DESKTOP();
    const QList<CaptureDisplay> displays = CaptureBackend::current().displays();
    ASSERT_EQ(displays.size(), 2);
    for (const Monitor& monitor : CaptureDesktop::monitors()) {
        const auto it = std::find_if(displays.begin(), displays.end(),
                                     [&](const CaptureDisplay& d) { return d.name == monitor.name; });
        ASSERT_NE(it, displays.end()) << monitor.name.toStdString();
        // Frames are compared in device pixels, so they must come out the same at each scale Qt is
        // told to use.
        EXPECT_EQ(it->frame, monitor.frame);
        EXPECT_EQ(it->primary, monitor.name == "LEFT");
        EXPECT_GE(ratioOn(monitor), 1.0) << "Qt has no screen " << monitor.name.toStdString();
    }
}

TEST(OnTwoScreens, AreaIsTheDraggedPixelsOfEitherMonitor)
{
    REQUIRE_DESKTOP();
    const auto background = CaptureDesktop::paintBackground();
    for (const Monitor& monitor : CaptureDesktop::monitors()) {
        SCOPED_TRACE(monitor.name.toStdString());
        const double ratio = ratioOn(monitor);
        // The capture has to begin first, as its overlays are what the mouse events are sent to;
        // only after the release can it finish.
        auto outcome = begin(Target::area);
        QWindow* overlay = overlayOn(monitor);
        ASSERT_TRUE(overlay);
        // Up and to the left, between device points both scales reach exactly.
        const QPoint from(600, 480), to(120, 80);
        QTest::mousePress(overlay, Qt::LeftButton, {}, qtPoint(from, ratio));
        // The halfway point is (360, 280), which is also exact in Qt's pixels: (288, 224) at 1.25
        // and (180, 140) at 2.
        QTest::mouseMove(overlay, qtPoint((from + to) / 2, ratio));
        QTest::mouseMove(overlay, qtPoint(to, ratio));
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, qtPoint(to, ratio));
        ASSERT_TRUE(finished(outcome));
        ASSERT_FALSE(outcome->error) << errorText(outcome->error).toStdString();
        // The drag ends at its top left corner, so `to` is the origin and the size is 480 x 400.
        // Building the rectangle from the two points instead would count both ends and give 481 x
        // 401.
        const QRect dragged(to, QSize(from.x() - to.x(), from.y() - to.y()));
        ASSERT_EQ(outcome->image.size(), dragged.size());
        EXPECT_FALSE(firstMismatch(outcome->image, monitor.frame.topLeft() + dragged.topLeft()))
            << describe(outcome->image, monitor.frame.topLeft() + dragged.topLeft());
    }
}

TEST(OnTwoScreens, WindowUnderTheClickOnEitherMonitor)
{
    REQUIRE_DESKTOP();
    // One colour for each monitor, indexed alongside the list of monitors, and different so that a
    // picture of the other monitor's window is noticed.
    const QColor colours[] = {QColor(200, 40, 40), QColor(40, 90, 220)};
    std::vector<std::unique_ptr<CaptureDesktop::Window>> windows;
    const QList<Monitor> monitors = CaptureDesktop::monitors();
    for (qsizetype i = 0; i < monitors.size(); ++i) {
        const QRect rect(monitors[i].frame.topLeft() + QPoint(200, 160), QSize(320, 240));
        windows.push_back(CaptureDesktop::openWindow(QStringLiteral("Target %1").arg(monitors[i].name), colours[i], rect));
        // The window manager has the last word on placement, and the click points and expected
        // pixels below hold only if the window is exactly here.
        ASSERT_EQ(frameOf(windows.back()->id), rect);
    }
    for (qsizetype i = 0; i < monitors.size(); ++i) {
        const Monitor& monitor = monitors[i];
        SCOPED_TRACE(monitor.name.toStdString());
        const double ratio = ratioOn(monitor);
        for (const bool frame : {false, true}) {
            auto outcome = begin(Target::window, frame);
            QWindow* overlay = overlayOn(monitor);
            ASSERT_TRUE(overlay);
            // The window starts at (200, 160) on its monitor and is 320 x 240, so this is its
            // centre.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, qtPoint(QPoint(360, 280), ratio));
            ASSERT_TRUE(finished(outcome));
            ASSERT_FALSE(outcome->error) << errorText(outcome->error).toStdString();
            const QImage& image = outcome->image;
            if (frame) {
                // The window manager's frame around the client area.
                EXPECT_GT(image.height(), 240);
                // A frame may have no side borders, so the width is allowed to stay at 320 while
                // the height must grow.
                EXPECT_GE(image.width(), 320);
            } else {
                ASSERT_EQ(image.size(), QSize(320, 240));
                // The four extreme pixels: a picture shifted by even one pixel would show
                // something else in at least one of them.
                for (const QPoint p : {QPoint(0, 0), QPoint(319, 0), QPoint(0, 239), QPoint(319, 239)})
                    EXPECT_EQ(image.pixelColor(p), colours[i]) << p.x() << "," << p.y();
            }
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), colours[i]);
        }
        // The bare desktop beside the window.
        auto outcome = begin(Target::window);
        QWindow* overlay = overlayOn(monitor);
        ASSERT_TRUE(overlay);
        // The window ends at x 519 and y 399 on its monitor, so this point is clear of it. At 1.25
        // it is (560, 480) in Qt's pixels.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, qtPoint(QPoint(700, 600), ratio));
        ASSERT_TRUE(finished(outcome));
        EXPECT_EQ(errorText(outcome->error), "No capturable window was found at that point.");
    }
}

TEST(OnTwoScreens, FullScreenIsTheMainMonitorWhereverItIs)
{
    REQUIRE_DESKTOP();
    const auto background = CaptureDesktop::paintBackground();
    const QList<Monitor> monitors = CaptureDesktop::monitors();
    // Last to first, so that the main monitor changes on the first pass and the loop ends with the
    // first monitor as the main one, as the recording test describes it.
    for (auto it = monitors.rbegin(); it != monitors.rend(); ++it) {
        const Monitor& monitor = *it;
        SCOPED_TRACE(monitor.name.toStdString());
        CaptureDesktop::setPrimary(monitor.name);
        auto outcome = begin(Target::screen);
        ASSERT_TRUE(finished(outcome));
        ASSERT_FALSE(outcome->error) << errorText(outcome->error).toStdString();
        ASSERT_EQ(outcome->image.size(), monitor.frame.size());
        EXPECT_FALSE(firstMismatch(outcome->image, monitor.frame.topLeft()))
            << describe(outcome->image, monitor.frame.topLeft());
    }
}

TEST(OnTwoScreens, RecordingsHoldEachSourcesPixels)
{
    REQUIRE_DESKTOP();
    TestSupport::useFreshOutputFolder("scaled-rec");
    // Flat colours in place of the coded background, whose exact values the tolerant comparison
    // used for video frames couldn't check.
    const QColor grey(90, 90, 90), red(220, 40, 40), blue(40, 90, 230);
    const auto background = CaptureDesktop::paintBackground(grey);
    const QList<Monitor> monitors = CaptureDesktop::monitors();
    const Monitor left = monitors.first(), right = monitors.last();
    const QRect redRect(left.frame.topLeft() + QPoint(100, 100), QSize(400, 300));
    const QRect blueRect(right.frame.topLeft() + QPoint(300, 200), QSize(400, 300));
    const auto redWindow = CaptureDesktop::openWindow("Red Block", red, redRect);
    const auto blueWindow = CaptureDesktop::openWindow("Blue Block", blue, blueRect);
    ASSERT_EQ(frameOf(redWindow->id), redRect);
    ASSERT_EQ(frameOf(blueWindow->id), blueRect);

    CaptureBackend& backend = CaptureBackend::current();
    const QList<CaptureDisplay> displays = backend.displays();
    // 0 when no display has that name.
    const auto displayID = [&](const Monitor& m) {
        for (const CaptureDisplay& d : displays)
            if (d.name == m.name)
                return d.displayID;
        return quint32(0);
    };
    // `source` tells the recorder what to record and `area` tells the checks where that lies, so
    // the two must agree. `monitor` points at the locals above, which have to outlive the cases.
    struct Case {
        const char* what;
        RecordingOptions::Source source;
        bool fullResolution;
        const Monitor* monitor; // whose scale applies
        QRect area; // what is recorded, in desktop device pixels
        QRect block; // the coloured window in it
        QColor colour;
    };
    const Case cases[] = {
        {"the main monitor", RecordingOptions::Source::display(displayID(left)), true, &left, left.frame, redRect, red},
        {"the second monitor", RecordingOptions::Source::display(displayID(right)), true, &right, right.frame, blueRect,
         blue},
        {"the second monitor, one pixel per point", RecordingOptions::Source::display(displayID(right)), false, &right,
         right.frame, blueRect, blue},
        {"a window on the second monitor", RecordingOptions::Source::window(blueWindow->id), true, &right, blueRect,
         blueRect, blue},
        {"a window on the second monitor, one pixel per point", RecordingOptions::Source::window(blueWindow->id), false,
         &right, blueRect, blueRect, blue},
    };
    // One recorder serves all the cases, so each case waits for it to be idle before the next one
    // starts.
    ScreenRecorder& recorder = ScreenRecorder::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOptions options;
        options.source = c.source;
        options.systemAudio = false;
        options.microphone = false;
        options.showCursor = false;
        options.retina = c.fullResolution;
        options.countdown = 0;
        options.hideApp = false;
        // A timer left by an earlier recording can still end a new one as it starts (a fault
        // of the recorder's sessions, mended on its own): such a start is tried again once
        // the earlier recordings' timers have had a few seconds to run out.
        const auto recording = [&] { return recorder.state().kind == ScreenRecorder::State::Kind::recording; };
        // Up to eight starts, with the pause only before a repeat. Each wait ends when recording
        // begins or when there is an error message and no start is under way, so a start still in
        // progress isn't taken for a failed one.
        for (int attempt = 0; attempt < 8 && !recording(); ++attempt) {
            if (attempt > 0)
                QTest::qWait(4000);
            recorder.start(options);
            TestSupport::waitUntil(
                [&] { return recording() || (!recorder.isStarting() && !recorder.errorMessage().isEmpty()); }, 60000);
        }
        ASSERT_TRUE(recording()) << recorder.errorMessage().toStdString();
        QTest::qWait(1500);
        recorder.stop();
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return recorder.state().kind == ScreenRecorder::State::Kind::idle; }, 60000));
        // value(0) gives an empty string for an empty list, so a recording that left no file fails
        // the next check instead of reading out of range.
        const QString file = recorder.recordings().value(0);
        ASSERT_FALSE(file.isEmpty()) << recorder.errorMessage().toStdString();

        // Without full resolution the video has one pixel for each of Qt's: the 400 x 300 window
        // becomes 320 x 240 at 1.25 and 200 x 150 at 2. The lower bound of 1 also covers ratioOn()
        // giving 0.
        const double scale = c.fullResolution ? 1.0 : std::max(1.0, ratioOn(*c.monitor));
        const QSize expected = ScreenRecorder::evenSize(c.area.width() / scale, c.area.height() / scale);
        EXPECT_EQ(TestSupport::probeEntry(file, "stream=width", "v:0"), QString::number(expected.width()));
        EXPECT_EQ(TestSupport::probeEntry(file, "stream=height", "v:0"), QString::number(expected.height()));
        const QString png = TestSupport::freshDir("frame") + "/f.png";
        // The last frame: every frame is written over the one before.
        const TestSupport::ProcessOutput decoded = TestSupport::runFFmpeg({"-i", file, "-update", "1", png});
        const QImage frame(png);
        // This must come before any sampling. If decoding failed the image is null, its size
        // differs and the test stops here; otherwise std::clamp below would get an upper limit of
        // -1.
        ASSERT_EQ(frame.size(), expected) << decoded.standardError.toStdString();
        // Points 10 device pixels inside and outside each edge of the coloured window.
        const auto at = [&](QPoint device) {
            // From desktop to frame: take off the recorded area's corner, then shrink by the ratio
            // of the widths. On the second monitor at 2 without full resolution, a point 310
            // pixels in from its left edge is read at 310 x 0.5 = 155.
            const QPointF p = QPointF(device - c.area.topLeft()) * (double(expected.width()) / c.area.width());
            return frame.pixelColor(std::clamp(int(p.x()), 0, frame.width() - 1),
                                    std::clamp(int(p.y()), 0, frame.height() - 1));
        };
        const QRect inside = c.block.adjusted(10, 10, -10, -10);
        for (const QPoint p :
             {inside.center(), inside.topLeft(), inside.topRight(), inside.bottomLeft(), inside.bottomRight()})
            EXPECT_TRUE(near(at(p), c.colour)) << "at " << p.x() << "," << p.y() << ": " << text(at(p));
        // When a window is the whole recording nothing lies outside it, and the points would be
        // clamped back onto the window's own colour.
        if (c.area != c.block) {
            const QRect outside = c.block.adjusted(-10, -10, 10, 10);
            for (const QPoint p : {outside.topLeft(), outside.topRight(), outside.bottomLeft(), outside.bottomRight()})
                EXPECT_TRUE(near(at(p), grey)) << "at " << p.x() << "," << p.y() << ": " << text(at(p));
        }
    }
}

namespace {

// This program again, on its own desktop, with Qt told to scale.
struct Scaled {
    // Ends up in the test's name, where GoogleTest takes only letters, digits and underscores,
    // hence 1_25 for 1.25.
    const char* name;
    const char* variable;
    const char* value;
};

class AtScale : public testing::TestWithParam<Scaled> { };

} // namespace

TEST_P(AtScale, EveryCaptureModeHoldsTheDisplaysOwnPixels)
{
    // The filter below already keeps this test out of the run it starts. This also stops a run
    // with the variable set but without that filter from starting further runs.
    if (qEnvironmentVariableIsSet("TARVEL_CAPTURE_SCALED"))
        GTEST_SKIP() << "already a scaled run";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Leftover scale settings would combine with the one under test, and the others would tie the
    // new run to this one's display, sound server and settings. The removal comes before the
    // insertion, as the list includes the variables set next.
    for (const char* variable : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "DISPLAY", "QT_QPA_PLATFORM", "PULSE_SERVER",
                                 "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "TARVEL_SETTINGS_FILE", "XDG_CONFIG_HOME"})
        env.remove(QString::fromLatin1(variable));
    env.insert(QString::fromLatin1(GetParam().variable), QString::fromLatin1(GetParam().value));
    env.insert("TARVEL_CAPTURE_SCALED", "1");
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=OnTwoScreens.*"});
    ASSERT_TRUE(run.waitForStarted());
    // Generous: the run starts its own desktop and records five times, on a machine that may be busy.
    ASSERT_TRUE(run.waitForFinished(15 * 60 * 1000));
    const QByteArray output = run.readAll();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << output.right(12000).toStdString();
    // GoogleTest also exits with 0 when its filter matches no test, so the exit code alone doesn't
    // prove that anything ran.
    EXPECT_TRUE(output.contains("[       OK ] OnTwoScreens.")) << output.right(4000).toStdString();
}

// The last set gives a factor for each screen by name, so LEFT and RIGHT must be the names Qt has
// for the desktop's monitors.
INSTANTIATE_TEST_SUITE_P(Qt, AtScale,
                         testing::Values(Scaled {"Ratio1_25", "QT_SCALE_FACTOR", "1.25"},
                                         Scaled {"Ratio2", "QT_SCALE_FACTOR", "2"},
                                         Scaled {"LeftAt1_25RightAt2", "QT_SCREEN_SCALE_FACTORS", "LEFT=1.25;RIGHT=2"}),
                         [](const testing::TestParamInfo<Scaled>& info) { return std::string(info.param.name); });
