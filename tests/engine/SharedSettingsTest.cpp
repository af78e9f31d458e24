// One settings file written by two running apps, and a settings folder that can't be written.
#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

TEST(SharedSettings, TwoAppsKeepEachOthersChanges)
{
    const QString file = TestSupport::freshDir("shared") + "/settings.json";
    SettingsStore first(file), second(file); // each holds the file as it was at launch
    first.setValue("conv.quality", 0.5);
    second.setValue("gif.fps", 10);
    second.remove("never.set");
    first.setValue("trim.fast", true);

    SettingsStore later(file);
    EXPECT_EQ(later.doubleValue("conv.quality", 0), 0.5);
    EXPECT_EQ(later.intValue("gif.fps", 0), 10);
    EXPECT_TRUE(later.boolValue("trim.fast", false));

    // A read-modify-write of one value starts from what the other app wrote.
    first.edit([&] {
        QVariantMap presets = first.mapValue("savedPresets");
        presets.insert("first", 1);
        first.setValue("savedPresets", presets);
    });
    second.edit([&] {
        QVariantMap presets = second.mapValue("savedPresets");
        presets.insert("second", 2);
        second.setValue("savedPresets", presets);
    });
    EXPECT_EQ(SettingsStore(file).mapValue("savedPresets").keys(), QStringList({"first", "second"}));
}

TEST(SharedSettings, AChangeFromOutsideIsTakenIn)
{
    // The folder doesn't exist yet at launch (a first run); the first write makes it.
    const QString file = TestSupport::freshDir("watched") + "/Tarvel/settings.json";
    SettingsStore mine(file);
    mine.setValue("conv.quality", 0.25);
    QStringList changed;
    QObject::connect(&mine, &SettingsStore::changed, [&](const QString& key) { changed << key; });
    {
        SettingsStore other(file);
        other.setValue("gif.width", 320);
    }
    ASSERT_TRUE(waitUntil([&] { return changed.contains("gif.width"); }, 60000));
    EXPECT_EQ(mine.intValue("gif.width", 0), 320);
    EXPECT_EQ(mine.doubleValue("conv.quality", 0), 0.25);
}

TEST(SharedSettings, AFailedSaveIsReportedAndTheValueKept)
{
    // The settings folder's place is taken by a file: nothing can be written there.
    const QString blocker = TestSupport::writeFile(TestSupport::freshDir("ro") + "/Tarvel", "not a folder");
    SettingsStore store(blocker + "/settings.json");
    QSignalSpy failed(&store, &SettingsStore::saveFailed);
    store.setValue("conv.quality", 0.75);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().startsWith("Couldn't save the settings in " + blocker))
        << failed.at(0).at(0).toString().toStdString();
    EXPECT_TRUE(failed.at(0).at(0).toString().endsWith("."));
    EXPECT_EQ(store.lastSaveError(), failed.at(0).at(0).toString());
    EXPECT_EQ(store.doubleValue("conv.quality", 0), 0.75);
    EXPECT_FALSE(store.edit([&] { store.setValue("gif.fps", 12); }));
    EXPECT_EQ(store.intValue("gif.fps", 0), 12);
    EXPECT_EQ(store.doubleValue("conv.quality", 0), 0.75);
}
