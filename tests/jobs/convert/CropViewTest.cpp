/*
 * Drives the crop screen with real widgets, generated clips and a temporary settings store, then
 * checks what the screen shows and what the queued job writes. A clip added to the file list is
 * probed in the background, so tests wait for the source size before looking at the crop box. The
 * aspect, size and method settings then decide the box and the size text, and the action button
 * turns the box into a job on the fixture's queue.
 */
#include "ConvertTestSupport.h"

#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/EncoderSupport.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/jobs/CropJob.h"
#include "TestSupport.h"
#include "Views/preview/MediaTrimmer.h"
#include "Views/preview/PlayerSurface.h"
#include "Views/screens/video/AspectTile.h"
#include "Views/screens/video/CropOverlay.h"
#include "Views/screens/video/CropView.h"
#include "Views/shell/ScreenContext.h"
#include "Views/shell/ScreenFactory.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/FileListBox.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

using namespace ConvertTest;

namespace {

// The views are locals of the test bodies, so they are destroyed before the queue and store they
// were built with.
class CropViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Software encoding and an unknown encoder list keep the results the same on machines with
        // and without a usable GPU.
        HardwareEncoder::setUsableForTesting(false);
        EncoderSupport::shared().setEncoders(std::nullopt);
        store = std::make_unique<SettingsStore>(TestSupport::freshDir("crop-screen") + "/s.json");
        TestSupport::useFreshOutputFolder("crop-screen-out");
    }

    // An empty queue passes the loop and counts as finished once it isn't running, so check that a
    // job was added before waiting on this.
    bool allFinished() const
    {
        for (const JobPtr& job : queue.jobs())
            if (!job->status().isFinished())
                return false;
        return !queue.isRunning();
    }

    AspectTile* tile(CropView& view, AspectPreset preset)
    {
        for (AspectTile* t : view.tiles())
            if (t->preset() == preset)
                return t;
        return nullptr;
    }

    JobQueue queue;
    std::unique_ptr<SettingsStore> store;
};

// Makes a silent one-second H.264 clip of 25 frames; size is written as ffmpeg takes it, such as
// 640x360.
QString clip(const QString& name, const QString& size)
{
    return TestSupport::makeMedia(name,
                                  {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=1", "-c:v", "libx264",
                                   "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// Asks whether the widget would be visible within its window, so the answer doesn't depend on the
// window itself being on screen. A null widget counts as not shown.
bool shown(const QWidget* w)
{
    return w && w->isVisibleTo(w->window());
}

} // namespace

TEST_F(CropViewTest, OneFileShowsTheBoxAndTheSizeLine)
{
    CropView view(queue, *store);
    view.resize(760, 1100);
    view.show();
    EXPECT_EQ(view.tiles().size(), 7);
    EXPECT_TRUE(tile(view, AspectPreset::vertical)->isSelected());
    EXPECT_FALSE(shown(view.sizeLine()));
    EXPECT_FALSE(shown(view.barColorRow()));

    view.fileList()->add({clip("crop screen hd.mp4", "640x360")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.sourceSize().has_value() && view.overlay(); }));
    EXPECT_TRUE(shown(view.trimmer()));
    EXPECT_FALSE(shown(view.multipleNote()));
    EXPECT_EQ(*view.sourceSize(), QSizeF(640, 360));
    // The rect is in fractions of the picture: 9:16 at full height is 360 × 0.5625 = 202.5 pixels
    // wide, about 0.316 of 640. The size line gives it as 202, an even whole number.
    EXPECT_EQ(view.cropRect(), CropMath::centered(0.5625, 640, 360));
    EXPECT_EQ(view.overlay()->rect(), view.cropRect());
    EXPECT_EQ(view.sizeLine()->text(), QStringLiteral("640 \u00d7 360 \u2192 202 \u00d7 360"));

    view.sizePicker()->setCurrentIndex(view.sizePicker()->findData(1080));
    // Setting the index from code doesn't emit activated, which Qt sends for a user's choice, so
    // the test emits it itself.
    Q_EMIT view.sizePicker()->activated(view.sizePicker()->currentIndex());
    EXPECT_EQ(view.sizeText(), QStringLiteral("640 \u00d7 360 \u2192 1080 \u00d7 1920"));

    // A fixed shape re-centres the box; Free keeps it where it is and drops the ratio lock.
    tile(view, AspectPreset::square)->click();
    EXPECT_EQ(store->stringValue("crop.aspect"), "1:1");
    EXPECT_EQ(view.cropRect(), CropMath::centered(1, 640, 360));
    EXPECT_EQ(view.overlay()->ratio(), 1.0);
    tile(view, AspectPreset::free)->click();
    EXPECT_EQ(view.cropRect(), CropMath::centered(1, 640, 360));
    EXPECT_EQ(view.overlay()->ratio(), std::nullopt);

    // Fit methods need a shape: Free gives way to 9:16 and is disabled until Crop again.
    QPointer<CropOverlay> box = view.overlay();
    // From here on no event loop turn comes between a store write and its checks, so the view has
    // to react to the change inside setValue.
    store->setValue("crop.method", "Fit with bars");
    EXPECT_TRUE(!box || !box->isVisible()); // off the picture at once
    EXPECT_EQ(store->stringValue("crop.aspect"), "9:16");
    EXPECT_FALSE(tile(view, AspectPreset::free)->isEnabled());
    EXPECT_TRUE(shown(view.barColorRow()));
    EXPECT_EQ(view.overlay(), nullptr); // the whole picture is kept: no box
    EXPECT_EQ(view.sizeText(), QStringLiteral("640 \u00d7 360 \u2192 1080 \u00d7 1920"));
    // Size 0 sets no fixed size: the 640 side becomes the height and the width is 640 × 9 / 16 =
    // 360.
    store->setValue("crop.size", 0);
    EXPECT_EQ(view.sizeText(), QStringLiteral("640 \u00d7 360 \u2192 360 \u00d7 640"));
    store->setValue("crop.method", "Crop");
    EXPECT_TRUE(tile(view, AspectPreset::free)->isEnabled());
    EXPECT_EQ(store->stringValue("crop.aspect"), "9:16");
    EXPECT_NE(view.overlay(), nullptr);
}

TEST_F(CropViewTest, RotatedClipsAreShownUpright)
{
    CropView view(queue, *store);
    view.show();
    // Stored 320x180 with a quarter-turn rotation, as phones write portrait video.
    const QString phone = TestSupport::makeMedia(
        "crop screen phone.mp4",
        {"-i", clip("crop screen land.mp4", "320x180"), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    view.fileList()->add({phone});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.sourceSize().has_value(); }));
    EXPECT_EQ(*view.sourceSize(), QSizeF(180, 320));
    // 180 / 320 is already 0.5625, so the 9:16 box covers the whole picture and nothing is cut.
    EXPECT_EQ(view.sizeText(), QStringLiteral("180 \u00d7 320 \u2192 180 \u00d7 320"));
}

TEST_F(CropViewTest, SeveralFilesShowTheNoteAndALateProbeIsDropped)
{
    CropView view(queue, *store);
    view.show();
    const QString a = clip("crop screen a.mp4", "320x180"), b = clip("crop screen b.mp4", "640x360");
    // The probe for a alone is still running when b joins it.
    view.fileList()->add({a});
    view.fileList()->add({b});
    // Let the probe finish, then run the event loop so its result is delivered. Without both, the
    // checks could pass just because the result hadn't arrived yet.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.sourceSize().has_value());
    EXPECT_EQ(view.overlay(), nullptr);
    EXPECT_EQ(view.trimmer(), nullptr);
    EXPECT_TRUE(shown(view.multipleNote()));
    EXPECT_FALSE(shown(view.sizeLine()));
    EXPECT_EQ(view.action()->buttonText(), "Crop & Resize (2 files)");

    // Back to one file: its own size, never the earlier one's.
    view.fileList()->removeAt(0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.sourceSize().has_value(); }));
    EXPECT_EQ(*view.sourceSize(), QSizeF(640, 360));
}

TEST_F(CropViewTest, TheDraggedBoxIsWhatTheJobCrops)
{
    store->setValue("useHardwareEncoding", false);
    CropView view(queue, *store);
    view.resize(760, 1100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Red left half, blue right half.
    const QString input = TestSupport::makeMedia(
        "crop screen halves.mp4",
        {"-f", "lavfi", "-i", "color=red:s=160x180:r=25:d=1[l];color=blue:s=160x180:r=25:d=1[r];[l][r]hstack", "-c:v",
         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    view.fileList()->add({input});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.overlay() && view.overlay()->isVisible(); }));
    CropOverlay* overlay = view.overlay();
    auto* surface = view.trimmer()->findChild<PlayerSurface*>();
    ASSERT_NE(surface, nullptr);
    // The first live picture, when the player sends one (it may come late on a busy machine,
    // and not at all where live playback can't start).
    TestSupport::waitUntil([&] { return surface->conversions() > 0; }, 5000);
    QTest::qWait(100);
    const int conversions = surface->conversions();
    // Drag the centred 9:16 box to the right edge, into the blue half.
    const QPoint grab = overlay->boxOnScreen().center().toPoint();
    QTest::mousePress(overlay, Qt::LeftButton, {}, grab);
    // From the centre the box has about 0.342 of the width to go, some 260 pixels even if the
    // picture filled the 760-pixel view. Moving 400 overshoots, which also checks that the box
    // stops at the edge.
    for (int step = 1; step <= 20; ++step) {
        QTest::mouseMove(overlay, grab + QPoint(step * 20, 0));
        QCoreApplication::processEvents();
    }
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, grab + QPoint(400, 0));
    // The picture below was neither reloaded nor converted again.
    EXPECT_EQ(surface->conversions(), conversions);
    EXPECT_EQ(view.trimmer()->file(), input);
    EXPECT_FALSE(view.trimmer()->isLoading());
    EXPECT_DOUBLE_EQ(view.cropRect().right(), 1.0);
    // 180 × 0.5625 = 101.25, brought down to the even width 100.
    EXPECT_EQ(view.sizeText(), QStringLiteral("320 \u00d7 180 \u2192 100 \u00d7 180"));

    view.action()->press();
    ASSERT_EQ(queue.jobs().size(), 1);
    EXPECT_EQ(queue.jobs().first()->title(), "Crop crop screen halves.mp4 to 9:16");
    EXPECT_EQ(view.fileList()->files(), QStringList {input}); // the list stays
    ASSERT_TRUE(TestSupport::waitUntil([&] { return allFinished(); }, 60000));
    const JobPtr job = queue.jobs().first();
    ASSERT_EQ(job->status().kind, Job::Status::Kind::done) << job->status().message.toStdString();
    EXPECT_TRUE(job->output().endsWith("crop screen halves-9x16.mp4"));
    EXPECT_EQ(frameSize(job->output()), "100x180");
    // Column 2 at mid-height. A box left in the centre would start near column 109 and show red
    // here; at the right edge it starts near 219, past the seam at 160. The limits leave room for
    // lossy encoding.
    const unsigned left = pixelAt(job->output(), 2, 90);
    EXPECT_GT(left & 0xff, 180u) << std::hex << left; // blue, the red half is gone
    EXPECT_LT((left >> 16) & 0xff, 80u) << std::hex << left;
}

TEST_F(CropViewTest, TheSidebarBuildsIt)
{
    const ScreenContext context {queue, *store};
    std::unique_ptr<QWidget> screen(ScreenFactory::make(Tool::crop, context));
    // qobject_cast gives null for a missing screen as well as for one of another type.
    EXPECT_NE(qobject_cast<CropView*>(screen.get()), nullptr);
}
