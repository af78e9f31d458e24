/*
 * Drives the watermark screen from outside: tests write settings keys, click buttons or add files,
 * then read labels, row visibility and the state of the action button. Settings travel both ways,
 * since a stored key changes the widgets and a click on a kind button stores a key. Pressing the
 * action turns the listed files into queued jobs, and unreadable files show up later as job
 * status. Logo loading and job runs end after the call that starts them, so those checks poll with
 * a time limit. The screenshot test needs an output folder from the environment.
 */
#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/WatermarkJob.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ElidedLabel.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/shell/MainWindow.h"
#include "Views/shell/ScreenContext.h"
#include "Views/shell/ScreenFactory.h"
#include "Views/shell/TarvelApp.h"
#include "Views/screens/video/WatermarkView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace ImageTest;

namespace {

// Member order matters: the view is built from the queue and the store, so both must be declared
// before it. Destruction runs in reverse, which takes the view down while the two still exist.
struct Screen {
    SettingsStore store { TestSupport::freshDir("wmview") + "/settings.json" };
    JobQueue queue;
    WatermarkView view { queue, store };
};

} // namespace

TEST(WatermarkView, DefaultsWithoutWritingAnything)
{
    Screen s;
    EXPECT_TRUE(s.view.kindButton(WatermarkJob::Kind::text)->isChecked());
    EXPECT_EQ(s.view.textField()->text(), QString::fromUtf8("\u00A9 My Studio"));
    EXPECT_EQ(s.view.positionPicker()->currentText(), "Bottom right");
    EXPECT_EQ(s.view.textSizeLabel()->text(), "5% of height");
    EXPECT_EQ(s.view.logoSizeLabel()->text(), "15% of width");
    EXPECT_EQ(s.view.opacityLabel()->text(), "80%");
    EXPECT_TRUE(s.view.isTextRowShown());
    EXPECT_FALSE(s.view.isLogoRowShown());
    EXPECT_EQ(s.view.note()->text(), "Text is drawn in the system font, white with a soft shadow. Photos keep their format; videos are saved as MP4.");
    EXPECT_EQ(s.view.action()->buttonText(), "Add Watermark");
    EXPECT_FALSE(s.view.action()->canTrigger()); // no files yet
    // The values above are fallbacks used when reading. Building the screen must not save them, or
    // a later change of a default would not reach a user who never touched the setting.
    EXPECT_TRUE(s.store.keys().isEmpty());

    // Neither path exists, yet the button is enabled: a missing file is the job's problem when it
    // runs, not the screen's.
    s.view.fileList()->add({ "/x/a.jpg", "/x/b.mov" });
    EXPECT_EQ(s.view.action()->buttonText(), "Add Watermark (2 files)");
    EXPECT_TRUE(s.view.action()->canTrigger());
    // Text of nothing but blanks counts as empty for the button, but the field keeps it exactly as
    // stored, so a user's typing is not altered.
    s.store.setValue("wm.text", "  \t ");
    EXPECT_FALSE(s.view.action()->canTrigger());
    EXPECT_EQ(s.view.textField()->text(), "  \t ");
}

TEST(WatermarkView, FollowsItsKeysLive)
{
    Screen s;
    // The percentage is cut off, not rounded: 0.356 gives 35.6 and is shown as 35%, where rounding
    // would show 36%.
    s.store.setValue("wm.opacity", 0.356);
    EXPECT_EQ(s.view.opacityLabel()->text(), "35%");
    // A fraction is shown when there is one, while the whole default appears as plain 5%.
    s.store.setValue("wm.textSize", 7.5);
    EXPECT_EQ(s.view.textSizeLabel()->text(), "7.5% of height");
    s.store.setValue("wm.position", "Top left");
    EXPECT_EQ(s.view.positionPicker()->currentText(), "Top left");
    s.store.remove("wm.position");
    EXPECT_EQ(s.view.positionPicker()->currentText(), "Bottom right");

    // With a file in the list, the missing logo is what keeps the button disabled further down.
    s.view.fileList()->add({ "/x/a.jpg" });
    s.view.kindButton(WatermarkJob::Kind::logo)->click();
    EXPECT_EQ(s.store.stringValue("wm.kind"), "Logo");
    EXPECT_TRUE(s.view.isLogoRowShown());
    EXPECT_FALSE(s.view.isTextRowShown());
    EXPECT_EQ(s.view.logoNameLabel()->fullText(), "No logo chosen");
    EXPECT_FALSE(s.view.action()->canTrigger());
    EXPECT_EQ(s.view.note()->text(), "A PNG with a transparent background works best. Photos keep their format; videos are saved as MP4.");

    const QString dir = TestSupport::freshDir("viewlogo");
    const QString logo = makePicture(dir + "/brand mark.png", { 120, 40 });
    s.view.setLogoPath(logo);
    EXPECT_EQ(s.view.logoNameLabel()->fullText(), "brand mark.png");
    // A chosen logo enables the button at once; the check does not wait for the picture, which is
    // loaded in the background and polled for next.
    EXPECT_TRUE(s.view.action()->canTrigger());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !s.view.logoImage().isNull(); }, 5000));
    EXPECT_EQ(s.view.logoImage().size(), QSize(120, 40));

    // The logo goes away: the screen asks for one again.
    QFile::remove(logo);
    // Nothing tells the view about the deletion, so it has to notice by itself. The label, the
    // button and the loaded picture must all fall back together.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return s.view.logoNameLabel()->fullText() == "No logo chosen"; }, 5000));
    EXPECT_FALSE(s.view.action()->canTrigger());
    EXPECT_TRUE(s.view.logoImage().isNull());
}

TEST(WatermarkView, EnqueueQueuesEveryFileAndEmptiesTheList)
{
    Screen s;
    TestSupport::useFreshOutputFolder("viewout");
    s.store.setValue("useHardwareEncoding", false);
    // Files that can't be read are enough here: queueing succeeds, and the failure belongs to the
    // run.
    s.view.fileList()->add({ "/nowhere/one.jpg", "/nowhere/two.PNG" });
    s.view.action()->press();
    ASSERT_EQ(s.queue.jobs().size(), 2);
    EXPECT_EQ(s.queue.jobs()[0]->title(), "Watermark one.jpg");
    EXPECT_TRUE(s.view.fileList()->files().isEmpty());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !s.queue.isRunning(); }, 10000));
    // The second job has its own message, so the queue went on after the first one, whose file is
    // missing too.
    EXPECT_EQ(s.queue.jobs()[1]->status().message, "Couldn't read two.PNG.");
}

TEST(WatermarkView, TheSidebarBuildsIt)
{
    SettingsStore store(TestSupport::freshDir("factory") + "/settings.json");
    JobQueue queue;
    // The caller owns the widget that the factory returns. It is declared after the store and the
    // queue, so it is destroyed before them.
    std::unique_ptr<QWidget> screen(ScreenFactory::make(Tool::watermark, ScreenContext { queue, store }));
    EXPECT_NE(qobject_cast<WatermarkView*>(screen.get()), nullptr);
}

// Screenshots for a person to look at: TARVEL_SHOTS_DIR=/tmp/shots/images DISPLAY=:27 tests_images --gtest_filter=*Shots*
TEST(WatermarkView, Shots)
{
    const QString shots = qEnvironmentVariable("TARVEL_SHOTS_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "set TARVEL_SHOTS_DIR to write screenshots";
    QDir().mkpath(shots);
    // This is the process-wide store, not a private one as in the tests above, so the watermark
    // keys set below are removed again after the window shots.
    SettingsStore& store = SettingsStore::shared();
    JobQueue queue;
    MainWindow window(queue, store);
    window.resize(MainWindow::defaultSize);
    window.show();
    window.selectTool(Tool::watermark);
    auto* view = qobject_cast<WatermarkView*>(window.screen());
    ASSERT_NE(view, nullptr);
    view->fileList()->add({ TestSupport::sampleClip(), makePicture(TestSupport::freshDir("shot") + "/holiday photo.jpg", { 640, 480 }) });
    // The condition is never true, so this is a plain wait of 800 ms before the window is grabbed.
    TestSupport::waitUntil([] { return false; }, 800);
    window.grab().save(shots + "/watermark-text.png");

    const QString logo = TestSupport::freshDir("shotlogo") + "/studio logo.png";
    QImage mark(300, 100, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before anything is drawn.
    mark.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved. The circle fills x 5 to 95
        // and the text box runs from 105 to 300, the full width of the mark.
        QPainter p(&mark);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(255, 140, 0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(5, 5, 90, 90));
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(48);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(105, 0, 195, 100), Qt::AlignVCenter, "LOGO");
    }
    mark.save(logo);
    store.setValue("wm.kind", "Logo");
    view->setLogoPath(logo);
    TestSupport::waitUntil([&] { return !view->logoImage().isNull(); }, 3000);
    TestSupport::waitUntil([] { return false; }, 500);
    window.grab().save(shots + "/watermark-logo.png");
    {
        // The appearance is switched before the second window is built, and switched back at the
        // end of the block so that it does not carry over. The new view gets its kind and logo
        // through the shared store; nothing is set on it directly.
        TarvelApp::applyAppearance(true);
        MainWindow dark(queue, store);
        dark.resize(MainWindow::defaultSize);
        dark.show();
        dark.selectTool(Tool::watermark);
        auto* darkView = qobject_cast<WatermarkView*>(dark.screen());
        TestSupport::waitUntil([&] { return !darkView->logoImage().isNull(); }, 3000);
        TestSupport::waitUntil([] { return false; }, 500);
        dark.grab().save(shots + "/watermark-logo-dark.png");
        TarvelApp::applyAppearance(false);
    }
    store.remove("wm.kind");
    store.remove("wm.logoPath");

    // Stamped results: a photo stored sideways with a text mark, the same with the logo,
    // and a frame of a watermarked video.
    const QString photo = TestSupport::makeMedia("street.jpg", { "-f", "lavfi", "-i", "testsrc2=size=960x640", "-frames:v", "1", "-q:v", "3" });
    // Results of an earlier run are deleted first, so a picture found afterwards comes from this
    // one.
    QFile::remove(shots + "/street-text.jpg");
    QFile::remove(shots + "/street-logo.jpg");
    QFile::remove(shots + "/sideways-text.jpg");
    WatermarkJob::Settings text;
    WatermarkJob::stampPhoto(text, photo, shots + "/street-text.jpg");
    WatermarkJob::Settings withLogo;
    withLogo.kind = WatermarkJob::Kind::logo;
    withLogo.logoPath = logo;
    withLogo.position = WatermarkPosition::topLeft;
    withLogo.logoSize = 25;
    WatermarkJob::stampPhoto(withLogo, photo, shots + "/street-logo.jpg");
    const QString sideways = makePicture(TestSupport::freshDir("side") + "/sideways.jpg", { 480, 320 });
    addExif(sideways, 6);
    WatermarkJob::stampPhoto(text, sideways, shots + "/sideways-text.jpg");
    // Filter syntax and percent signs in the text are drawn as they are.
    QFile::remove(shots + "/odd-text.png");
    WatermarkJob::Settings odd;
    odd.text = "it's 100% [v]; drawtext=text='x':a=%{pts} \\ \u00e9";
    odd.position = WatermarkPosition::center;
    WatermarkJob::stampPhoto(odd, photo, shots + "/odd-text.png");
    // The batch call below takes no folder, so the output directory has to be in the shared
    // settings before the jobs are made.
    SettingsStore::shared().setValue("outputDirectory", TestSupport::freshDir("shotvideo"));
    // The same settings object is reused for the video. These changes must stay below the photo
    // calls, which rely on the default position and size.
    text.hardware = false;
    text.position = WatermarkPosition::center;
    text.textSize = 10;
    const QList<JobPtr> jobs = WatermarkJob::batch(text, { TestSupport::sampleClip() });
    queue.append(jobs);
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return jobs[0]->status().isFinished(); }, 30000));
    // QFile::copy() refuses to overwrite, so an old frame left here would survive the copy below.
    QFile::remove(shots + "/video-frame.png");
    TestSupport::makeMedia("frame.png", { "-ss", "1", "-i", jobs[0]->output(), "-frames:v", "1" });
    QFile::copy(TestSupport::scratchDir() + "/media/frame.png", shots + "/video-frame.png");
}
