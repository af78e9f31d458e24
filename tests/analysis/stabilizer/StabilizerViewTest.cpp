/*
 * Checks the stabilizer screen against a real settings store and job queue. Controls write their
 * choices to the store and follow it when it changes, and pressing the action turns the listed
 * files into queued jobs. The fixture owns the queue and store, which the view refers to, so each
 * view is a local of its test and is gone before them. The input paths of the queueing test don't
 * exist, as just titles and output names are compared.
 */
#include "TestSupport.h"

#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/GlobalKeys.h"
#include "Engine/jobs/StabilizerJob.h"
#include "Engine/jobs/ToolPresetKeys.h"
#include "Views/screens/video/StabilizerView.h"
#include "Views/shell/ScreenContext.h"
#include "Views/shell/ScreenFactory.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/FileListBox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace {

class StabilizerViewTest : public ::testing::Test {
protected:
    // A fresh folder means an empty store, so the view starts from its defaults.
    void SetUp() override { store = std::make_unique<SettingsStore>(TestSupport::freshDir("view") + "/s.json"); }
    void TearDown() override
    {
        // The queueing test leaves jobs behind, so these are cancelled and waited for before the
        // queue is destroyed.
        queue.cancelAll();
        TestSupport::waitUntil([&] { return !queue.isRunning(); });
    }
    JobQueue queue;
    std::unique_ptr<SettingsStore> store;
};

// findChildren searches nested widgets too and follows the order of the child lists, so the
// expected titles also fix the order of the rows.
QStringList rowTitles(const ControlPanel* panel)
{
    QStringList titles;
    for (const ControlRow* row : panel->findChildren<ControlRow*>())
        titles << row->title();
    return titles;
}

TEST_F(StabilizerViewTest, ShowsItsControlsWithTheirDefaults)
{
    StabilizerView view(queue, *store);
    EXPECT_EQ(view.subtitle(), "Smooth out shaky handheld footage. Works in batch.");
    EXPECT_NE(view.presetMenu(), nullptr);
    EXPECT_EQ(view.panel()->title(), "STABILIZATION"); // the caption shows upper case
    EXPECT_EQ(rowTitles(view.panel()),
              QStringList({"Strength", "Zoom in to hide moving edges", "Output", "Hardware encoding (VAAPI)"}));
    QStringList segments;
    for (QAbstractButton* b : view.strengthButtons())
        segments << b->text();
    EXPECT_EQ(segments, QStringList({"Light", "Medium", "Strong"}));
    // Medium is the middle of the three buttons, which later tests rely on by index.
    EXPECT_TRUE(view.strengthButtons()[1]->isChecked());
    EXPECT_TRUE(view.zoomSwitch()->isChecked());
    ASSERT_EQ(view.outputPicker()->count(), 2);
    EXPECT_EQ(view.outputPicker()->itemText(0), "Stabilized video");
    EXPECT_EQ(view.outputPicker()->itemText(1), "Side-by-side comparison");
    EXPECT_EQ(view.outputPicker()->currentIndex(), 0);
    EXPECT_TRUE(view.hardwareSwitch()->isChecked());
    EXPECT_EQ(view.action()->buttonText(), "Stabilize");
    // No files are listed yet, so there is nothing to queue.
    EXPECT_FALSE(view.action()->canTrigger());
}

TEST_F(StabilizerViewTest, ControlsWriteTheirKeysAndFollowPresets)
{
    StabilizerView view(queue, *store);
    view.strengthButtons()[2]->click();
    view.zoomSwitch()->click();
    view.outputPicker()->setCurrentIndex(1);
    // QComboBox sends activated just for a user's choice, not for setCurrentIndex, so the test
    // sends it itself.
    Q_EMIT view.outputPicker()->activated(1);
    view.hardwareSwitch()->click();
    EXPECT_EQ(store->stringValue(StabilizerJob::strengthKey), "Strong");
    // The fallback is true, so false can only come from a value the switch has written. The
    // hardware check below works the same way.
    EXPECT_FALSE(store->boolValue(StabilizerJob::zoomKey, true));
    EXPECT_EQ(store->stringValue(StabilizerJob::outputKey), "Side-by-side comparison");
    EXPECT_FALSE(store->boolValue(GlobalKeys::useHardwareEncoding, true));
    // The hardware key isn't part of a preset, since it is shared with other tools.
    EXPECT_EQ(presetKeys(Tool::stabilizer), QStringList({"stab.strength", "stab.zoom", "stab.output"}));

    // Reset to defaults removes the tool's keys; the shared hardware key stays.
    for (const QString& key : presetKeys(Tool::stabilizer))
        store->remove(key);
    // The view is still open and nothing has been clicked, so it must have followed the removals
    // in the store.
    EXPECT_TRUE(view.strengthButtons()[1]->isChecked());
    EXPECT_TRUE(view.zoomSwitch()->isChecked());
    EXPECT_EQ(view.outputPicker()->currentIndex(), 0);
    // Still off from the click above, because its key wasn't removed.
    EXPECT_FALSE(view.hardwareSwitch()->isChecked());
}

TEST_F(StabilizerViewTest, QueuesOneJobPerFileInOrder)
{
    // An empty output folder, so the expected names get no number added.
    TestSupport::useFreshOutputFolder("view-out");
    StabilizerView view(queue, *store);
    view.fileList()->setFiles({"/nowhere/a.mp4", "/nowhere/b.mov", "/nowhere/c.mkv"});
    // The label counts the files once several are listed.
    EXPECT_EQ(view.action()->buttonText(), "Stabilize (3 files)");
    // Set in the store, not through the picker: the jobs must use what is stored at the moment of
    // the press.
    store->setValue(StabilizerJob::outputKey, "Side-by-side comparison");
    view.action()->press();
    ASSERT_EQ(queue.jobs().size(), 3);
    QStringList titles, outputs;
    for (const JobPtr& job : queue.jobs()) {
        titles << job->title();
        outputs << QFileInfo(job->output()).fileName();
    }
    EXPECT_EQ(titles, QStringList({"Stabilize a.mp4", "Stabilize b.mov", "Stabilize c.mkv"}));
    EXPECT_EQ(outputs, QStringList({"a-stabilized-compare.mp4", "b-stabilized-compare.mp4", "c-stabilized-compare.mp4"}));
    // Queueing empties the list, so a second press can't add the same files again.
    EXPECT_TRUE(view.fileList()->files().isEmpty());
    EXPECT_FALSE(view.action()->canTrigger());
}

TEST_F(StabilizerViewTest, SidebarShowsTheScreen)
{
    ScreenContext context {queue, *store};
    std::unique_ptr<QWidget> screen(ScreenFactory::make(Tool::stabilizer, context));
    // The factory returns a plain QWidget, so the cast is what proves that the right screen was
    // made.
    EXPECT_NE(dynamic_cast<StabilizerView*>(screen.get()), nullptr);
}

} // namespace
