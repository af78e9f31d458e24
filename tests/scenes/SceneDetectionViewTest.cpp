/*
 * Drives the scene detection screen as a user would, by choosing files, clicking buttons and
 * pressing keys, then checks what it shows, stores and queues. The fixture gives each test a new
 * settings file, an empty queue, a visible view and a reveal backend that only records. Analysis
 * runs in the background, so tests poll with waitUntil between starting a pass and reading its
 * result. Some go through analyse(), while the cancel and shortcut tests start the pass themselves
 * in order to act or look while it runs. Splits and stills become jobs in the fixture's queue; the
 * scene list is written directly.
 */
#include "SceneMedia.h"

#include "Engine/core/Job.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/jobs/SceneExportJob.h"
#include "Engine/jobs/ToolPresetKeys.h"
#include "TestSupport.h"
#include "Views/screens/video/SceneCard.h"
#include "Views/screens/video/SceneDetectionView.h"
#include "Views/screens/video/SceneGrid.h"
#include "Views/shell/ScreenContext.h"
#include "Views/shell/ScreenFactory.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/FileReveal.h"

#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace SceneExportJob;

namespace {

class SceneDetectionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Switched off before the view exists, so that neither the controls nor the exports vary
        // with the machine's video hardware.
        HardwareEncoder::setUsableForTesting(false);
        store = std::make_unique<SettingsStore>(TestSupport::freshDir("view-settings") + "/s.json");
        view = std::make_unique<SceneDetectionView>(queue, *store);
        view->resize(900, 700);
        view->show();
        // The backend is global and this lambda captures the fixture, so TearDown has to replace
        // it before the fixture goes away. Returning true reports the reveal as done without
        // opening a file manager.
        FileReveal::setBackend({[this](const QStringList& uris) {
                                    revealed += uris;
                                    return true;
                                },
                                [](const QUrl&) { return true; }});
    }
    void TearDown() override
    {
        FileReveal::setBackend({});
        view.reset();
    }

    // True means that the pass ended within two minutes, not that it found anything: a file that
    // can't be read also returns true, with the reason in message().
    bool analyse(const QString& file)
    {
        view->fileList()->setFiles({file});
        view->findButton()->click();
        return TestSupport::waitUntil([&] { return !view->isAnalyzing(); }, 120000);
    }

    // The view is built on the queue and the store. Members are destroyed in reverse order, so
    // keeping the view below both means it goes first even without TearDown.
    JobQueue queue;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SceneDetectionView> view;
    QStringList revealed;
};

} // namespace

TEST_F(SceneDetectionViewTest, FindsTheScenesAndSelectsThemAll)
{
    EXPECT_FALSE(view->findButton()->isEnabled());
    EXPECT_EQ(view->findButton()->text(), "Find Scenes");
    EXPECT_FALSE(view->scenesPanel()->isVisible());
    EXPECT_FALSE(view->exportPanel()->isVisible());

    ASSERT_TRUE(analyse(SceneMedia::threeShots()));
    ASSERT_EQ(view->scenes().size(), 3) << view->message().toStdString();
    // The cut lies at 2 s, and detection may be off by one frame at most.
    EXPECT_NEAR(view->scenes()[1].start, 2.0, 1 / SceneMedia::fps);
    EXPECT_EQ(view->selectedScenes(), view->scenes());
    EXPECT_EQ(view->frameRate(), 25);
    EXPECT_EQ(view->message(), "");
    EXPECT_EQ(view->findButton()->text(), "Find Again");
    EXPECT_TRUE(view->findButton()->isEnabled());
    EXPECT_TRUE(view->scenesPanel()->isVisible());
    EXPECT_EQ(view->scenesPanel()->title(), "3 SCENES \u00b7 3 SELECTED");
    EXPECT_EQ(view->splitButton()->buttonText(), "Split 3 Scenes");
    ASSERT_EQ(view->grid()->cards().size(), 3);
    // The thumbnails arrive after the scenes do, so the cards exist at once but their images have
    // to be waited for.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            for (SceneCard* card : view->grid()->cards())
                if (!card->hasImage())
                    return false;
            return true;
        },
        60000));
    EXPECT_EQ(view->grid()->cards()[0]->accessibleName(), "Scene 1, 2 seconds");

    view->grid()->cards()[1]->click();
    EXPECT_FALSE(view->grid()->cards()[1]->isSelected());
    EXPECT_EQ(view->selectedScenes().size(), 2);
    EXPECT_EQ(view->scenesPanel()->title(), "3 SCENES \u00b7 2 SELECTED");
    view->selectNone();
    // Splitting and stills need a selection. The scene list covers all scenes whatever is
    // selected, so its button stays enabled.
    EXPECT_FALSE(view->splitButton()->canTrigger());
    EXPECT_FALSE(view->stillsButton()->isEnabled());
    EXPECT_TRUE(view->csvButton()->isEnabled());
    view->grid()->cards()[2]->click();
    EXPECT_EQ(view->splitButton()->buttonText(), "Split 1 Scene");
    view->selectAll();
    EXPECT_EQ(view->selectedScenes().size(), 3);

    // A new file empties the list at once.
    view->fileList()->setFiles({SceneMedia::steadyShot()});
    EXPECT_TRUE(view->scenes().isEmpty());
    EXPECT_FALSE(view->scenesPanel()->isVisible());
    EXPECT_EQ(view->findButton()->text(), "Find Scenes");
}

TEST_F(SceneDetectionViewTest, ExportsGoThroughTheQueueAndTheListIsWrittenAtOnce)
{
    const QString out = TestSupport::useFreshOutputFolder();
    ASSERT_TRUE(analyse(SceneMedia::threeShots()));
    ASSERT_EQ(view->scenes().size(), 3);
    view->grid()->cards()[0]->click(); // scenes 2 and 3 stay selected
    view->splitButton()->press();
    view->stillsButton()->click();
    // Two selected scenes give two clips and two stills; the deselected scene 1 adds no job.
    ASSERT_EQ(queue.jobs().size(), 4);
    QStringList titles;
    for (const JobPtr& job : queue.jobs())
        titles << job->title();
    // The queue keeps the order of the button presses, and within each press the order of the
    // scenes.
    EXPECT_EQ(
        titles,
        (QStringList {"Scene 2 of three shots.mp4", "Scene 3 of three shots.mp4", "Still of scene 2", "Still of scene 3"}));
    // Waits for any final state, failure included, so that a failed export shows up below with its
    // message and not as a timeout.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            for (const JobPtr& job : queue.jobs())
                if (!job->status().isFinished())
                    return false;
            return true;
        },
        120000));
    for (const JobPtr& job : queue.jobs())
        EXPECT_EQ(job->status().kind, Job::Status::Kind::done) << job->status().message.toStdString();

    view->csvButton()->click();
    EXPECT_EQ(view->message(), "Saved three shots-scenes.csv.");
    EXPECT_TRUE(view->messageLabel()->isVisible());
    // The one reveal comes from saving the list; the four finished jobs added none. The backend
    // receives URIs, which is why the space is expected as %20.
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_TRUE(revealed[0].endsWith("three%20shots-scenes.csv")) << revealed[0].toStdString();
    EXPECT_EQ(TestSupport::filesIn(out),
              (QStringList {"three shots-scene-02.mp4", "three shots-scene-02.png", "three shots-scene-03.mp4",
                            "three shots-scene-03.png", "three shots-scenes.csv"}));
    // All three scenes are listed although two are selected: a header and three rows joined by
    // three line breaks, with none after the last row.
    EXPECT_EQ(TestSupport::readFile(out + "/three shots-scenes.csv").count('\n'), 3);
}

TEST_F(SceneDetectionViewTest, CancelStopsTheAnalysisAndLeavesNoFFmpegRunning)
{
    const QString clip = SceneMedia::longClip();
    view->fileList()->setFiles({clip});
    view->findButton()->click();
    EXPECT_TRUE(view->isAnalyzing());
    EXPECT_FALSE(view->findButton()->isEnabled());
    // Progress above zero shows that ffmpeg is already at work. Without this wait the count of
    // running children below could be taken too early.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->progress() > 0; }, 60000));
    EXPECT_TRUE(view->progressBar()->isVisible());
    EXPECT_TRUE(view->cancelButton()->isVisible());
    EXPECT_TRUE(view->percentLabel()->text().endsWith("%"));
    EXPECT_EQ(SceneMedia::runningFFmpegChildren(), 1);
    view->cancelButton()->click();
    // Cancelling is a request: the view stays in its analyzing state until the pass has really
    // ended. That is why the child count further down can be checked without another wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->isAnalyzing(); }, 20000));
    EXPECT_EQ(view->message(), "Cancelled.");
    EXPECT_TRUE(view->messageLabel()->isVisible());
    EXPECT_FALSE(view->progressBar()->isVisible());
    EXPECT_TRUE(view->scenes().isEmpty());
    EXPECT_EQ(SceneMedia::runningFFmpegChildren(), 0);
    EXPECT_TRUE(view->findButton()->isEnabled());

    // Choosing another file while the pass runs cancels it too.
    view->findButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->progress() > 0; }, 60000));
    // The cancelled pass must not deliver its results into the list that now belongs to the new
    // file.
    view->fileList()->setFiles({SceneMedia::threeShots()});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->isAnalyzing(); }, 20000));
    EXPECT_EQ(view->message(), "Cancelled.");
    EXPECT_TRUE(view->scenes().isEmpty());
    EXPECT_EQ(SceneMedia::runningFFmpegChildren(), 0);

    // So does leaving the tool.
    view->fileList()->setFiles({clip});
    view->findButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->progress() > 0; }, 60000));
    // With the view gone there is no isAnalyzing() left to ask, so the test watches the ffmpeg
    // processes instead. The reset in TearDown then finds an empty pointer and does nothing.
    view.reset();
    EXPECT_TRUE(TestSupport::waitUntil([] { return SceneMedia::runningFFmpegChildren() == 0; }, 20000));
}

TEST_F(SceneDetectionViewTest, FilesThatAreNoVideoSaySo)
{
    const QString dir = TestSupport::freshDir("view-bad");
    struct Case {
        QString path;
        QString message;
    };
    // The cases share one view, so every message also has to replace the one left by the case
    // before.
    const Case cases[] = {
        {TestSupport::sampleTone(), "sample tone.wav has no video."},
        {TestSupport::writeFile(dir + "/empty.mov"), "empty.mov is empty."},
        {TestSupport::writeFile(dir + "/readme.txt", "plain words\n"), "Couldn't read readme.txt as a video."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        ASSERT_TRUE(analyse(c.path));
        EXPECT_EQ(view->message(), c.message);
        EXPECT_TRUE(view->messageLabel()->isVisible());
        EXPECT_TRUE(view->scenes().isEmpty());
    }
    // Shorter than the shortest scene: one scene, and a hint.
    const QString shortClip = TestSupport::makeMedia("short.mp4",
                                                     {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.4",
                                                      "-f", "lavfi", "-i", "smptebars=size=160x120:rate=25:duration=0.4",
                                                      "-filter_complex", "[0][1]concat=n=2:v=1[v]", "-map", "[v]", "-c:v",
                                                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // The clip is two pieces of 0.4 s, 0.8 s in all, which is less than the default minimum of 1
    // s. The change of picture at 0.4 s therefore can't become a boundary, and one scene spans the
    // whole clip.
    ASSERT_TRUE(analyse(shortClip));
    ASSERT_EQ(view->scenes().size(), 1);
    EXPECT_EQ(view->message(), "No cuts found. Try moving Sensitivity toward More cuts.");
    EXPECT_EQ(view->splitButton()->buttonText(), "Split 1 Scene");
}

TEST_F(SceneDetectionViewTest, ControlsWriteTheirSettings)
{
    QSlider* sensitivity = view->sensitivitySlider();
    // Compares the handle's place as a fraction of its travel, so the slider's integer range
    // doesn't matter. The scale used here starts at 0.1 and is 0.45 long, the same width as the
    // stored thresholds from 0.15 to 0.6.
    EXPECT_NEAR(double(sensitivity->value() - sensitivity->minimum()) / (sensitivity->maximum() - sensitivity->minimum()),
                (SceneDetectionView::sliderValue(0.3) - 0.1) / 0.45, 0.01);
    // The slider runs against the threshold: its maximum stores the lowest value, 0.15, which
    // gives more cuts, and its minimum stores 0.6.
    sensitivity->setValue(sensitivity->maximum());
    EXPECT_NEAR(store->doubleValue(thresholdKey, 0), 0.15, 1e-9);
    sensitivity->setValue(sensitivity->minimum());
    EXPECT_NEAR(store->doubleValue(thresholdKey, 0), 0.6, 1e-9);

    // The label follows the user's locale, so the expected text is formatted the same way and also
    // holds where the decimal sign is a comma.
    EXPECT_EQ(view->minimumLabel()->text(), QLocale().toString(1.0, 'f', 1) + " s");
    view->minimumSlider()->setValue(view->minimumSlider()->maximum());
    EXPECT_NEAR(store->doubleValue(minimumKey, 0), 5.0, 1e-9);

    // Writes to the store and not to a control, so the view has to follow changes made elsewhere.
    // A fast split copies the video without encoding it, which leaves the hardware row nothing to
    // choose.
    store->setValue(methodKey, "Fast (keyframes)");
    EXPECT_TRUE(view->hardwareRow()->isHidden());
    EXPECT_TRUE(view->methodNote()->text().startsWith("Fast splits copy the video without re-encoding"));
    store->setValue(methodKey, "Exact (frame-accurate)");
    EXPECT_FALSE(view->hardwareRow()->isHidden());
    EXPECT_EQ(view->hardwareRow()->title(), "Hardware encoding (VAAPI)");

    JobQueue other;
    const ScreenContext context {other, *store};
    std::unique_ptr<QWidget> screen(ScreenFactory::make(Tool::scenes, context));
    EXPECT_NE(qobject_cast<SceneDetectionView*>(screen.get()), nullptr);
    // The keys are spelled out instead of taken from the constants, so renaming one, which would
    // orphan saved values, fails here.
    EXPECT_EQ(presetKeys(Tool::scenes), (QStringList {"scenes.threshold", "scenes.minimum", "scenes.method"}));
}

// Ctrl+Return presses the screen's primary action: Find while there are no scenes, then
// Split (never both at once, and nothing while the action is unavailable).
TEST_F(SceneDetectionViewTest, CtrlReturnPressesThePrimaryAction)
{
    TestSupport::useFreshOutputFolder();
    view->activateWindow();
    // Qt delivers shortcuts to the active window, so the key presses below would go unnoticed
    // before activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier); // no file: nothing to find
    EXPECT_FALSE(view->isAnalyzing());

    view->fileList()->setFiles({SceneMedia::threeShots()});
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(view->isAnalyzing());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->isAnalyzing(); }, 120000));
    ASSERT_EQ(view->scenes().size(), 3) << view->message().toStdString();

    // With scenes shown, the shortcut splits instead of analysing again.
    QSignalSpy split(view->splitButton(), &AddToQueueButton::triggered);
    // The number pad sends Key_Enter with the keypad modifier, a different key from Key_Return to
    // Qt, and it has to trigger the same action.
    QTest::keyClick(view.get(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(split.count(), 1);
    EXPECT_FALSE(view->isAnalyzing());
    EXPECT_EQ(queue.jobs().size(), 3);
    // The test is about the shortcut and not the exports, so the three jobs are cancelled. Waiting
    // for them keeps work from running on while the fixture is torn down.
    queue.cancelAll();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            for (const JobPtr& job : queue.jobs())
                if (!job->status().isFinished())
                    return false;
            return true;
        },
        60000));
}
