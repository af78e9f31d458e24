#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Every test program: a QApplication (offscreen unless a display is asked for), a
// scratch settings file, a scratch output folder and the build's Helpers folder.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString scratch = TestSupport::scratchDir();
    qputenv("TARVEL_SETTINGS_FILE", (scratch + "/settings.json").toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch + "/config").toUtf8());
    // Qt reads the Videos folder from user-dirs.dirs, not from the environment.
    QDir().mkpath(scratch + "/config");
    QFile dirs(scratch + "/config/user-dirs.dirs");
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_VIDEOS_DIR=\"" + (scratch + "/Videos").toUtf8() + "\"\n");
    dirs.close();
    const QByteArray bin = qgetenv("TARVEL_TEST_BIN");
    if (!bin.isEmpty() && qEnvironmentVariableIsEmpty("TARVEL_HELPERS_DIR"))
        qputenv("TARVEL_HELPERS_DIR", bin + "/Helpers");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
