/*
 * Runs the converter, compressor, audio extractor, merge and quick edit screens against a private
 * settings store and a real queue. Tests change a key or click a control, check which rows and
 * buttons react, then press the action and wait for the jobs to end. Files are copies of one
 * sample clip, so sizes and lengths of results can be predicted. Pressing the action fixes the
 * settings for its jobs and empties the list, so later changes to the store must not reach them.
 * Encoder availability is shared by the process and is put back after each test.
 */
#include "ConvertTestSupport.h"

#include "Engine/core/AppSettings.h"
#include "Engine/ffmpeg/EncoderSupport.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/screens/audio/AudioExtractorView.h"
#include "Views/screens/video/CompressorView.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/screens/video/ConverterView.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/FormatTile.h"
#include "Views/screens/video/MergeView.h"
#include "Views/toolkit/PresetPicker.h"
#include "Views/toolkit/QualitySlider.h"
#include "Views/screens/video/QuickEditView.h"
#include "Views/toolkit/ResolutionPicker.h"
#include "Views/shell/ScreenContext.h"
#include "Views/shell/ScreenFactory.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <memory>

using namespace ConvertTest;

namespace {

// Views are local to the test bodies, so they are gone before the queue and store that they were
// built with.
class ConvertScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HardwareEncoder::setUsableForTesting(false);
        EncoderSupport::shared().setEncoders(std::nullopt);
        // A fresh file for each test means that the screens start from their defaults.
        store = std::make_unique<SettingsStore>(TestSupport::freshDir("screen-settings") + "/s.json");
    }
    void TearDown() override { EncoderSupport::shared().setEncoders(std::nullopt); }

    // Copies of the sample clip under the given names, in a fresh folder.
    QStringList clips(const QStringList& names)
    {
        const QString dir = TestSupport::freshDir("screen-media");
        QStringList paths;
        for (const QString& name : names) {
            paths << dir + "/" + name;
            // Only the name changes; the content stays that of the sample clip whatever the
            // extension says. A failed copy is reported here, but the test goes on.
            EXPECT_TRUE(QFile::copy(TestSupport::sampleClip(), paths.last()));
        }
        return paths;
    }

    // True for an empty queue that is not running, so callers check the number or titles of the
    // jobs before they wait. The queue itself is asked as well, because a job's final status need
    // not mean that the queue has stopped.
    bool allFinished() const
    {
        for (const JobPtr& job : queue.jobs()) {
            if (!job->status().isFinished())
                return false;
        }
        return !queue.isRunning();
    }

    QStringList titles() const
    {
        QStringList t;
        for (const JobPtr& job : queue.jobs())
            t << job->title();
        return t;
    }

    JobQueue queue;
    std::unique_ptr<SettingsStore> store;
};

// Shown to the user, that is: visible when the page is shown.
bool shown(const QWidget* w)
{
    // isVisibleTo() follows the hidden state of the widget and its parents up to the window.
    // Unlike isVisible(), it does not depend on the window itself being on screen.
    return w->isVisibleTo(w->window());
}

} // namespace

TEST_F(ConvertScreensTest, ConverterPanelsFollowTheFormat)
{
    ConverterView view(queue, *store);
    view.show();
    struct Case {
        QString preset;
        bool encoding, resolution, quality, hardware;
        QString selectedTile;
    };
    // The rows hide from the outside in: remux and audio formats drop the whole encoding panel,
    // ProRes keeps just the resolution, and VP9 loses only the hardware switch. An empty last
    // column means that the format has no tile and can be chosen in the picker alone.
    const Case cases[] = {
        {"mp4-h264", true, true, true, true, "mp4-h264"},
        {"mp4-hevc", true, true, true, true, "mp4-hevc"},
        {"mkv-h264", true, true, true, true, ""},
        {"mov-prores", true, true, false, false, "mov-prores"},
        {"webm-vp9", true, true, true, false, ""},
        {"remux-mp4", false, false, false, false, ""},
        {"mp3", false, false, false, false, ""},
        {"not-a-format", true, true, true, true, ""}, // acts as mp4-h264, but no tile is chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset.toStdString());
        // Writing the key is the whole trigger. The view is told nothing directly, so a missed
        // update shows up as the state of the row before.
        store->setValue("conv.preset", c.preset);
        EXPECT_EQ(shown(view.encodingPanel()), c.encoding);
        EXPECT_EQ(shown(view.resolutionRow()), c.resolution);
        EXPECT_EQ(shown(view.qualityRow()), c.quality);
        EXPECT_EQ(shown(view.hardwareRow()), c.hardware);
        QString selected;
        for (FormatTile* tile : view.tiles()) {
            if (tile->isSelected())
                selected = tile->presetID();
        }
        EXPECT_EQ(selected, c.selectedTile);
    }
    // A tile click stores its id; the picker follows.
    view.tiles()[1]->click();
    // The click goes through the store, and the picker and tiles are updated from there, so the
    // two controls can't disagree.
    EXPECT_EQ(store->stringValue("conv.preset"), "mp4-hevc");
    EXPECT_EQ(view.formatPicker()->currentData().toString(), "mp4-hevc");
    EXPECT_TRUE(view.tiles()[1]->isSelected());
    EXPECT_FALSE(view.tiles()[0]->isSelected());
    // Removing the key goes back to the default, unwritten.
    store->remove("conv.preset");
    EXPECT_TRUE(view.tiles()[0]->isSelected());
    EXPECT_FALSE(store->contains("conv.preset"));

    // An odd stored height shows no entry; a listed one shows its entry.
    store->setValue("conv.maxHeight", 1000);
    // An unlisted height must not be shown as the nearest entry, since that would hide the value
    // that is really in use.
    EXPECT_EQ(view.resolutionRow()->combo()->currentIndex(), -1);
    store->setValue("conv.maxHeight", 720);
    EXPECT_EQ(view.resolutionRow()->combo()->currentText(), "720p");
    EXPECT_EQ(view.resolutionRow()->combo()->itemText(0), "Keep original");

    // The picker lists video then audio formats; a missing encoder's row is left out.
    EncoderSupport::shared().setEncoders(QSet<QString>{"libx264", "libx265", "aac", "flac", "pcm_s16le", "prores_ks"});
    // The picker is rebuilt after the set has changed, so the list checked below is worked out
    // from the new encoders.
    view.formatPicker()->rebuild();
    EXPECT_FALSE(view.formatPicker()->offeredIDs().contains("webm-vp9"));
    EXPECT_FALSE(view.formatPicker()->offeredIDs().contains("mp3"));
    EXPECT_EQ(view.formatPicker()->offeredIDs().first(), "mp4-h264");
    EXPECT_EQ(view.formatPicker()->offeredIDs().last(), "flac");
}

TEST_F(ConvertScreensTest, ConverterQueuesOneJobPerFileAndEmptiesTheList)
{
    ConverterView view(queue, *store);
    EXPECT_FALSE(view.action()->canTrigger()); // empty list
    // Two names differ only in their extension and would both become convscreen.mp4, which forces
    // the numbered name checked below.
    const QStringList files = clips({"convscreen.mov", "convscreen.mkv", "second clip.mp4"});
    view.fileList()->add(files);
    EXPECT_EQ(view.action()->buttonText(), "Convert (3 files)");
    // The clip is 320x240, so a limit of 120 halves both sides to 160x120.
    store->setValue("conv.maxHeight", 120);
    view.action()->press();
    store->setValue("conv.preset", "mp3"); // too late for the queued jobs

    EXPECT_TRUE(view.fileList()->files().isEmpty());
    ASSERT_EQ(queue.jobs().size(), 3);
    // The titles still say MP4 although the stored format is now MP3, which shows that the jobs
    // took their settings at the press.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Convert convscreen.mov \u2192 MP4"),
                                     QStringLiteral("Convert convscreen.mkv \u2192 MP4"),
                                     QStringLiteral("Convert second clip.mp4 \u2192 MP4")}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return allFinished(); }, 60000));
    const QString out = AppSettings::outputDirectory();
    // The second clash gets " (1)" before the extension; without it one result would overwrite the
    // other.
    const QStringList expected{out + "/convscreen.mp4", out + "/convscreen (1).mp4", out + "/second clip.mp4"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(queue.jobs()[i]->status().kind, Job::Status::Kind::done) << queue.jobs()[i]->status().message.toStdString();
        EXPECT_EQ(queue.jobs()[i]->output(), expected[i]);
        EXPECT_EQ(frameSize(expected[i]), "160x120");
    }
}

TEST_F(ConvertScreensTest, CompressorRowsButtonAndJobs)
{
    CompressorView view(queue, *store);
    view.show();
    EXPECT_TRUE(shown(view.percentRow()));
    EXPECT_FALSE(shown(view.sizeRow()));
    EXPECT_EQ(view.percentText()->text(), "40%");
    store->setValue("comp.percent", 55.0);
    EXPECT_EQ(view.percentText()->text(), "55%");
    // An assertion, not an expectation, because the lines after it index into the list.
    ASSERT_EQ(view.modeButtons().size(), 2);
    EXPECT_TRUE(view.modeButtons()[0]->isChecked());

    view.modeButtons()[1]->click();
    // The stored text is the one that CompressorJob reads back as size mode, so the two must keep
    // the same wording.
    EXPECT_EQ(store->stringValue("comp.mode"), "Target size");
    EXPECT_FALSE(shown(view.percentRow()));
    EXPECT_TRUE(shown(view.sizeRow()));
    EXPECT_DOUBLE_EQ(view.targetField()->value(), 25);

    view.fileList()->add(clips({"compscreen.mov"}));
    EXPECT_TRUE(view.action()->canTrigger());
    // Zero megabytes can't be reached by any bit rate, so the button is blocked.
    store->setValue("comp.targetMB", 0.0);
    EXPECT_FALSE(view.action()->canTrigger());
    view.modeButtons()[0]->click(); // still blocked in percent mode
    EXPECT_FALSE(view.action()->canTrigger());
    // A valid target frees the button again while percent mode stays selected. The job that
    // follows therefore uses the 50 percent stored next.
    store->setValue("comp.targetMB", 1.0);
    EXPECT_TRUE(view.action()->canTrigger());

    store->setValue("comp.percent", 50.0);
    view.action()->press();
    EXPECT_TRUE(view.fileList()->files().isEmpty());
    ASSERT_EQ(titles(), QStringList{"Compress compscreen.mov"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return allFinished(); }, 60000));
    const JobPtr job = queue.jobs().first();
    EXPECT_EQ(job->status().kind, Job::Status::Kind::done) << job->status().message.toStdString();
    EXPECT_EQ(job->output(), AppSettings::outputDirectory() + "/compscreen-compressed.mp4");
    EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=codec_name", "v:0").trimmed(), "h264");
}

TEST_F(ConvertScreensTest, AudioExtractorQueuesAndReportsSilentFiles)
{
    // The list has no MP3 encoder, while "mp3" is the default format of this screen.
    EncoderSupport::shared().setEncoders(QSet<QString>{"aac", "flac", "pcm_s16le", "libx264"});
    AudioExtractorView view(queue, *store);
    view.show();
    // No MP3 encoder: not offered, yet the stored default still names it (no entry shown).
    EXPECT_EQ(view.formatPicker()->offeredIDs(), (QStringList{"m4a", "wav", "flac"}));
    // The stored choice is not replaced behind the user's back. The picker shows no entry until
    // one is chosen.
    EXPECT_EQ(view.formatPicker()->currentIndex(), -1);
    view.formatPicker()->setCurrentIndex(2);
    // setCurrentIndex() does not send activated(), which Qt keeps for choices made by the user, so
    // the signal is sent by hand. Without it the store would not change.
    Q_EMIT view.formatPicker()->activated(2);
    EXPECT_EQ(store->stringValue("ax.preset"), "flac");
    // The limit on encoders is lifted before the jobs are made, so it affects the picker checks
    // alone.
    EncoderSupport::shared().setEncoders(std::nullopt);

    const QString silent = TestSupport::silentVideo("axscreen silent.mp4");
    view.fileList()->add(clips({"axscreen.mov"}) + QStringList{silent});
    EXPECT_EQ(view.action()->buttonText(), "Extract Audio (2 files)");
    view.action()->press();
    EXPECT_TRUE(view.fileList()->files().isEmpty());
    EXPECT_EQ(titles(), (QStringList{"Extract audio from axscreen.mov", "Extract audio from axscreen silent.mp4"}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return allFinished(); }, 60000));
    EXPECT_EQ(queue.jobs()[0]->status().kind, Job::Status::Kind::done);
    EXPECT_EQ(queue.jobs()[0]->output(), AppSettings::outputDirectory() + "/axscreen-audio.flac");
    EXPECT_EQ(streamCount(queue.jobs()[0]->output(), "v"), 0);
    // The silent file is accepted into the queue and fails there with its own message, without
    // spoiling the good file's result.
    EXPECT_EQ(queue.jobs()[1]->status(), Job::Status::failed("axscreen silent.mp4 has no audio track."));
}

TEST_F(ConvertScreensTest, MergeJoinsTheListInOneJob)
{
    MergeView view(queue, *store);
    view.show();
    ASSERT_EQ(view.methodButtons().size(), 2);
    // The first button stands for re-encoding and is the default. The hardware choice matters only
    // there, so the row goes away for the fast join.
    EXPECT_TRUE(view.methodButtons()[0]->isChecked());
    EXPECT_TRUE(shown(view.hardwareRow()));
    EXPECT_TRUE(shown(view.reencodeNote()));
    EXPECT_FALSE(shown(view.fastNote()));
    view.methodButtons()[1]->click();
    // The setting is stored as this whole phrase, so a change of its wording would no longer match
    // values saved earlier.
    EXPECT_EQ(store->stringValue("merge.mode"), "Fast join (identical formats only)");
    EXPECT_FALSE(shown(view.hardwareRow()));
    EXPECT_TRUE(shown(view.fastNote()));
    // Besides checking the default, this puts the screen back to re-encoding for the merge below.
    store->remove("merge.mode");
    EXPECT_TRUE(view.methodButtons()[0]->isChecked());

    const QStringList files = clips({"mergescreen intro.mov", "mergescreen talk.mp4", "mergescreen outro.mp4"});
    view.fileList()->add({files[0]});
    EXPECT_FALSE(view.action()->canTrigger()); // one file is not a merge
    view.fileList()->add(files.mid(1));
    EXPECT_EQ(view.action()->buttonText(), "Merge (3 files)");
    view.action()->press();
    EXPECT_TRUE(view.fileList()->files().isEmpty());
    ASSERT_EQ(titles(), QStringList{"Merge 3 files"});
    // The inputs keep the order of the list, which is the order in which the clips are joined.
    EXPECT_EQ(queue.jobs()[0]->inputs(), files);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return allFinished(); }, 60000));
    const JobPtr job = queue.jobs().first();
    EXPECT_EQ(job->status().kind, Job::Status::Kind::done) << job->status().message.toStdString();
    // The output is named after the first file in the list.
    EXPECT_EQ(job->output(), AppSettings::outputDirectory() + "/mergescreen intro-merged.mp4");
    // Three clips of 2 s make 6 s. The margin allows for small differences where frames and audio
    // packets end.
    EXPECT_NEAR(TestSupport::probeDuration(job->output()), 6.0, 0.3);
}

TEST_F(ConvertScreensTest, QuickEditNeedsAnEditAndQueuesPerFile)
{
    QuickEditView view(queue, *store);
    view.show();
    view.fileList()->add(clips({"qescreen one.mov", "qescreen two.mov"}));
    EXPECT_FALSE(view.action()->canTrigger());
    // The hardware switch changes how a file is encoded, not what is in it, so it does not count
    // as an edit.
    store->setValue("useHardwareEncoding", false);
    EXPECT_FALSE(view.action()->canTrigger());
    EXPECT_EQ(view.speedPicker()->currentText(), QStringLiteral("Normal (1\u00d7)"));
    EXPECT_EQ(view.speedPicker()->itemText(0), QStringLiteral("0.25\u00d7"));
    EXPECT_EQ(view.speedPicker()->itemText(6), QStringLiteral("2\u00d7"));
    // A gain gets a plus sign, zero gets none, and the minus comes with the number itself.
    EXPECT_EQ(QuickEditView::volumeText(3), "+3 dB");
    EXPECT_EQ(QuickEditView::volumeText(0), "0 dB");
    EXPECT_EQ(QuickEditView::volumeText(-6), "-6 dB");

    // Muting is an edit by itself, and it hides the volume row because a level has no meaning
    // without sound. Turning it off leaves nothing to do, so the button is blocked again.
    store->setValue("qe.mute", true);
    EXPECT_FALSE(shown(view.volumeRow()));
    EXPECT_TRUE(view.action()->canTrigger());
    store->setValue("qe.mute", false);
    EXPECT_TRUE(shown(view.volumeRow()));
    EXPECT_FALSE(view.action()->canTrigger());

    view.rotatePicker()->setCurrentIndex(1);
    // As with the format picker, the user's signal is sent by hand so that the view stores the
    // choice.
    Q_EMIT view.rotatePicker()->activated(1);
    EXPECT_EQ(store->intValue("qe.rotation", 0), 90);
    EXPECT_EQ(view.action()->buttonText(), "Apply Edits (2 files)");
    view.action()->press();
    EXPECT_TRUE(view.fileList()->files().isEmpty());
    EXPECT_EQ(titles(), (QStringList{"Edit qescreen one.mov", "Edit qescreen two.mov"}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return allFinished(); }, 60000));
    for (const JobPtr& job : queue.jobs()) {
        EXPECT_EQ(job->status().kind, Job::Status::Kind::done) << job->status().message.toStdString();
        EXPECT_TRUE(QFileInfo(job->output()).fileName().endsWith("-edited.mp4"));
        // A quarter turn swaps the sides of the 320x240 clip.
        EXPECT_EQ(frameSize(job->output()), "240x320");
    }
}

TEST_F(ConvertScreensTest, SidebarBuildsTheseScreens)
{
    const ScreenContext context{queue, *store};
    // The second argument is a null pointer that is never read. It only carries the expected
    // widget type into the lambda, where the pointer is stripped from it for the cast.
    const auto check = [&](Tool tool, auto* typed) {
        // The factory hands over ownership, so each screen is deleted before the next one is
        // built. A wrong type makes qobject_cast() return null, and the message then names the
        // tool.
        std::unique_ptr<QWidget> screen(ScreenFactory::make(tool, context));
        using T = std::remove_pointer_t<decltype(typed)>;
        EXPECT_NE(qobject_cast<T*>(screen.get()), nullptr) << rawValue(tool).toStdString();
    };
    check(Tool::converter, static_cast<ConverterView*>(nullptr));
    check(Tool::compressor, static_cast<CompressorView*>(nullptr));
    check(Tool::audio, static_cast<AudioExtractorView*>(nullptr));
    check(Tool::merge, static_cast<MergeView*>(nullptr));
    check(Tool::quickEdit, static_cast<QuickEditView*>(nullptr));
}
