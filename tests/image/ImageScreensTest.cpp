/*
 * Drives the image screens as a user would: files go into the list, controls are clicked, the
 * action is pressed, and the results are read from the queue, the settings and the output folder.
 * The fixture gives each test its own queue, settings file and output folder, and the view under
 * test works on that same queue and store. Jobs run in the background, so a test has to wait for
 * the queue before it looks at statuses or files.
 */
#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/BackgroundRemoverJob.h"
#include "Engine/jobs/ImageConverterJob.h"
#include "Engine/jobs/UpscalerJob.h"
#include "Views/screens/image/BackgroundRemoverView.h"
#include "Views/screens/image/ImageConverterView.h"
#include "Views/screens/image/UpscalerView.h"
#include "Views/shell/ScreenContext.h"
#include "Views/shell/ScreenFactory.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/ValueSlider.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <gtest/gtest.h>
#include <memory>

using namespace ImageTest;

namespace {

// Googletest builds a new fixture for each test, so queued jobs and changed settings don't carry
// over from one test to the next. A view is a local of the test body and is destroyed before the
// queue and store it refers to.
class ImageScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A settings file in a fresh folder lets the tests see the default values of the controls.
        store = std::make_unique<SettingsStore>(TestSupport::freshDir("image-settings") + "/s.json");
        out = TestSupport::useFreshOutputFolder("image-out");
    }

    // Presses the screen's action and waits for the queue to finish its jobs.
    void run(AddToQueueButton* action)
    {
        action->press();
        // The loop covers the jobs of earlier runs in the same test too, which are finished by
        // then. The queue must also have stopped, as the last job can finish a moment before that.
        // A timeout ends only this function, not the test that called it.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                for (const JobPtr& job : queue.jobs())
                    if (!job->status().isFinished())
                        return false;
                return !queue.isRunning();
            },
            180000));
    }

    QStringList titles() const
    {
        QStringList t;
        for (const JobPtr& job : queue.jobs())
            t << job->title();
        return t;
    }
    // Lists the jobs in any state but done, as "title: message", so comparing with an empty list
    // shows at once which job went wrong and why.
    QStringList failures() const
    {
        QStringList t;
        for (const JobPtr& job : queue.jobs())
            if (job->status().kind != Job::Status::Kind::done)
                t << job->title() + ": " + job->status().message;
        return t;
    }

    JobQueue queue;
    std::unique_ptr<SettingsStore> store;
    QString out;
};

// Finds a segment by its exact text, so "2×" needs the multiplication sign and not the letter x.
// Gives nullptr when no segment matches.
QAbstractButton* segment(SegmentedPicker* picker, const QString& text)
{
    for (QAbstractButton* b : picker->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// Two photos of the same name from two folders, to JPEG, one batch: the shared queue runs
// both, the second name takes the counter, the list empties, and a later format change
// doesn't reach the queued jobs.
TEST_F(ImageScreensTest, ImageConverterEndToEnd)
{
    ImageConverterView view(queue, *store);
    const QString a = TestSupport::freshDir("a"), b = TestSupport::freshDir("b");
    makePicture(a + "/photo.png", {64, 48});
    makePicture(b + "/photo.png", {48, 64});
    // Three paths go in and two are taken: the PDF is not an image.
    ASSERT_EQ(view.fileList()->add({a + "/photo.png", b + "/photo.png", a + "/notes.pdf"}), 2);
    EXPECT_FALSE(view.qualityRow()->isHidden());
    EXPECT_EQ(view.qualitySlider()->valueLabel()->text(), "85%");

    // Pressed directly and not through run(), which would wait for the jobs to end; the format has
    // to change right after they are queued.
    view.action()->press();
    segment(view.formatPicker(), "PNG")->click();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !queue.isRunning() && queue.jobs().size() == 2 && queue.jobs().last()->status().isFinished(); },
        60000));
    EXPECT_EQ(titles(), (QStringList {"Image photo.png \u2192 JPEG", "Image photo.png \u2192 JPEG"}));
    EXPECT_EQ(failures(), QStringList());
    // The order counts in this comparison: "photo (1).jpg" comes first because a space sorts
    // before a full stop.
    EXPECT_EQ(TestSupport::filesIn(out), (QStringList {"photo (1).jpg", "photo.jpg"}));
    EXPECT_EQ(sniffFormat(out + "/photo (1).jpg"), "jpeg");
    // The two sources differ only in shape, so 48 by 64 proves that the counter went to the second
    // photo.
    EXPECT_EQ(load(out + "/photo (1).jpg").size(), QSize(48, 64));
    EXPECT_TRUE(view.fileList()->files().isEmpty());

    // PNG hides the quality; the stored quality stays.
    EXPECT_EQ(store->stringValue(ImageConverterJob::formatKey), "png");
    EXPECT_TRUE(view.qualityRow()->isHidden());
    // A combo box emits activated only when a user picks an item, not when code sets the index, so
    // the signal is sent by hand.
    Q_EMIT view.maxSizeMenu()->activated(view.maxSizeMenu()->findText("512 px longest side"));
    EXPECT_EQ(store->intValue(ImageConverterJob::maxPixelKey, 0), 512);
    EXPECT_EQ(view.maxSizeMenu()->itemText(0), "Keep original");
    EXPECT_EQ(view.maxSizeMenu()->itemText(1), "4096 px longest side");
}

// Default settings: 2×, 30 %, 50 %, "Same as original"; IMG_1.JPEG becomes IMG_1-2x.jpg,
// a BMP becomes a PNG; a huge photo fails alone with the size message.
TEST_F(ImageScreensTest, UpscalerEndToEnd)
{
    UpscalerView view(queue, *store);
    EXPECT_TRUE(segment(view.scalePicker(), "2\u00d7")->isChecked());
    EXPECT_EQ(view.denoiseSlider()->valueLabel()->text(), "30%");
    EXPECT_EQ(view.sharpenSlider()->valueLabel()->text(), "50%");
    EXPECT_EQ(view.formatMenu()->currentText(), "Same as original");
    // Written to the store and not through the slider, to check that the open screen follows the
    // setting.
    store->setValue(UpscalerJob::denoiseKey, 0.0);
    EXPECT_EQ(view.denoiseSlider()->valueLabel()->text(), "Off");

    const QString dir = TestSupport::freshDir("up");
    makePicture(dir + "/IMG_1.JPEG", {40, 30});
    makePicture(dir + "/pic.bmp", {20, 20});
    // One byte per pixel keeps this at 36 MB in memory, where 32-bit colour would need 144 MB. At
    // 2× it would become 12000 by 12000.
    QImage wide(6000, 6000, QImage::Format_Grayscale8);
    wide.fill(128);
    ASSERT_TRUE(wide.save(dir + "/wide.png"));
    ASSERT_EQ(view.fileList()->add({dir + "/IMG_1.JPEG", dir + "/pic.bmp", dir + "/wide.png"}), 3);
    EXPECT_EQ(view.action()->buttonText(), "Upscale (3 files)");
    run(view.action());
    EXPECT_EQ(titles(), (QStringList {"Upscale IMG_1.JPEG 2x", "Upscale pic.bmp 2x", "Upscale wide.png 2x"}));
    EXPECT_EQ(
        failures(),
        (QStringList {
            "Upscale wide.png 2x: wide.png would be 12000 \u00d7 12000, which is too large. Choose a smaller scale."}));
    // The refused photo leaves no file, while the two others in the batch are still written.
    EXPECT_EQ(TestSupport::filesIn(out), (QStringList {"IMG_1-2x.jpg", "pic-2x.png"}));
    EXPECT_EQ(load(out + "/IMG_1-2x.jpg").size(), QSize(80, 60));

    // The factor shows up in both the title and the file name, here as 1.5x where it was 2x
    // before.
    segment(view.scalePicker(), "1.5\u00d7")->click();
    EXPECT_EQ(store->doubleValue(UpscalerJob::factorKey, 0), 1.5);
    view.fileList()->add({dir + "/IMG_1.JPEG"});
    run(view.action());
    EXPECT_EQ(queue.jobs().last()->title(), "Upscale IMG_1.JPEG 1.5x");
    EXPECT_TRUE(QFileInfo::exists(out + "/IMG_1-1.5x.jpg"));
}

// The Background Remover queues one job per photo named "<base>-cutout.png" with the crop
// switch's value; the cut-out itself is checked with the model in BackgroundRemovalTest.
TEST_F(ImageScreensTest, BackgroundRemoverQueuesCutouts)
{
    BackgroundRemoverView view(queue, *store);
    EXPECT_FALSE(view.cropSwitch()->isChecked());
    view.cropSwitch()->click();
    EXPECT_TRUE(store->boolValue(BackgroundRemoverJob::cropKey, false));
    const QString dir = TestSupport::freshDir("bg");
    QFile::copy(QStringLiteral(TARVEL_TEST_SOURCE_DIR "/fixtures/player.jpg"), dir + "/portrait.jpg");
    ASSERT_EQ(view.fileList()->add({dir + "/portrait.jpg"}), 1);
    EXPECT_EQ(view.action()->buttonText(), "Remove Backgrounds");
    run(view.action());
    ASSERT_EQ(titles(), QStringList {"Remove background: portrait.jpg"});
    // Checked before the branch, so the planned name must be right whether or not the cut-out
    // could be made.
    EXPECT_EQ(QFileInfo(queue.jobs().first()->output()).fileName(), "portrait-cutout.png");
    // Passes with or without the model installed, but a failure for any other reason doesn't match
    // the message below and is reported.
    if (queue.jobs().first()->status().kind == Job::Status::Kind::done) {
        const QImage cut = load(out + "/portrait-cutout.png");
        EXPECT_LT(cut.width(), 440); // cropped to the player
    } else {
        EXPECT_EQ(queue.jobs().first()->status().message,
                  "The background removal model isn't installed. Run Tarvel's set-up again to install it.");
    }
}

// The sidebar builds the three screens.
TEST_F(ImageScreensTest, ScreenFactoryBuildsTheImageScreens)
{
    const ScreenContext context {queue, *store};
    for (Tool tool : {Tool::imageConverter, Tool::upscaler, Tool::backgroundRemover}) {
        // The screen has no parent widget, so the pointer here owns it and deletes it at the end
        // of each round.
        std::unique_ptr<QWidget> screen(ScreenFactory::make(tool, context));
        auto* page = qobject_cast<ToolPage*>(screen.get());
        // The cast gives null for a widget that isn't a ToolPage; stopping here keeps the next
        // lines from using it.
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->tool(), tool);
        EXPECT_NE(page->presetMenu(), nullptr);
    }
}
