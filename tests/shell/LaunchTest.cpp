#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

// The real executable starts and paints its first window with no ffmpeg anywhere: no
// Helpers and a custom path to a missing file.
TEST(Launch, RealAppPaintsItsWindowWithoutFFmpeg)
{
    const QString app = qEnvironmentVariable("TARVEL_TEST_BIN") + "/tarvel";
    if (!QFileInfo(app).isExecutable())
        GTEST_SKIP() << "build the tarvel target first";
    const QString dir = TestSupport::freshDir("launch");
    {
        SettingsStore store(dir + "/settings.json");
        store.setValue("ffmpegPath", dir + "/missing/ffmpeg");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TARVEL_HELPERS_DIR", TestSupport::freshDir("emptyHelpers"));
    env.insert("TARVEL_SETTINGS_FILE", dir + "/settings.json");
    env.insert("XDG_CONFIG_HOME", dir + "/config");
    env.insert("HOME", dir); // the Videos folder lands here, not in the real home
    env.insert("PATH", dir); // nothing to find on the path either
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(app, {"--benchmark-startup", "--appearance", "dark"});
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().contains("first-paint-in-process-ms"));
}
