// The four section screens end to end: a file in the list, the trimmer's selection, the
// action through the shared queue, the jobs' titles and output names.
#include "Engine/core/JobQueue.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/core/SettingsStore.h"
#include "SectionMedia.h"
#include "TestSupport.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/screens/audio/AudioEditorView.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/screens/video/GifMakerView.h"
#include "Views/preview/MediaTrimmer.h"
#include "Views/toolkit/PresetPicker.h"
#include "Views/toolkit/SectionSource.h"
#include "Views/screens/video/ThumbnailsView.h"
#include "Views/screens/video/TrimView.h"
#include "Views/toolkit/JobRow.h"
#include "Views/toolkit/QueueView.h"
#include "Views/shell/TarvelApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace SectionMedia;
using TestSupport::probeDuration;
using TestSupport::waitUntil;

namespace {

// The screens read and write the one shared SettingsStore, so every key is removed before each
// test and the screens open with their defaults. A test that wants another value sets it itself,
// before or after building its view.
class SectionScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& key : settings.keys())
            settings.remove(key);
        // Has to follow the loop above: the output folder is itself a setting, which the loop
        // would remove again.
        useFreshOutputFolder();
    }
    // An ASSERT can end a test while its jobs are still running; they are cancelled here before
    // the queue is destroyed.
    void TearDown() override { queue.cancelAll(); }

    // A file is not ready as soon as it is added, so tests wait here before they use the trimmer
    // or expect the action to be available.
    static bool waitReady(SectionSource* source) { return waitUntil([source] { return source->isReady(); }); }
    bool waitAllDone()
    {
        // Nothing in these tests starts the queue, so pressing an action button has to set the
        // jobs going. An empty queue counts as done, which is why the callers check the number of
        // jobs first.
        return waitUntil([this] {
            for (const JobPtr& job : queue.jobs())
                if (!job->status().isFinished())
                    return false;
            return true;
        }, 60000);
    }
    static QString name(const JobPtr& job) { return QFileInfo(job->output()).fileName(); }
    static void expectDone(const JobPtr& job)
    {
        EXPECT_EQ(job->status().kind, Job::Status::Kind::done) << job->status().message.toStdString();
    }

    SettingsStore& settings = SettingsStore::shared();
    JobQueue queue;
};

} // namespace

TEST_F(SectionScreens, TrimQueuesSectionsInTurnAndKeepsTheFile)
{
    TrimView view(queue, settings);
    view.show();
    EXPECT_FALSE(view.actionButton()->canTrigger());
    EXPECT_EQ(view.source()->trimmer(), nullptr);
    // isVisibleTo() asks whether the row would show within its view, whatever the state of the
    // window itself.
    EXPECT_FALSE(view.hardwareRow()->isVisibleTo(&view)); // fast cut is on by default

    view.fileList()->add({colourClip()});
    ASSERT_TRUE(waitReady(view.source()));
    EXPECT_DOUBLE_EQ(view.source()->start(), 0);
    EXPECT_NEAR(view.source()->end(), 6.0, 0.05);
    EXPECT_TRUE(view.actionButton()->canTrigger());

    view.source()->trimmer()->setEnd(4.0);
    view.source()->trimmer()->setStart(1.5);
    EXPECT_DOUBLE_EQ(view.source()->start(), 1.5);
    EXPECT_DOUBLE_EQ(view.source()->end(), 4.0);
    view.actionButton()->press();
    // Re-encode the second cut of the same section.
    settings.setValue("trim.fast", false);
    // Changing the stored value is enough to update the screen: the row appears and the switch
    // goes off without either being clicked.
    EXPECT_TRUE(view.hardwareRow()->isVisibleTo(&view));
    EXPECT_FALSE(view.fastSwitch()->isChecked());
    view.actionButton()->press();

    ASSERT_EQ(queue.jobs().size(), 2);
    const QString title = QString::fromUtf8("Trim colour clip.mp4 (00:00:01.50\u201300:00:04.00)");
    EXPECT_EQ(queue.jobs()[0]->title(), title);
    EXPECT_EQ(queue.jobs()[1]->title(), title);
    // Both names are read before waiting for the jobs, so the second press must steer clear of the
    // first job's name even if that file hasn't been written yet.
    EXPECT_EQ(name(queue.jobs()[0]), "colour clip-trimmed.mp4");
    EXPECT_EQ(name(queue.jobs()[1]), "colour clip-trimmed (1).mp4");
    // The file and the selection stay for the next section.
    EXPECT_EQ(view.fileList()->files(), QStringList{colourClip()});
    EXPECT_DOUBLE_EQ(view.source()->start(), 1.5);
    EXPECT_TRUE(view.actionButton()->canTrigger());

    ASSERT_TRUE(waitAllDone());
    expectDone(queue.jobs()[0]);
    expectDone(queue.jobs()[1]);
    // Only the re-encoded cut is held to 2.5 s. The fast one begins on the keyframe at 1.0 s and
    // lasts about 3 s.
    EXPECT_NEAR(probeDuration(queue.jobs()[1]->output()), 2.5, 0.05);
}

TEST_F(SectionScreens, NewFileCannotBeQueuedWithThePreviousFilesRange)
{
    TrimView view(queue, settings);
    view.show();
    view.fileList()->add({colourClip()});
    ASSERT_TRUE(waitReady(view.source()));
    // This is the range that must not carry over: the next clip is only 2 s long, so 3 to 6 would
    // lie wholly past its end.
    view.source()->trimmer()->setStart(3.0); // 3..6 of the first file

    view.fileList()->add({TestSupport::sampleClip()}); // replaces it (one file)
    // Checked straight after add(), in the gap between dropping the old file and having read the
    // new one.
    EXPECT_FALSE(view.source()->isReady());
    EXPECT_FALSE(view.actionButton()->canTrigger());
    // Pressed although it can't trigger: press() itself has to refuse, or a job with a stale range
    // would slip into the queue.
    view.actionButton()->press();
    EXPECT_TRUE(queue.jobs().isEmpty());

    ASSERT_TRUE(waitReady(view.source()));
    // The selection starts afresh as the whole of the new file, 0 to 2 s, and the title of the
    // queued job confirms that this is the range it was given.
    EXPECT_DOUBLE_EQ(view.source()->start(), 0);
    EXPECT_NEAR(view.source()->end(), 2.0, 0.05);
    view.actionButton()->press();
    ASSERT_EQ(queue.jobs().size(), 1);
    EXPECT_EQ(queue.jobs()[0]->title(), QString::fromUtf8("Trim sample clip.mp4 (00:00:00.00\u201300:00:02.00)"));

    view.fileList()->clear();
    EXPECT_EQ(view.source()->trimmer(), nullptr);
    EXPECT_FALSE(view.actionButton()->canTrigger());
}

TEST_F(SectionScreens, AudioEditorExportsTheSelectionWithItsEdits)
{
    AudioEditorView view(queue, settings);
    view.show();
    EXPECT_EQ(view.formatPicker()->currentData().toString(), "mp3");
    // Audio formats only, read from the formats the ffmpeg in use can write.
    QStringList audioIDs;
    for (const OutputPreset& preset : OutputPreset::audio())
        audioIDs << preset.id;
    auto* picker = qobject_cast<PresetPicker*>(view.formatPicker());
    ASSERT_TRUE(picker);
    // Compares the lists as they are, so the picker must also keep the order of
    // OutputPreset::audio().
    EXPECT_EQ(picker->offeredIDs(), audioIDs);
    EXPECT_EQ(AudioEditorView::fadeText(0), "Off");
    EXPECT_EQ(AudioEditorView::fadeText(1.5), "1.5 s");
    EXPECT_EQ(AudioEditorView::fadeText(2), "2 s");
    EXPECT_EQ(AudioEditorView::volumeText(3), "+3 dB");
    EXPECT_EQ(AudioEditorView::volumeText(0), "0 dB");
    EXPECT_EQ(AudioEditorView::volumeText(-6), "-6 dB");

    view.fileList()->add({paddedTone()});
    ASSERT_TRUE(waitReady(view.source()));
    EXPECT_NEAR(view.source()->end(), 3.0, 0.05);
    settings.setValue("ae.trimSilence", true);
    // This job has to keep MP3 although the format setting changes right after it is queued. The
    // silence setting was made before both presses and applies to both jobs.
    view.actionButton()->press(); // the default format, MP3
    settings.setValue("ae.format", "wav");
    EXPECT_EQ(view.formatPicker()->currentData().toString(), "wav");
    view.actionButton()->press();

    ASSERT_EQ(queue.jobs().size(), 2);
    // The title gives the start and the length of the selection, 3.0 s, not the 2 s left once the
    // silence is gone.
    EXPECT_EQ(queue.jobs()[0]->title(), "Edit audio of padded tone.wav (00:00:00.00, 3.0 s)");
    EXPECT_EQ(name(queue.jobs()[0]), "padded tone-edited.mp3");
    // The extension differs from the first job's, so no number is added to the name.
    EXPECT_EQ(name(queue.jobs()[1]), "padded tone-edited.wav");
    EXPECT_EQ(view.fileList()->files().size(), 1);
    ASSERT_TRUE(waitAllDone());
    expectDone(queue.jobs()[0]);
    expectDone(queue.jobs()[1]);
    // The 3 s selected less 0.5 s of silence at either end.
    EXPECT_NEAR(probeDuration(queue.jobs()[1]->output()), 2.0, 0.05); // silence trimmed
}

TEST_F(SectionScreens, GifMakerLimitsTheSelectionAndNamesTheGifAfterTheVideo)
{
    // Stored before the view is built, so this covers reading a saved value on opening; the end of
    // the test covers a change while the view is up.
    settings.setValue("gif.width", 320);
    GifMakerView view(queue, settings);
    view.show();
    EXPECT_EQ(view.widthPicker()->currentData().toInt(), 320);
    view.fileList()->add({colourClip()});
    ASSERT_TRUE(waitReady(view.source()));
    // maxLength() is optional, and the ASSERT keeps the next line from reading an empty one.
    ASSERT_TRUE(view.source()->trimmer()->maxLength());
    EXPECT_DOUBLE_EQ(*view.source()->trimmer()->maxLength(), 30);
    view.source()->trimmer()->setEnd(2.0);
    view.source()->trimmer()->setStart(1.0);
    view.actionButton()->press();
    // The same section pressed twice gives two jobs, the second with a numbered name.
    view.actionButton()->press();

    ASSERT_EQ(queue.jobs().size(), 2);
    EXPECT_EQ(queue.jobs()[0]->title(), "GIF from colour clip.mp4");
    EXPECT_EQ(name(queue.jobs()[0]), "colour clip.gif");
    EXPECT_EQ(name(queue.jobs()[1]), "colour clip (1).gif");
    ASSERT_TRUE(waitAllDone());
    expectDone(queue.jobs()[0]);
    EXPECT_EQ(TestSupport::probeEntry(queue.jobs()[0]->output(), "stream=width"), "320");
    // A preset that leaves the key out puts the default back on screen.
    settings.remove("gif.width");
    // 480 is the default. Removing the key has to reach the picker just as storing a value does.
    EXPECT_EQ(view.widthPicker()->currentData().toInt(), 480);
}

TEST_F(SectionScreens, ThumbnailsMakesSheetsOfSeveralFilesThenSingleFrames)
{
    ThumbnailsView view(queue, settings);
    view.show();
    EXPECT_EQ(view.mode(), ThumbnailsView::Mode::sheet);
    EXPECT_TRUE(view.fileList()->isMultiple());
    // The row's title carries the current value, so it has to be rewritten whenever the setting
    // changes.
    EXPECT_EQ(view.columnsRow()->title(), "Columns: 4");
    settings.setValue("thumb.columns", 3);
    EXPECT_EQ(view.columnsRow()->title(), "Columns: 3");

    view.fileList()->add({TestSupport::sampleClip(), colourClip()});
    // In sheet mode there is no trimmer even with files in the list; only a single frame needs a
    // moment to be picked.
    EXPECT_EQ(view.source()->trimmer(), nullptr);
    view.sheetButton()->press();
    ASSERT_EQ(queue.jobs().size(), 2);
    EXPECT_EQ(queue.jobs()[0]->title(), "Contact sheet from sample clip.mp4");
    EXPECT_EQ(queue.jobs()[1]->title(), "Contact sheet from colour clip.mp4");
    EXPECT_EQ(name(queue.jobs()[0]), "sample clip-sheet.jpg");
    EXPECT_EQ(name(queue.jobs()[1]), "colour clip-sheet.jpg");
    // Queuing sheets empties the list, whereas Save Frame further down keeps its file, as the Trim
    // screen does.
    EXPECT_TRUE(view.fileList()->files().isEmpty());

    // To single frame with three files: the first stays.
    view.fileList()->add({colourClip(), TestSupport::sampleClip(), paddedTone()});
    view.modeButton(ThumbnailsView::Mode::frame)->click();
    // The mode is stored as this very text. Rewording it would make settings already saved read as
    // contact sheets, as the last lines of this test show for an unknown value.
    EXPECT_EQ(settings.stringValue("thumb.mode"), "Single frame");
    EXPECT_EQ(view.mode(), ThumbnailsView::Mode::frame);
    // Single frame works on one file, so the list is cut down to the first. The tone isn't among
    // those dropped: sound files are turned away when they are added.
    EXPECT_EQ(view.fileList()->files(), QStringList{colourClip()});
    EXPECT_FALSE(view.sheetPanel()->isVisibleTo(&view));
    ASSERT_TRUE(waitReady(view.source()));
    // Nothing has moved the playhead: 5 s is where it starts for this 6 s clip.
    EXPECT_DOUBLE_EQ(view.frameTime(), 5.0);
    view.frameButton()->press();
    ASSERT_EQ(queue.jobs().size(), 3);
    EXPECT_EQ(queue.jobs()[2]->title(), "Frame at 00:00:05.00 from colour clip.mp4");
    EXPECT_EQ(name(queue.jobs()[2]), "colour clip-frame.png");
    EXPECT_EQ(view.fileList()->files().size(), 1);

    ASSERT_TRUE(waitAllDone());
    for (const JobPtr& job : queue.jobs())
        expectDone(job);
    // Three columns as set above, each 320 wide, with two gaps of 6 and 12 for the outer edges:
    // 960 + 12 + 12 = 984.
    EXPECT_EQ(QImage(queue.jobs()[0]->output()).width(), 3 * 320 + 2 * 6 + 12);
    // If the image can't be read, -100 stands in and gives -2.5 s, so the check fails instead of
    // reading an empty optional.
    EXPECT_NEAR(timeOfRed(redOfImage(queue.jobs()[2]->output()).value_or(-100)), 5.0, 0.15);

    // Back to sheets: the other files don't come back.
    view.modeButton(ThumbnailsView::Mode::sheet)->click();
    EXPECT_EQ(view.fileList()->files().size(), 1);
    EXPECT_TRUE(view.fileList()->isMultiple());
    EXPECT_EQ(view.source()->trimmer(), nullptr);
    // An unknown stored mode reads as contact sheets.
    settings.setValue("thumb.mode", "Single frame");
    // "Single frame" is stored just before so that there is a mode to leave. The screen was
    // already on sheets, and the check below would otherwise pass even if the unknown value were
    // ignored.
    settings.setValue("thumb.mode", "Filmstrip");
    EXPECT_EQ(view.mode(), ThumbnailsView::Mode::sheet);
}

TEST_F(SectionScreens, ScreensShowTheirOwnWords)
{
    TrimView trim(queue, settings);
    AudioEditorView editor(queue, settings);
    GifMakerView gif(queue, settings);
    ThumbnailsView thumbs(queue, settings);
    struct Case {
        ToolPage* page;
        QString subtitle;
        QStringList actions, panels, rows;
    };
    const Case cases[] = {
        {&trim,
         "Cut a section out of a video or audio file. Drag the yellow handles, or press I and O to mark the playhead.",
         {"Trim"}, {"Cut options"},
         {QString::fromUtf8("Fast cut (no re-encode \u2014 cuts land on the nearest keyframe)"),
          "Hardware encoding (VAAPI)"}},
        {&editor, "Cut, fade and level audio, or the sound from a video. Drag the yellow handles to keep a section.",
         {"Export Audio"}, {"Edit", "Output"},
         {"Fade in", "Fade out", "Volume", QString::fromUtf8("Normalize loudness (\u221216 LUFS)"),
          "Trim silence at the start and end", "Format"}},
        {&gif, "Turn a section of a video into a high-quality animated GIF. Select up to 30 seconds.", {"Make GIF"},
         {"GIF output"}, {"Frame rate", "Width"}},
        {&thumbs, "Make contact sheets of videos, or scrub to a moment and save that frame as an image.",
         {"Make Contact Sheet", "Save Frame"}, {"Contact sheet"}, {"Columns: 4", "Rows: 4", "Tile width"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.page->subtitle(), c.subtitle);
        QStringList actions, panels, rows;
        // findChildren() returns hidden widgets too, which is why the hardware row is expected
        // although fast cut hides it by default.
        for (auto* b : c.page->findChildren<AddToQueueButton*>())
            actions << b->label();
        for (auto* p : c.page->findChildren<ControlPanel*>())
            panels << p->title().toLower(); // shown in capitals
        for (auto* r : c.page->findChildren<ControlRow*>())
            rows << r->title();
        // The order of findChildren() follows the widget tree, so both sides are sorted. The test
        // pins which labels exist and how often, not where they stand.
        for (QStringList* l : {&actions, &panels, &rows})
            l->sort();
        QStringList panelsWanted;
        for (const QString& p : c.panels)
            panelsWanted << p.toLower();
        // The cases are const, so the wanted lists are copied here before they are sorted.
        QStringList want[] = {c.actions, panelsWanted, c.rows};
        for (QStringList& l : want)
            l.sort();
        EXPECT_EQ(actions, want[0]) << c.subtitle.toStdString();
        EXPECT_EQ(panels, want[1]) << c.subtitle.toStdString();
        EXPECT_EQ(rows, want[2]) << c.subtitle.toStdString();
    }
    // The trim note, in the caption style below the options.
    bool note = false;
    for (auto* label : trim.findChildren<QLabel*>())
        note |= label->text()
            == "The file stays loaded after you add a cut, so you can mark and queue several sections.";
    EXPECT_TRUE(note);
}

// A sound file has no frame to save: Thumbnails turns it away when it is added, as the
// list turns away folders, instead of failing the job later.
TEST_F(SectionScreens, ThumbnailsRefusesSoundFilesWhenTheyAreAdded)
{
    const QString dir = TestSupport::freshDir("thumb sound");
    const QString tone = paddedTone();
    const QString m4a = TestSupport::makeMedia("thumb tone.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
    ThumbnailsView view(queue, settings);
    view.show();
    EXPECT_TRUE(view.fileList()->refusesAudio());
    for (ThumbnailsView::Mode mode : {ThumbnailsView::Mode::frame, ThumbnailsView::Mode::sheet}) {
        view.modeButton(mode)->click();
        // The round before leaves the clip in the list, and the checks below need it empty.
        view.fileList()->clear();
        // add() returns how many files it took, so 0 means the tone was refused.
        EXPECT_EQ(view.fileList()->add({tone}), 0);
        EXPECT_TRUE(view.fileList()->files().isEmpty());
        EXPECT_EQ(view.fileList()->notice(),
                  QString::fromUtf8("\u201C%1\u201D is an audio file with no picture, so it was left out.")
                      .arg(QFileInfo(tone).fileName()));
        // With nothing in the list, neither button may have anything to count, whichever mode is
        // showing.
        EXPECT_EQ(view.frameButton()->count() + view.sheetButton()->count(), 0);
        // A video next to the sound goes in; the sound still doesn't.
        EXPECT_EQ(view.fileList()->add({m4a, colourClip()}), 1);
        EXPECT_EQ(view.fileList()->files(), QStringList {colourClip()});
        // A file left out must be announced even when another one from the same add() went in.
        EXPECT_FALSE(view.fileList()->notice().isEmpty());
    }
    // Other screens keep taking sound files.
    EXPECT_FALSE(FileListBox(true).refusesAudio());
    EXPECT_TRUE(FileListBox::isAudioPath(tone));
    EXPECT_FALSE(FileListBox::isAudioPath(colourClip()));
    // No such file is created, so the answer rests on the path: without an extension it isn't
    // taken for sound.
    EXPECT_FALSE(FileListBox::isAudioPath(dir + "/no extension"));
}

// A file ffprobe can't read gives a contact sheet the one sentence about its length, in
// the queue row, without what ffprobe said about it.
TEST_F(SectionScreens, ThumbnailsSaysItCouldntReadTheDurationOfAnUnreadableFile)
{
    const QString dir = TestSupport::freshDir("thumb unreadable");
    // The text is saved under a video's extension, so the list accepts it and the trouble only
    // comes to light when the job runs.
    const QString notes = TestSupport::writeFile(dir + "/notes.mov", "This is a shopping list, not a film.\n");
    // The window is local and owns both views, so they are gone before the fixture's queue and
    // settings that they refer to.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* view = new ThumbnailsView(queue, settings, &window);
    auto* panel = new QueueView(queue, true, &window);
    column->addWidget(view);
    column->addWidget(panel);
    window.resize(900, 900);
    window.show();
    ASSERT_EQ(view->fileList()->add({notes}), 1);
    view->sheetButton()->press();
    ASSERT_EQ(queue.jobs().size(), 1);
    ASSERT_TRUE(waitAllDone());
    EXPECT_EQ(queue.jobs()[0]->status().kind, Job::Status::Kind::failed);
    ASSERT_EQ(panel->rows().size(), 1);
    // The whole text of the row is compared, so anything added from ffprobe's own output would
    // fail here.
    EXPECT_EQ(panel->rows()[0]->statusText(), "Couldn't read the duration of notes.mov.");
    EXPECT_FALSE(QFileInfo::exists(queue.jobs()[0]->output()));
    // For a person to look at: TARVEL_SHOTS_DIR=/tmp/shots tests_jobs_edits --gtest_filter=*Unreadable*
    if (const QString shots = qEnvironmentVariable("TARVEL_SHOTS_DIR"); !shots.isEmpty()) {
        // Reached only when the variable is set; an ordinary run saves no pictures.
        QDir().mkpath(shots);
        // Switched live, as the desktop's own switch does.
        for (bool dark : {false, true}) {
            TarvelApp::applyAppearance(dark);
            // The condition never holds, so this is a plain wait of 300 ms that lets the new
            // appearance settle before the window is grabbed. The false it returns is of no
            // interest.
            TestSupport::waitUntil([] { return false; }, 300);
            window.grab().save(shots + (dark ? "/thumbnails-unreadable-dark.png" : "/thumbnails-unreadable-light.png"));
        }
        // The appearance belongs to the application, not to this window, so it is set back to
        // light for the tests that follow.
        TarvelApp::applyAppearance(false);
    }
}
