// The Auto Reframe screen: its controls bound to the settings, and the action queueing one
// job per file through the shared queue.
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/Tool.h"
#include "Engine/jobs/ReframeJob.h"
#include "Engine/jobs/ToolPresetKeys.h"
#include "TestSupport.h"
#include "Views/screens/video/ReframeView.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SegmentedPicker.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// Runs a ReframeView against the process-wide settings store and a queue owned by the fixture. The
// binding is checked both ways: picks made in the controls land in the store, and a value set in
// the store moves the controls. Each test starts from an emptied store and builds its view after
// that, so the view opens on its defaults.
class ReframeScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store outlives each test, so a value left by an earlier one would show up in place
        // of a default.
        for (const QString& key : settings.keys())
            settings.remove(key);
        TestSupport::useFreshOutputFolder("rf-view");
    }
    void TearDown() override { queue.cancelAll(); }

    // Collects the text of every checked button, so comparing with a one-entry list also proves
    // that nothing else is selected.
    static QStringList checked(SegmentedPicker* picker)
    {
        QStringList out;
        for (QAbstractButton* b : picker->buttons())
            if (b->isChecked())
                out << b->text();
        return out;
    }

    SettingsStore& settings = SettingsStore::shared();
    JobQueue queue;
};
} // namespace

TEST_F(ReframeScreen, ControlsShowTheDefaultsAndWriteTheirKeys)
{
    ReframeView view(queue, settings);
    QStringList shapes;
    for (int i = 0; i < view.shapePicker()->count(); ++i)
        shapes << view.shapePicker()->itemText(i);
    EXPECT_EQ(shapes, QStringList({"9:16 \u00b7 Reels, TikTok", "1:1 \u00b7 Square posts", "4:5 \u00b7 Instagram feed",
                                   "16:9 \u00b7 YouTube, TV"}));
    EXPECT_EQ(view.shapePicker()->currentIndex(), 0);
    EXPECT_EQ(checked(view.motionPicker()), QStringList {"Balanced"});
    EXPECT_EQ(view.sizePicker()->currentText(), "1080p");
    EXPECT_EQ(view.sizePicker()->itemText(0), "Keep crop resolution");
    EXPECT_EQ(checked(view.formatPicker()), QStringList {"MP4 \u00b7 H.264"});

    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand.
    view.shapePicker()->setCurrentIndex(2);
    Q_EMIT view.shapePicker()->activated(2); // as a user's pick
    EXPECT_EQ(settings.stringValue(ReframeJob::shapeKey), "4:5");
    view.sizePicker()->setCurrentIndex(0);
    Q_EMIT view.sizePicker()->activated(0);
    // The fallback of -1 keeps a missing key from passing as a stored 0.
    EXPECT_EQ(settings.intValue(ReframeJob::sizeKey, -1), 0);
    view.formatPicker()->buttons().at(1)->click();
    EXPECT_EQ(settings.stringValue(ReframeJob::formatKey), "mp4-hevc");
    view.motionPicker()->buttons().at(2)->click();
    EXPECT_EQ(settings.stringValue(ReframeJob::motionKey), "Smooth");

    // A preset being applied redraws the controls.
    settings.setValue(ReframeJob::shapeKey, "16:9");
    // Read with no event loop in between, so the view has to follow the store within setValue
    // itself.
    EXPECT_EQ(view.shapePicker()->currentIndex(), 3);
    EXPECT_EQ(presetKeys(Tool::reframe), QStringList({"rf.shape", "rf.motion", "rf.bodies", "rf.size", "rf.format"}));
}

TEST_F(ReframeScreen, TheActionQueuesOneJobPerFileAndEmptiesTheList)
{
    ReframeView view(queue, settings);
    settings.setValue(ReframeJob::shapeKey, "1:1");
    view.fileList()->add({"/nowhere/talk.mp4", "/nowhere/panel.mov"});
    EXPECT_EQ(view.action()->buttonText(), "Reframe (2 files)");
    view.action()->press();
    ASSERT_EQ(queue.jobs().size(), 2);
    EXPECT_EQ(queue.jobs()[0]->title(), "Reframe talk.mp4 to 1:1");
    // The colon of 1:1 becomes an x in the file name, and the .mov source gets .mp4 with no format
    // key set.
    EXPECT_EQ(QFileInfo(queue.jobs()[1]->output()).fileName(), "panel-reframed-1x1.mp4");
    EXPECT_TRUE(view.fileList()->files().isEmpty());

    // The free shape has nothing to follow: nothing is queued and the list stays.
    settings.setValue(ReframeJob::shapeKey, "Free");
    view.fileList()->add({"/nowhere/talk.mp4"});
    view.action()->press();
    // The first press accounts for both jobs, so a count still at 2 means this press added none.
    EXPECT_EQ(queue.jobs().size(), 2);
    EXPECT_EQ(view.fileList()->files(), QStringList {"/nowhere/talk.mp4"});
}
