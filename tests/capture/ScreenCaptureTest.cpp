/*
 * Pins down the capture engine's small decisions: file names, blank pictures, the choice of
 * display system, the recent list, drag rectangles, the recording command line and stored
 * settings. Literal input goes in and the result is compared, often from a table of cases. The
 * clipboard and permission tests need a desktop and stop at once when CaptureDesktop isn't ready.
 * The default locale and the shared history belong to the whole process, so the tests that change
 * them put them back or clear them.
 */
#include "CaptureDesktop.h"
#include "TestSupport.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/CaptureHistory.h"
#include "Engine/capture/ScreenCapture.h"
#include "Engine/capture/ScreenRecorder.h"
#include "Engine/capture/ScreenshotSelection.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/ToolPresetKeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

// The default locale is German for the length of the call, so a name built from localised dates or
// month names would no longer fit the pattern.
TEST(ScreenCapture, TimestampNameIsTheSameForEveryLanguage)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString name = ScreenCapture::timestampName(QStringLiteral("Screen Recording"));
    // Restored before the check, so the German default doesn't reach a later test even when the
    // pattern fails.
    QLocale::setDefault(before);
    static const QRegularExpression form(QStringLiteral("^Screen Recording \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d$"));
    EXPECT_TRUE(form.match(name).hasMatch()) << name.toStdString();
}

// The limit sits between 3 and 4 out of 255: (3, 3, 3) is still blank, while one channel at 4, as
// in (0, 0, 4), is enough to count as a picture. Alpha has no say, since opaque black is as blank
// as full transparency.
TEST(ScreenCapture, BlankMeansNoChannelReachesFour)
{
    struct Case {
        const char* what;
        QColor fill;
        // 64 of the 40960 pixels, so a small patch has to be found in an otherwise black picture.
        std::optional<QPoint> spot; // a bright 8 x 8 block
        QColor spotColour;
        bool blank;
    };
    const Case cases[] = {
        {"black", Qt::black, std::nullopt, {}, true},
        {"transparent", Qt::transparent, std::nullopt, {}, true},
        {"three everywhere", QColor(3, 3, 3), std::nullopt, {}, true},
        {"four in blue", QColor(0, 0, 4), std::nullopt, {}, false},
        {"a red block", Qt::black, QPoint(40, 40), Qt::red, false},
        {"grey picture", QColor(128, 128, 128), std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        QImage image(256, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(c.fill);
        if (c.spot)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    image.setPixelColor(c.spot->x() + x, c.spot->y() + y, c.spotColour);
        EXPECT_EQ(ScreenCapture::isBlank(image), c.blank) << c.what;
    }
}

TEST(ScreenCapture, CopiesThePictureNotTheFile)
{
    ASSERT_TRUE(CaptureDesktop::ready()) << CaptureDesktop::failure().toStdString();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(20, 160, 90));
    const QString path = TestSupport::freshDir("copy") + "/shot.png";
    ASSERT_TRUE(picture.save(path));
    ASSERT_TRUE(ScreenCapture::copyImage(path));
    ASSERT_TRUE(TestSupport::waitUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }, 5000));
    const QImage back = QGuiApplication::clipboard()->image();
    EXPECT_EQ(back.size(), QSize(64, 48));
    EXPECT_EQ(back.pixelColor(10, 10), QColor(20, 160, 90));

    // Not an image: false, and the clipboard keeps the picture.
    const QString text = TestSupport::writeFile(TestSupport::freshDir("copy") + "/notes.png", "not a picture");
    // The name ends in .png, so the refusal has to come from the content.
    EXPECT_FALSE(ScreenCapture::copyImage(text));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(64, 48));
}

TEST(ScreenCapture, PermissionHoldsOnAnX11Desktop)
{
    ASSERT_TRUE(CaptureDesktop::ready()) << CaptureDesktop::failure().toStdString();
    EXPECT_EQ(CaptureBackend::current().system(), CaptureBackend::System::x11);
    EXPECT_TRUE(ScreenCapture::checkPermission());
}

// The session type wins when it names a system, whatever its case or surrounding spaces. In these
// cases the display variable tips the choice when the type is empty: x11 with wayland-0 stays x11,
// while an empty type with wayland-1 gives wayland.
TEST(CaptureBackend, TheSessionTypeChoosesTheSystem)
{
    using System = CaptureBackend::System;
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        System expected;
    };
    const Case cases[] = {
        {"wayland", "wayland-0", System::wayland},
        {"wayland", "", System::wayland}, // the session says so, whatever the display variable
        {"x11", "", System::x11},
        {"x11", "wayland-0", System::x11}, // an X11 session with a nested Wayland compositor
        {"", "wayland-1", System::wayland},
        {"", "", System::x11},
        {"tty", "", System::x11}, // startx from a console
        {" Wayland ", "", System::wayland},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureBackend::systemFor(QString::fromLatin1(c.sessionType), QString::fromLatin1(c.waylandDisplay)),
                  c.expected)
            << c.sessionType << " / " << c.waylandDisplay;
}

TEST(CaptureHistory, NewestFirstTwelveAtMostNoRepeats)
{
    CaptureHistory& history = CaptureHistory::shared();
    history.clearForTesting();
    // Thirteen paths for twelve places: the first one added falls off the end.
    for (int i = 1; i <= 13; ++i)
        history.add(QStringLiteral("/shots/%1.png").arg(i));
    ASSERT_EQ(history.items().size(), 12);
    EXPECT_EQ(history.items().first(), "/shots/13.png");
    EXPECT_FALSE(history.items().contains("/shots/1.png"));
    // Path 5 is still listed, so adding it moves it to the front and pushes nothing out; the size
    // stays at 12.
    history.add("/shots/5.png");
    EXPECT_EQ(history.items().first(), "/shots/5.png");
    EXPECT_EQ(history.items().count("/shots/5.png"), 1);
    EXPECT_EQ(history.items().size(), 12);
    history.clearForTesting();
}

TEST(ScreenshotSelection, DragRectangleFromItsEdges)
{
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        QPointF from, to;
        QRect expected;
    };
    // Edges go outward to whole pixels and are then cut to the screen: 10.5 to 11.5 covers columns
    // 10 and 11, hence width 2, and a drag from 1200 to 1400 stops at 1280, leaving 80. A drag
    // without extent gives a null rectangle.
    const Case cases[] = {
        {{100, 100}, {40, 300}, QRect(40, 100, 60, 200)},
        {{10.5, 20}, {11.5, 22}, QRect(10, 20, 2, 2)},
        {{1200, 700}, {1400, 900}, QRect(1200, 700, 80, 100)},
        {{-30, -10}, {20, 30}, QRect(0, 0, 20, 30)},
        {{50, 50}, {50, 50}, QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenshotSelection::dragRect(c.from, c.to, screen), c.expected)
            << c.from.x() << "," << c.from.y() << " → " << c.to.x() << "," << c.to.y();
}

TEST(ScreenRecorder, ClockAndEvenSizes)
{
    EXPECT_EQ(ScreenRecorder::clock(0), "0:00");
    EXPECT_EQ(ScreenRecorder::clock(59.9), "0:59");
    EXPECT_EQ(ScreenRecorder::clock(754), "12:34");
    EXPECT_EQ(ScreenRecorder::clock(3600), "1:00:00");
    // 10 x 3600 + 5 x 60 + 9; minutes get a leading zero once hours are shown.
    EXPECT_EQ(ScreenRecorder::clock(36309), "10:05:09");
    EXPECT_EQ(ScreenRecorder::evenSize(3024, 1964), QSize(3024, 1964));
    // Each side goes down to an even number, 801.6 to 800, but not below 2.
    EXPECT_EQ(ScreenRecorder::evenSize(801.6, 600.3), QSize(800, 600));
    EXPECT_EQ(ScreenRecorder::evenSize(1, 1), QSize(2, 2));
}

TEST(ScreenRecorder, CommandKeepsBothSoundsAndGrabTimes)
{
    RecordingPlan plan;
    plan.grabberDisplay = ":7";
    plan.area = QRect(1280, 0, 1920, 1080);
    plan.size = plan.grabbedSize = QSize(1920, 1080);
    plan.fps = 60;
    // systemAudio isn't set here, yet the monitor input is expected below: a new plan has it on.
    plan.microphone = true;
    plan.output = "/out/Screen Recording.mov";
    const QStringList args = RecordingCommand::record(plan);
    // Joined for searching alone; in args each argument stays separate, so a path or track name
    // with a space needs no quoting.
    const QString joined = args.join(' ');
    EXPECT_TRUE(joined.contains("-f x11grab -framerate 60 -draw_mouse 1 -video_size 1920x1080 -grab_x 1280 -grab_y 0 -i :7"));
    EXPECT_TRUE(joined.contains("-f pulse -i @DEFAULT_MONITOR@"));
    EXPECT_TRUE(joined.contains("-f pulse -i default"));
    // Each sound a track of its own, named: nothing waits on a live mix.
    EXPECT_FALSE(joined.contains("amix"));
    EXPECT_TRUE(joined.contains("-map [a1] -metadata:s:a:0 handler_name=Computer sound -map [a2] -metadata:s:a:1 "
                                "handler_name=Microphone"));
    // Grab times kept on one clock for every input, and in the file; only grabbed frames
    // are encoded.
    plan.clockOrigin = 1700000000123456;
    const QString timed = RecordingCommand::record(plan).join(' ');
    // The origin is in microseconds and is written as seconds with six decimals. The screen and
    // the two sounds are three inputs, and one without the offset would run on a different clock
    // from the others.
    EXPECT_EQ(timed.count("-itsoffset -1700000000.123456 "), 3);
    EXPECT_TRUE(timed.contains("-copyts"));
    EXPECT_TRUE(timed.contains("-fps_mode vfr"));
    // A fixed output rate would make ffmpeg repeat or drop frames to keep it up, against the
    // variable rate asked for above.
    EXPECT_FALSE(timed.contains("-r 60"));
    EXPECT_FALSE(timed.contains("avoid_negative_ts"));
    EXPECT_EQ(args.last(), plan.output);
    EXPECT_TRUE(args.contains("-y")); // its own fresh hidden file, published without replacing

    plan.windowID = 0x1a00007;
    plan.systemAudio = plan.microphone = false;
    plan.hevc = true;
    plan.size = plan.grabbedSize = QSize(640, 480);
    const QString window = RecordingCommand::record(plan).join(' ');
    EXPECT_TRUE(window.contains("-window_id 0x1a00007"));
    EXPECT_FALSE(window.contains("pulse"));
    EXPECT_TRUE(window.contains("libx265"));
    // ffmpeg reads crop as width, height, x and y, so this keeps 640 x 480 from the top left
    // corner.
    EXPECT_TRUE(window.contains("crop=640:480:0:0"));
}

TEST(CaptureSettings, PresetsKeepTheNineKeysOfEachTool)
{
    EXPECT_EQ(presetKeys(Tool::recorder),
              (QStringList {"rec.systemAudio", "rec.microphone", "rec.cursor", "rec.clicks", "rec.fps", "rec.retina",
                            "rec.hevc", "rec.countdown", "rec.hideApp"}));
    EXPECT_EQ(presetKeys(Tool::screenshot),
              (QStringList {"shot.mode", "shot.toFile", "shot.toClipboard", "shot.jpeg", "shot.delay", "shot.pointer",
                            "shot.shadow", "shot.sound", "shot.hideApp"}));
    // Stored as they come: values outside the page's choices reach the recorder unchanged.
    SettingsStore store(TestSupport::freshDir("keys") + "/settings.json");
    store.setValue(RecordingOptions::fpsKey, 45);
    store.setValue(RecordingOptions::countdownKey, 7);
    const RecordingOptions o = RecordingOptions::read(store, RecordingOptions::Source::display(3));
    EXPECT_EQ(o.fps, 45);
    EXPECT_EQ(o.countdown, 7);
    EXPECT_EQ(o.source, RecordingOptions::Source::display(3));
    // Nothing was stored for these three, so they show the defaults.
    EXPECT_TRUE(o.systemAudio);
    EXPECT_FALSE(o.microphone);
    EXPECT_TRUE(o.hideApp);
}
