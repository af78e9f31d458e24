/*
 * Checks a settings store through its JSON file: values go in through one store, and a second one
 * opened on the same path, or the raw file, shows what was kept. Each test starts in a fresh
 * folder, so no file exists until the test makes one. Inner blocks close a store or file before
 * the next reader opens the path.
 */
#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(SettingsStore, ValuesKeepTheirTypeAcrossAReload)
{
    const QString path = TestSupport::freshDir("settings") + "/s.json";
    {
        SettingsStore s(path);
        s.setValue("b", true);
        s.setValue("i", 42);
        s.setValue("d", 0.5);
        // JSON has a single number type, so a 2.0 saved bare could come back as an integer; the
        // "whole" check below needs the type to be kept beside the value.
        s.setValue("whole", 2.0);
        s.setValue("t", QString("Bottom right"));
        s.setValue("l", QVariantList{1, QString("x"), false});
        s.setValue("m", QVariantMap{{"k", 3.25}, {"n", QVariantMap{{"z", true}}}});
    }
    SettingsStore s(path);
    EXPECT_EQ(s.value("b").typeId(), QMetaType::Bool);
    // Stored from an int but read back as 64-bit: a reload keeps integers whole, not their width.
    EXPECT_EQ(s.value("i").typeId(), QMetaType::LongLong);
    EXPECT_EQ(s.value("whole").typeId(), QMetaType::Double);
    EXPECT_EQ(s.intValue("i", 0), 42);
    EXPECT_DOUBLE_EQ(s.doubleValue("d", 0), 0.5);
    EXPECT_EQ(s.stringValue("t"), "Bottom right");
    const QVariantList l = s.listValue("l");
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l[2].typeId(), QMetaType::Bool);
    EXPECT_EQ(s.mapValue("m").value("n").toMap().value("z").typeId(), QMetaType::Bool);
}

TEST(SettingsStore, AbsentKeysReadAsTheCallersDefaultAndNothingIsWritten)
{
    const QString path = TestSupport::freshDir("settings") + "/s.json";
    SettingsStore s(path);
    EXPECT_TRUE(s.boolValue("useHardwareEncoding", true));
    EXPECT_EQ(s.stringValue("conv.format", "mp4-h264"), "mp4-h264");
    EXPECT_FALSE(s.contains("useHardwareEncoding"));
    // Neither opening the store nor reading with a default may create the file.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SettingsStore, SignalsEveryChangeIncludingRemoval)
{
    SettingsStore s(TestSupport::freshDir("settings") + "/s.json");
    QSignalSpy spy(&s, &SettingsStore::changed);
    s.setValue("conv.quality", 0.7);
    s.setValue("conv.quality", 0.7); // same value: no change
    s.remove("conv.quality");
    s.remove("conv.quality"); // already gone
    // One signal for the first set and one for the first remove; spy[1] below is therefore the
    // removal.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].toString(), "conv.quality");
    EXPECT_FALSE(s.contains("conv.quality"));
}

TEST(SettingsStore, DamagedFileAndUnknownEntriesAreNeverLost)
{
    const QString dir = TestSupport::freshDir("settings");
    const QString path = dir + "/s.json";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Cut off inside a key, so the text as a whole isn't valid JSON although its first two
        // entries are complete.
        f.write("{\"conv.quality\": {\"d\": 0.5}, \"future\": {\"x\": 1}, \"broken");
    }
    {
        SettingsStore s(path);
        s.setValue("outputDirectory", QString("/tmp/out"));
    }
    QFile backup(path + ".corrupt");
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_TRUE(backup.readAll().contains("broken"));

    // Read again and again while still damaged (launches without a change): one copy, and
    // a different damage gets its own.
    const auto backups = [&] { return QDir(dir).entryList({"s.json.corrupt*"}, QDir::Files).size(); };
    for (const QByteArray& damage : {QByteArray("{oops"), QByteArray("{oops"), QByteArray("[1,")}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damage);
        f.close();
        SettingsStore again(path);
    }
    // One copy from the cut-off text above, one for both "{oops" rounds and one for "[1,": 1 + 1 +
    // 1 = 3.
    EXPECT_EQ(backups(), 3);

    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"future\": {\"x\": 1}, \"rec.fps\": {\"i\": \"30\"}}");
    }
    SettingsStore s(path);
    // 60 differs from the stored 30, so the file has to be rewritten; setting 30 again could leave
    // it untouched and prove nothing about "future".
    s.setValue("rec.fps", 60);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("future")) << "an entry written by a newer version survives a save";
}
