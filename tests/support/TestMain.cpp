#include "TestSupport.h"

#ifdef TARVEL_ENGINE_ONLY
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Every test program: a QApplication (a QGuiApplication for the engine's own tests) (offscreen unless a display is asked for), a
// scratch settings file, a scratch output folder and the build's Helpers folder.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString scratch = TestSupport::scratchDir();
    // Temporary files of the code under test land in the scratch folder too, so parallel
    // test programs never see each other's and nothing is left in the system's.
    QDir().mkpath(scratch + "/tmp");
    qputenv("TMPDIR", (scratch + "/tmp").toUtf8());
    qputenv("TARVEL_SETTINGS_FILE", (scratch + "/settings.json").toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (scratch + "/cache").toUtf8());
    // Qt reads the Videos folder from user-dirs.dirs, not from the environment.
    QDir().mkpath(scratch + "/config");
    QFile dirs(scratch + "/config/user-dirs.dirs");
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_VIDEOS_DIR=\"" + (scratch + "/Videos").toUtf8() + "\"\n");
    dirs.close();
    // ctest names the build's bin folder; a test program run by hand finds it all the same.
    if (qEnvironmentVariableIsEmpty("TARVEL_TEST_BIN"))
        qputenv("TARVEL_TEST_BIN", TARVEL_BUILD_BIN_DIR);
    const QByteArray bin = qgetenv("TARVEL_TEST_BIN");
    if (!bin.isEmpty() && qEnvironmentVariableIsEmpty("TARVEL_HELPERS_DIR"))
        qputenv("TARVEL_HELPERS_DIR", bin + "/Helpers");
    if (!bin.isEmpty() && qEnvironmentVariableIsEmpty("TARVEL_MODELS_DIR"))
        qputenv("TARVEL_MODELS_DIR", bin + "/Models");
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
