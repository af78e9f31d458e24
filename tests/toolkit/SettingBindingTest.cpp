/*
 * Binds widgets to keys of a SettingsStore and checks both directions: a user's change is written
 * to the store, and a change in the store shows in the widget. Binding and showing a default write
 * nothing, so a key exists only after a user's action or an explicit setValue(). User input is
 * imitated with clicks, key presses or signals emitted by hand, since some Qt signals don't fire
 * for changes made from code. The last test covers Enqueue::submit, which hands a batch of jobs to
 * a queue and empties the file list.
 */
#include "FakeJob.h"
#include "TestSupport.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>


TEST(SettingBinding, CheckBoxReadsDefaultWritesOnUserChangeFollowsRemoval)
{
    SettingsStore store(TestSupport::freshDir("bind") + "/settings.json");
    QCheckBox box;
    SettingBinding::bindCheckBox(&box, store, "trim.fast", true);
    EXPECT_TRUE(box.isChecked());
    EXPECT_FALSE(store.contains("trim.fast")); // the default is never written

    box.click(); // the user
    EXPECT_EQ(store.value("trim.fast").typeId(), QMetaType::Bool);
    // The fallback is the opposite of the expected value, so false can come only from the store.
    EXPECT_FALSE(store.boolValue("trim.fast", true));

    store.setValue("trim.fast", true); // a preset, another screen
    EXPECT_TRUE(box.isChecked());
    store.remove("trim.fast");
    EXPECT_TRUE(box.isChecked());
    EXPECT_FALSE(store.contains("trim.fast"));
}

TEST(SettingBinding, CombosKeepTheStoredKind)
{
    SettingsStore store(TestSupport::freshDir("bind") + "/settings.json");
    QComboBox titles;
    titles.addItems({"Contact sheet", "Single frame"});
    SettingBinding::bindComboText(&titles, store, "thumb.mode", "Contact sheet");
    EXPECT_EQ(titles.currentText(), "Contact sheet");
    store.setValue("thumb.mode", "Single frame");
    EXPECT_EQ(titles.currentText(), "Single frame");
    store.setValue("thumb.mode", "No such mode");
    // An unknown title shows the default item instead of an empty box.
    EXPECT_EQ(titles.currentText(), "Contact sheet");
    titles.activated(1); // as a user's pick
    EXPECT_EQ(store.stringValue("thumb.mode"), "Single frame");

    QComboBox heights;
    heights.addItem("Keep original", 0);
    heights.addItem("1080p", 1080);
    heights.addItem("720p", 720);
    SettingBinding::bindComboData(&heights, store, "conv.maxHeight", 0);
    EXPECT_EQ(heights.currentIndex(), 0);
    EXPECT_FALSE(store.contains("conv.maxHeight"));
    // setCurrentIndex() doesn't emit activated(), which Qt keeps for the user's own choice. The
    // index is moved first so that the signal finds the box already on the picked item.
    heights.setCurrentIndex(2);
    Q_EMIT heights.activated(2);
    // The item data is a plain int, but the store must hold a LongLong, the kind used for whole
    // numbers in these tests.
    EXPECT_EQ(store.value("conv.maxHeight").typeId(), QMetaType::LongLong);
    EXPECT_EQ(store.intValue("conv.maxHeight", 0), 720);
    store.setValue("conv.maxHeight", 1080.0); // a number stored as a double still finds its item
    EXPECT_EQ(heights.currentIndex(), 1);
    store.remove("conv.maxHeight");
    EXPECT_EQ(heights.currentIndex(), 0);
}

// What a picker shows for the stored value, segments and pop-ups alike: a number that
// matches no choice is used as stored, so no choice shows; a text that names no choice, or
// a value of the wrong type, reads as the default, as the jobs read it.
TEST(SettingBinding, PickersShowTheChoiceTheStoredValueReadsAs)
{
    struct Case {
        const char* name;
        QVariantList values;
        QVariant fallback;
        QVariant stored; // invalid: no value
        int shown;
    };
    // `shown` is the index expected from both widgets, -1 for none. The number 45 stays 45 and
    // matches neither 30 nor 60, so it gives -1. The text "60" isn't turned into a number, so it
    // reads as the default 30 and gives 0. The text "no" isn't a Boolean either, so the default
    // true gives 1.
    const QList<Case> cases = {
        {"no value: the default", {30, 60}, 30, {}, 0},
        {"a listed number", {30, 60}, 30, 60, 1},
        {"a number stored as a double", {30, 60}, 30, 60.0, 1},
        {"a number outside the choices", {30, 60}, 30, 45, -1},
        {"a countdown outside the choices", {0, 3, 5, 10}, 3, 7, -1},
        {"a factor outside the choices", {1.5, 2.0, 3.0, 4.0}, 2.0, 2.5, -1},
        {"a number stored as text", {30, 60}, 30, "60", 0},
        {"a text naming no choice", {"Responsive", "Balanced", "Smooth"}, "Balanced", "Jumpy", 1},
        {"an id naming no choice", {"mp4-h264", "mp4-hevc"}, "mp4-h264", "webm-vp9", 0},
        {"a Boolean", {false, true}, false, true, 1},
        {"a Boolean stored as text", {false, true}, true, "no", 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // A new store for each case, so a value set under "k" can't carry over to the next one.
        SettingsStore store(TestSupport::freshDir("pick") + "/settings.json");
        if (t.stored.isValid())
            store.setValue("k", t.stored);
        QList<SegmentedPicker::Choice> choices;
        QComboBox combo;
        for (const QVariant& value : t.values) {
            choices.append({value.toString(), value});
            combo.addItem(value.toString(), value);
        }
        SegmentedPicker segments(choices, store, "k", t.fallback);
        SettingBinding::bindComboData(&combo, store, "k", t.fallback);
        EXPECT_EQ(segments.currentIndex(), t.shown);
        EXPECT_EQ(combo.currentIndex(), t.shown);
        // With no stored value both sides are invalid variants, so the first case also proves that
        // the default wasn't written.
        EXPECT_EQ(store.value("k"), t.stored); // showing never writes
    }
}

// With no segment lit, a click lights exactly the one pressed and stores its value; a
// second click on it keeps it.
TEST(SettingBinding, APickerShowingNoChoiceTakesTheOnePicked)
{
    SettingsStore store(TestSupport::freshDir("pick") + "/settings.json");
    store.setValue("rec.fps", 45);
    SegmentedPicker fps(QList<SegmentedPicker::Choice> {{"30 fps", 30}, {"60 fps", 60}}, store, "rec.fps", 30);
    // Collects the index of each checked button, so comparing with a one-item list also proves
    // that no other segment is lit.
    const auto lit = [&fps] {
        QList<int> on;
        for (int i = 0; i < fps.buttons().size(); ++i)
            if (fps.buttons()[i]->isChecked())
                on << i;
        return on;
    };
    EXPECT_EQ(lit(), QList<int> {});
    // The repeated 1 presses a segment that is already lit, which a plain checkable button would
    // switch off. The 0 then moves the light to the other one.
    for (int press : {1, 1, 0}) {
        fps.buttons()[press]->click();
        EXPECT_EQ(lit(), QList<int> {press});
        EXPECT_EQ(store.value("rec.fps").typeId(), QMetaType::LongLong);
        EXPECT_EQ(store.intValue("rec.fps", 0), press ? 60 : 30);
    }
    store.setValue("rec.fps", 45); // a preset, a hand-edited file
    // From one lit segment back to none: a change in the store must be able to clear the whole
    // picker, which a click can't do.
    EXPECT_EQ(lit(), QList<int> {});

    store.setValue("rec.countdown", 7);
    QComboBox countdown;
    for (int n : {0, 3, 5, 10})
        countdown.addItem(QString::number(n), n);
    SettingBinding::bindComboData(&countdown, store, "rec.countdown", 3);
    EXPECT_EQ(countdown.currentIndex(), -1);
    EXPECT_EQ(countdown.currentText(), "");
    countdown.setCurrentIndex(2);
    Q_EMIT countdown.activated(2); // as a user's pick
    EXPECT_EQ(store.intValue("rec.countdown", 0), 5);
}

TEST(SettingBinding, NumbersAndText)
{
    SettingsStore store(TestSupport::freshDir("bind") + "/settings.json");
    QSlider slider(Qt::Horizontal);
    // The range 0 to 1 is spread over 100 steps, so 0.6 sits at position 60 and one step up stores
    // 0.61. In the other direction, a stored 0.25 moves the slider to 25.
    SettingBinding::bindSlider(&slider, store, "conv.quality", 0.6, 0, 1, 100);
    EXPECT_EQ(slider.value(), 60);
    EXPECT_FALSE(store.contains("conv.quality"));
    slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(store.value("conv.quality").typeId(), QMetaType::Double);
    // Compared with a tolerance because 0.61 has no exact binary form.
    EXPECT_NEAR(store.doubleValue("conv.quality", 0), 0.61, 1e-9);
    store.setValue("conv.quality", 0.25);
    EXPECT_EQ(slider.value(), 25);

    QSpinBox spin;
    // setRange() clamps the current value, so the limits are in place before the box is bound.
    spin.setRange(1, 10);
    SettingBinding::bindSpinBox(&spin, store, "thumb.columns", 4);
    EXPECT_EQ(spin.value(), 4);
    EXPECT_FALSE(store.contains("thumb.columns"));
    spin.stepUp();
    EXPECT_EQ(store.value("thumb.columns").typeId(), QMetaType::LongLong);
    EXPECT_EQ(store.intValue("thumb.columns", 0), 5);

    QLineEdit edit;
    SettingBinding::bindLineEdit(&edit, store, "wm.text", "Tarvel");
    EXPECT_EQ(edit.text(), "Tarvel");
    EXPECT_FALSE(store.contains("wm.text"));
    // Typed keys make QLineEdit emit textEdited(), which setText() does not, so this counts as the
    // user's edit.
    QTest::keyClicks(&edit, "!");
    EXPECT_EQ(store.stringValue("wm.text"), "Tarvel!");
    store.remove("wm.text");
    EXPECT_EQ(edit.text(), "Tarvel");
}

TEST(Enqueue, SubmitAppendsStartsAndClearsTheList)
{
    JobQueue queue;
    FileListBox files(true);
    files.setFiles({"/tmp/a.mov", "/tmp/b.mov"});
    auto a = std::make_shared<FakeJob::Control>();
    auto b = std::make_shared<FakeJob::Control>();
    a->end = FakeJob::End::done;
    b->end = FakeJob::End::done;
    int changes = 0;
    // Connected before submit(), and the count is checked before any waiting, so it covers just
    // the hand-over of the two jobs.
    QObject::connect(&queue, &JobQueue::jobsChanged, [&] { ++changes; });
    Enqueue::submit(queue, {FakeJob::make("a", {}, a), FakeJob::make("b", {}, b)}, &files);
    EXPECT_EQ(changes, 1); // one change for the batch
    // No start() is called in this test; submit() has to do it.
    EXPECT_TRUE(queue.isRunning());
    EXPECT_TRUE(files.files().isEmpty());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.isRunning(); }));
    EXPECT_EQ(queue.jobs()[1]->status().kind, Job::Status::Kind::done);

    files.setFiles({"/tmp/c.mov"});
    Enqueue::submit(queue, {}, &files); // nothing built: the list stays
    EXPECT_EQ(files.files().size(), 1);
}
