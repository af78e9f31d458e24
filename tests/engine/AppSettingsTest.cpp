/*
 * Checks where output files go and what they are called: the default and chosen folders, numbered
 * names when one is taken, and scratch file names. The naming tests each point the outputDirectory
 * setting at a fresh folder and clear the reserved names before asking for any. Both steps matter,
 * because the setting and the reservations are shared by the whole process. A name counts as taken
 * when something is on disk under it or when it has already been handed out.
 */
#include "EngineTestUtil.h"

#include "Engine/core/AppSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent>
#include <gtest/gtest.h>

using EngineTest::ScopedSetting;

TEST(AppSettings, DefaultFolderIsTarvelInTheVideosFolderAndIsCreated)
{
    SettingsStore::shared().remove("outputDirectory");
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + "/Tarvel";
    // Removed first, so that finding the folder afterwards shows that outputDirectory() created
    // it.
    QDir(expected).removeRecursively();
    EXPECT_EQ(AppSettings::outputDirectory(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());

    // Two levels are missing here, so the parent folder has to be created as well.
    const QString custom = TestSupport::freshDir("out") + "/deeper/still";
    ScopedSetting setting("outputDirectory", custom);
    EXPECT_EQ(AppSettings::outputDirectory(), custom);
    EXPECT_TRUE(QFileInfo(custom).isDir());
}

TEST(AppSettings, OutputNamesTable)
{
    const QString folder = TestSupport::freshDir("names");
    ScopedSetting setting("outputDirectory", folder);
    AppSettings::resetReservedForTesting();
    // Leaves an empty file behind; the temporary QFile closes at the end of the statement.
    QFile(folder + "/clip.mp4").open(QIODevice::WriteOnly);

    struct Case {
        QString source, suffix, ext, name;
    };
    // The order matters, as each answer reserves its name. The first three rows ask for the same
    // thing and get the plain name, (1) and (2), although no file is written in between. Only the
    // last extension is dropped, and a leading dot doesn't start one.
    const QList<Case> cases = {
        {"/src/clip.mov", "trimmed", "mp4", "clip-trimmed.mp4"},
        {"/src/clip.mov", "trimmed", "mp4", "clip-trimmed (1).mp4"},
        {"/src/clip.mov", "trimmed", "mp4", "clip-trimmed (2).mp4"},
        {"/src/clip.mov", "", "mp4", "clip (1).mp4"}, // clip.mp4 exists
        {"/src/holiday.2024.mov", "", "mp4", "holiday.2024.mp4"},
        {"/src/.profile", "", "txt", ".profile.txt"},
        {"/src/no extension", "audio", "m4a", "no extension-audio.m4a"},
        {"/src/caf\u00e9 'x' 100%.mov", "", "mkv", "caf\u00e9 'x' 100%.mkv"},
        {"/src/-dash.mov", "", "mp4", "-dash.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppSettings::outputURL(c.source, c.suffix, c.ext), folder + "/" + c.name) << c.name.toStdString();
}

TEST(AppSettings, TheSourceItselfIsNeverTheOutput)
{
    const QString folder = TestSupport::freshDir("self");
    ScopedSetting setting("outputDirectory", folder);
    AppSettings::resetReservedForTesting();
    // A second path to the folder through a link: the canonical comparison still sees it.
    const QString link = TestSupport::freshDir("link") + "/to-out";
    QFile::link(folder, link);
    for (const QString& source : {folder + "/song.wav", link + "/song.wav", folder + "/./sub/../song.wav"}) {
        QFile(folder + "/song.wav").open(QIODevice::WriteOnly);
        const QString out = AppSettings::outputURL(source, "", "wav");
        EXPECT_NE(QFileInfo(out).canonicalFilePath(), QFileInfo(folder + "/song.wav").canonicalFilePath());
        // Only the start is compared, because the number grows: each pass reserves another name
        // that the next one can't have.
        EXPECT_TRUE(out.startsWith(folder + "/song ("));
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // A dangling link at a candidate counts as taken: writing there would follow it.
    QFile::link(folder + "/nowhere", folder + "/ghost.mp4");
    // QFileInfo::exists() follows links and says false for a dangling one, so that test alone
    // would hand out ghost.mp4.
    EXPECT_EQ(AppSettings::outputURL("/x/ghost.mov", "", "mp4"), folder + "/ghost (1).mp4");
}

TEST(AppSettings, ConcurrentCallersNeverShareAName)
{
    const QString folder = TestSupport::freshDir("race");
    ScopedSetting setting("outputDirectory", folder);
    AppSettings::resetReservedForTesting();
    // Only the length counts: 64 calls spread over the thread pool, with the values ignored. The
    // set drops duplicates, so it holds 64 names only if no two calls got the same one.
    QList<int> work(64);
    const QStringList names = QtConcurrent::blockingMapped<QStringList>(
        work, [](int) { return AppSettings::outputURL("/src/clip.mov", "compressed", "mp4"); });
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 64);
}

TEST(AppSettings, TemporaryFilesAreFreshNamesInTheAppsScratchFolder)
{
    const QString a = AppSettings::temporaryFile("txt");
    const QString b = AppSettings::temporaryFile("txt");
    EXPECT_NE(a, b);
    // A UUID in upper case without braces, between a fixed prefix and the extension asked for.
    const QRegularExpression pattern("^quorvane-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$");
    EXPECT_TRUE(pattern.match(QFileInfo(a).fileName()).hasMatch()) << a.toStdString();
    // In this app's own folder inside the temporary folder, which a later launch can remove.
    EXPECT_EQ(QFileInfo(QFileInfo(a).absolutePath()).absolutePath(), QDir::tempPath());
    EXPECT_TRUE(QFileInfo(a).absolutePath().startsWith(QDir::tempPath() + "/tarvel-scratch-")) << a.toStdString();
    // Only a name is handed out; creating the file is up to the caller. So the two names above
    // differ without either file being on disk.
    EXPECT_FALSE(QFileInfo::exists(a));
}
