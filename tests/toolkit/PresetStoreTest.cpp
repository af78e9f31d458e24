/*
 * Exercises presets: named snapshots of one tool's settings, stored in the same SettingsStore as
 * the settings themselves, as a map from tool to preset name to values. Saving copies the values
 * of the keys presetKeys() gives for the tool and lists the unset ones under unsetKey; applying
 * writes the values back and removes the listed keys, so their defaults return. Writing presets
 * raises a revision that the tests watch. The later tests cover stored data that can't be read,
 * two stores open on one file, and a save that can't reach the disk.
 */
#include "FakeJob.h"
#include "Engine/jobs/ToolPresetKeys.h"
#include "TestSupport.h"
#include "Engine/jobs/PresetStore.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/Tool.h"
#include "Views/toolkit/PresetMenu.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {
// A settings store on a file of its own, and a way to read that file afresh.
struct Scratch {
    // Members are built in this order and destroyed in reverse: the settings store needs the path,
    // and the preset store is built on the settings store and goes before it.
    QString path = TestSupport::freshDir("presets") + "/settings.json";
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(path);
    std::unique_ptr<PresetStore> presets = std::make_unique<PresetStore>(*store);
    void reopen()
    {
        // Goes first, so that no preset store is left standing on a settings store that has been
        // destroyed.
        presets.reset();
        // The new store is built before the assignment destroys the old one, so it sees just what
        // had reached the file by then.
        store = std::make_unique<SettingsStore>(path);
        presets = std::make_unique<PresetStore>(*store);
    }
};
} // namespace

TEST(PresetKeys, EveryToolButInfoAndSettingsHasKeys)
{
    for (Tool tool : allTools()) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        const QStringList keys = presetKeys(tool);
        EXPECT_EQ(keys.isEmpty(), tool == Tool::info || tool == Tool::settings);
        // These settings are shared between tools; in a preset, applying it for one tool would
        // change them for the others.
        for (const QString& shared : {"outputDirectory", "useHardwareEncoding", "ffmpegPath", "ffprobePath"})
            EXPECT_FALSE(keys.contains(shared));
    }
    // The order counts as well as the content, since a preset's list of unset keys is compared
    // with presetKeys() as a list.
    EXPECT_EQ(presetKeys(Tool::converter), (QStringList{"conv.preset", "conv.maxHeight", "conv.quality"}));
    EXPECT_EQ(presetKeys(Tool::recorder).size(), 9);
    EXPECT_EQ(presetKeys(Tool::quickEdit).last(), "qe.maxHeight");
}

TEST(PresetStore, SaveApplyRoundTripKeepsTypesAcrossARestart)
{
    Scratch s;
    SettingsStore& st = *s.store;
    st.setValue("qe.rotation", 90);
    st.setValue("qe.flipH", true);
    st.setValue("qe.speed", 1.5);
    st.setValue("qe.mute", false);
    // qe.flipV, qe.volume, qe.maxHeight stay unset.
    QSignalSpy revisions(s.presets.get(), &PresetStore::revisionChanged);
    s.presets->save("Vertical", Tool::quickEdit);
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(s.presets->revision(), 1);

    const QVariantMap saved = s.presets->preset("Vertical", Tool::quickEdit);
    EXPECT_EQ(saved.value(PresetStore::unsetKey).toStringList(), (QStringList{"qe.flipV", "qe.volume", "qe.maxHeight"}));

    s.reopen();
    // A new reference is needed: reopen() destroyed the store that `st` refers to.
    SettingsStore& again = *s.store;
    // The saved keys get other values and two unset ones get a value, so apply() has to overwrite
    // the first kind and remove the second.
    again.setValue("qe.rotation", 180);
    again.setValue("qe.flipH", false);
    again.setValue("qe.flipV", true);
    again.setValue("qe.volume", 3);
    again.setValue("useHardwareEncoding", false);
    s.presets->apply("Vertical", Tool::quickEdit);

    // Saved as an int, the number comes back from the file as a 64-bit integer, while booleans and
    // doubles keep their own types.
    EXPECT_EQ(again.value("qe.rotation").typeId(), QMetaType::LongLong);
    EXPECT_EQ(again.value("qe.rotation").toLongLong(), 90);
    EXPECT_EQ(again.value("qe.flipH").typeId(), QMetaType::Bool);
    EXPECT_TRUE(again.value("qe.flipH").toBool());
    EXPECT_EQ(again.value("qe.mute").typeId(), QMetaType::Bool);
    EXPECT_EQ(again.value("qe.speed").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(again.value("qe.speed").toDouble(), 1.5);
    EXPECT_FALSE(again.contains("qe.flipV"));
    EXPECT_FALSE(again.contains("qe.volume"));
    EXPECT_FALSE(again.value("useHardwareEncoding").toBool()); // outside every preset
    // The revision belongs to the PresetStore object and isn't read from the file: the save before
    // the restart made it 1, and the new object starts at 0.
    EXPECT_EQ(s.presets->revision(), 0); // applying writes no presets
}

TEST(PresetStore, FreshSaveRestoresDefaults)
{
    Scratch s;
    s.presets->save("Defaults", Tool::converter);
    // Nothing was set when the preset was saved, so its unset list holds the converter's complete
    // key list.
    EXPECT_EQ(s.presets->preset("Defaults", Tool::converter).value(PresetStore::unsetKey).toStringList(), presetKeys(Tool::converter));
    s.store->setValue("conv.preset", "webm-vp9");
    s.store->setValue("conv.quality", 0.2);
    s.presets->apply("Defaults", Tool::converter);
    for (const QString& key : presetKeys(Tool::converter))
        EXPECT_FALSE(s.store->contains(key)) << key.toStdString();
}

TEST(PresetStore, NamesSaveDeleteResetAndTools)
{
    Scratch s;
    for (const QString& name : {"Clip 10", "clip 2", "Archive", "Clip 1"})
        s.presets->save(name, Tool::gif);
    // Case is ignored and numbers compare by value, so "clip 2" comes before "Clip 10"; plain text
    // order would put "Clip 10" first.
    EXPECT_EQ(s.presets->names(Tool::gif), (QStringList{"Archive", "Clip 1", "clip 2", "Clip 10"}));
    EXPECT_TRUE(s.presets->names(Tool::trim).isEmpty()); // other tools see none

    s.store->setValue("gif.fps", 10);
    s.presets->save("Archive", Tool::gif);
    s.store->setValue("gif.fps", 24);
    s.presets->save("Archive", Tool::gif); // same name: the later values win
    EXPECT_EQ(s.presets->names(Tool::gif).count("Archive"), 1);
    s.store->setValue("gif.fps", 5);
    s.presets->apply("Archive", Tool::gif);
    EXPECT_EQ(s.store->intValue("gif.fps", 0), 24);

    s.presets->apply("Nope", Tool::gif); // gone names do nothing
    EXPECT_EQ(s.store->intValue("gif.fps", 0), 24);

    // The saves above have already raised the revision, so the check is relative to the current
    // number.
    const int before = s.presets->revision();
    s.presets->remove("Clip 1", Tool::gif);
    EXPECT_EQ(s.presets->revision(), before + 1);
    EXPECT_EQ(s.presets->names(Tool::gif), (QStringList{"Archive", "clip 2", "Clip 10"}));

    s.store->setValue("useHardwareEncoding", false);
    // Resetting removes the tool's own keys; shared settings and the saved presets stay.
    s.presets->resetToDefaults(Tool::gif);
    EXPECT_FALSE(s.store->contains("gif.fps"));
    EXPECT_TRUE(s.store->contains("useHardwareEncoding"));
    EXPECT_EQ(s.presets->names(Tool::gif).size(), 3);
}

TEST(PresetStore, UnusableUnsetListWritesValuesAndRemovesNothing)
{
    Scratch s;
    // The unset list should be a list of keys. As plain text it names nothing to remove, but the
    // value beside it still has to be applied.
    QVariantMap preset{{"trim.fast", false}, {PresetStore::unsetKey, QString("not a list")}};
    s.store->setValue(PresetStore::storageKey, QVariantMap{{"trim", QVariantMap{{"Slow", preset}}}});
    s.presets->apply("Slow", Tool::trim);
    EXPECT_EQ(s.store->value("trim.fast").typeId(), QMetaType::Bool);
    // The fallback is true, so false can only come from the preset.
    EXPECT_FALSE(s.store->boolValue("trim.fast", true));
}

TEST(PresetStore, UnreadableStoredValueIsBackedUpBeforeItIsReplaced)
{
    Scratch s;
    // A text stands where the map of tools belongs, so no preset can be read from it. The next
    // save replaces it, which is why the old value must be copied to the backup key first.
    s.store->setValue(PresetStore::storageKey, QString("garbage"));
    EXPECT_FALSE(s.presets->storedValueIsClean());
    EXPECT_TRUE(s.presets->names(Tool::converter).isEmpty());
    s.presets->save("First", Tool::converter);
    EXPECT_TRUE(s.store->stringValue(PresetStore::backupKey).contains("garbage"));
    EXPECT_TRUE(s.presets->storedValueIsClean());
    EXPECT_EQ(s.presets->names(Tool::converter), QStringList{"First"});
}

TEST(PresetStore, OneBadEntryLosesOnlyItself)
{
    Scratch s;
    const QVariantMap good{{"conv.quality", 0.8}, {PresetStore::unsetKey, QVariantList{}}};
    // Damage at two levels: one entry is a number among readable converter presets, and the whole
    // gif value is a text. The trim presets are intact.
    const QVariantMap raw{
        {"converter", QVariantMap{{"Good", good}, {"Broken", 5}}},
        {"gif", QString("not presets")},
        {"trim", QVariantMap{{"Fast", QVariantMap{{"trim.fast", true}, {PresetStore::unsetKey, QVariantList{}}}}}},
    };
    s.store->setValue(PresetStore::backupKey, QString("an older backup"));
    s.store->setValue(PresetStore::storageKey, raw);
    EXPECT_EQ(s.presets->names(Tool::converter), QStringList{"Good"});
    EXPECT_EQ(s.presets->names(Tool::trim), QStringList{"Fast"});
    EXPECT_TRUE(s.presets->names(Tool::gif).isEmpty());

    // Removing rewrites the stored presets just as saving does, so it too must back up the raw
    // value first, though the preset removed was a good one.
    s.presets->remove("Fast", Tool::trim);
    // The older backup stays; the raw value goes beside it.
    EXPECT_EQ(s.store->value(PresetStore::backupKey).toString(), "an older backup");
    const QString backup = s.store->stringValue(PresetStore::backupKey + ".2");
    // The backup is JSON text in the settings store's own encoding, so it is decoded before
    // comparing. It must equal the raw map including the broken parts.
    EXPECT_EQ(SettingsStore::decode(QJsonDocument::fromJson(backup.toUtf8()).object()).toMap(), raw);
    EXPECT_EQ(s.presets->names(Tool::converter), QStringList{"Good"});
    s.store->setValue("conv.quality", 0.1);
    s.presets->apply("Good", Tool::converter);
    EXPECT_DOUBLE_EQ(s.store->doubleValue("conv.quality", 0), 0.8);

    // Now clean: later writes make no more backups.
    s.presets->save("Another", Tool::converter);
    // The first backup key and ".2" are taken, so a further backup would be expected under ".3".
    EXPECT_FALSE(s.store->contains(PresetStore::backupKey + ".3"));
}

TEST(PresetStore, OfGivesOneStorePerSettingsStore)
{
    Scratch s;
    PresetStore& a = PresetStore::of(*s.store);
    PresetStore& b = PresetStore::of(*s.store);
    EXPECT_EQ(&a, &b);
    // A second store over the same settings sees the other's writes.
    QSignalSpy spy(&a, &PresetStore::revisionChanged);
    // Written through a different PresetStore than `a`, which still signals once and lists the new
    // name.
    s.presets->save("X", Tool::trim);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(a.names(Tool::trim), QStringList{"X"});
}

TEST(PresetStore, ValueTheSettingsStoreCouldNotReadIsKeptFromTheFile)
{
    // Hand-edited or damaged: the settings store drops the value on load.
    const QString path = TestSupport::freshDir("damaged") + "/settings.json";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file keeps a value wrapped with its type, as in {"b": true}. The presets here lack that
    // wrapping, so loading drops them while the text remains in the file.
    f.write(R"({"savedPresets": {"x": "not typed"}, "trim.fast": {"b": true}})");
    f.close();
    SettingsStore store(path);
    PresetStore presets(store);
    EXPECT_FALSE(store.contains(PresetStore::storageKey));
    presets.save("Fast", Tool::trim);
    // The value was never in the loaded settings, so the backup has to come from the file. It is
    // the same JSON written compactly: the space after the colon is gone.
    EXPECT_EQ(store.stringValue(PresetStore::backupKey), R"({"x":"not typed"})");
    EXPECT_EQ(presets.names(Tool::trim), QStringList{"Fast"});
}

TEST(PresetStore, PresetsOfTwoRunningAppsSurviveEachOther)
{
    const QString path = TestSupport::freshDir("two apps") + "/settings.json";
    // Both apps read the file at launch, before either saved anything.
    SettingsStore firstSettings(path), secondSettings(path);
    PresetStore first(firstSettings), second(secondSettings);
    firstSettings.setValue("conv.quality", 0.4);
    EXPECT_TRUE(first.save("Small", Tool::converter));
    secondSettings.setValue("gif.fps", 12);
    // The second app loaded its settings before "Small" existed. Its save has to merge with what
    // the file holds now; writing back its own older copy would lose "Small".
    EXPECT_TRUE(second.save("Smooth", Tool::gif));
    EXPECT_TRUE(second.save("Big", Tool::converter));
    EXPECT_TRUE(first.remove("Big", Tool::converter)); // the first app sees it to delete it

    // A third store reads the file afresh, so the checks see what was written and not what either
    // app holds in memory.
    SettingsStore nextLaunch(path);
    PresetStore presets(nextLaunch);
    EXPECT_EQ(presets.names(Tool::converter), QStringList({"Small"}));
    EXPECT_EQ(presets.names(Tool::gif), QStringList({"Smooth"}));
    EXPECT_EQ(presets.preset("Small", Tool::converter).value("conv.quality"), QVariant(0.4));
}

TEST(PresetMenu, AFailedSaveIsReportedAndThePresetKeptForTheRun)
{
    // A regular file takes the place of the settings folder, so nothing can be created beneath it.
    // Unlike a read-only folder, this fails even for an administrator.
    const QString blocker = TestSupport::writeFile(TestSupport::freshDir("ro presets") + "/Tarvel", "not a folder");
    SettingsStore settings(blocker + "/settings.json");
    PresetStore presets(settings);
    PresetMenu menu(Tool::converter, presets);
    settings.setValue("conv.quality", 0.3);
    // True although the file couldn't be written: the preset exists in memory, and the failure is
    // told through lastFailure() and the message box.
    EXPECT_TRUE(menu.saveCurrent("Draft"));
    EXPECT_TRUE(menu.lastFailure().startsWith(QString::fromUtf8(
        "The preset \u201CDraft\u201D couldn't be saved, so it lasts only until Tarvel quits. Couldn't save the settings in ")))
        << menu.lastFailure().toStdString();
    EXPECT_TRUE(menu.lastFailure().endsWith("."));
    // Found after saveCurrent() has returned, so the message box doesn't hold up the caller until
    // someone closes it.
    EXPECT_TRUE(menu.findChild<QMessageBox*>("presetSaveFailure"));
    EXPECT_EQ(presets.names(Tool::converter), QStringList({"Draft"}));
}
