// Scratch files (command files, join lists, rendered marks) live in one folder per running
// app; a later launch removes the folders of apps that are gone, and only those.
#include "EngineTestUtil.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// Started again as a child with TARVEL_SCRATCH_CHILD naming a report file: makes scratch
// files as a running job does, lists them in the report, and waits to be killed.
const bool scratchChild = [] {
    const QByteArray report = qgetenv("TARVEL_SCRATCH_CHILD");
    if (report.isEmpty())
        return false;
    QStringList made;
    for (const char* ext : {"txt", "png"}) {
        const QString path = AppSettings::temporaryFile(QString::fromLatin1(ext));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("scratch");
        made << path;
    }
    QFile out(QString::fromLocal8Bit(report) + ".part");
    if (out.open(QIODevice::WriteOnly)) {
        out.write(made.join('\n').toUtf8());
        out.close();
        QFile::rename(out.fileName(), QString::fromLocal8Bit(report));
    }
    for (;;)
        ::pause();
    return true;
}();

} // namespace

TEST(ScratchFolder, AKilledAppsScratchFilesGoAtTheNextLaunchARunningAppsStay)
{
    const QString temp = TestSupport::freshDir("temp");
    const QString report = TestSupport::freshDir("report") + "/made.txt";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVEL_SCRATCH_CHILD", report);
    env.insert("TMPDIR", temp);
    child.setProcessEnvironment(env);
    child.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {"--gtest_filter=-*"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(report); }, 60000));
    const QStringList made = QString::fromUtf8(TestSupport::readFile(report)).split('\n');
    ASSERT_EQ(made.size(), 2);
    for (const QString& path : made) {
        EXPECT_TRUE(path.startsWith(temp + "/" + QLatin1String(ScratchFolder::prefix))) << path.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }

    // While that app runs, a launch leaves its folder alone.
    EXPECT_EQ(ScratchFolder::removeAbandoned(temp), 0);
    EXPECT_TRUE(QFileInfo::exists(made[0]));

    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    // Killed: nothing of it went on its own…
    EXPECT_TRUE(QFileInfo::exists(made[0]));
    // …and the next launch removes its folder and what it held.
    EXPECT_EQ(ScratchFolder::removeAbandoned(temp), 1);
    for (const QString& path : made)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST(ScratchFolder, ThisAppsScratchFilesShareOneHeldFolder)
{
    const QString a = AppSettings::temporaryFile("txt");
    const QString b = AppSettings::temporaryFile("png");
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), QFileInfo(b).absolutePath());
    EXPECT_EQ(QFileInfo(a).absolutePath(), ScratchFolder::path());
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith("quorvane-"));
    TestSupport::writeFile(a, "held");
    // Its own launch clean-up (or another app's) leaves a running app's folder.
    ScratchFolder::removeAbandoned();
    EXPECT_TRUE(QFileInfo::exists(a));
}
