#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/CaptureModule.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/SingleInstance.h"
#include "Engine/preview/LivePlayer.h"
#include "Views/shell/MainWindow.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// A session's runtime folder of its own, private as a real one is.
QString runtimeFolder(const QString& dir)
{
    const QString runtime = dir + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return runtime;
}

// The real app's surroundings for a launch kept inside `dir`: no display, and its own
// settings, configuration, home and session (a Tarvel running elsewhere on the machine
// would take the launch over).
QProcessEnvironment launchEnvironment(const QString& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TARVEL_SETTINGS_FILE", dir + "/settings.json");
    env.insert("XDG_CONFIG_HOME", dir + "/config");
    env.insert("HOME", dir);
    env.insert("XDG_RUNTIME_DIR", runtimeFolder(dir));
    return env;
}
} // namespace

// The real executable starts and paints its first window with no ffmpeg anywhere: no
// Helpers and a custom path to a missing file.
TEST(Launch, RealAppPaintsItsWindowWithoutFFmpeg)
{
    const QString app = qEnvironmentVariable("TARVEL_TEST_BIN") + "/tarvel";
    if (!QFileInfo(app).isExecutable())
        GTEST_FAIL() << "build the tarvel target first";
    const QString dir = TestSupport::freshDir("launch");
    {
        SettingsStore store(dir + "/settings.json");
        store.setValue("ffmpegPath", dir + "/missing/ffmpeg");
    }
    QProcessEnvironment env = launchEnvironment(dir); // the Videos folder lands in it, not in the real home
    env.insert("TARVEL_HELPERS_DIR", TestSupport::freshDir("emptyHelpers"));
    env.insert("PATH", dir); // nothing to find on the path either
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(app, {"--benchmark-startup", "--appearance", "dark"});
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().contains("first-paint-in-process-ms"));
}

// A launch removes the scratch folders of Tarvels that are gone (killed: their lock is
// free) with what they held, and leaves those of running ones.
TEST(Launch, ScratchFilesOfAGoneAppGoAtLaunch)
{
    const QString app = qEnvironmentVariable("TARVEL_TEST_BIN") + "/tarvel";
    if (!QFileInfo(app).isExecutable())
        GTEST_FAIL() << "build the tarvel target first";
    const QString dir = TestSupport::freshDir("launchScratch");
    const QString temp = dir + "/tmp";
    const QString gone = temp + "/tarvel-scratch-Gone01";
    const QString running = temp + "/tarvel-scratch-Runs01";
    for (const QString& folder : {gone, running}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        TestSupport::writeFile(folder + "/.lock");
        TestSupport::writeFile(folder + "/quorvane-0D5E2C1A-7F64-4B0B-9E0A-2C3D4E5F6071.txt", "crop@rf x 12;");
    }
    // This test stands for the running app: it holds that folder's lock.
    const int held = ::open(QFile::encodeName(running + "/.lock").constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    QProcessEnvironment env = launchEnvironment(dir);
    env.insert("TMPDIR", temp);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(app, {"--benchmark-startup"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_EQ(QDir(running).entryList(QDir::Files | QDir::Hidden).size(), 2);
    ::close(held);
}

// One Tarvel per session: of two launches at once one stays and the other hands over to it and
// ends, as does a later one; a launch in another session starts on its own; and what a killed
// Tarvel leaves in its runtime folder doesn't stop the next launch.
TEST(Launch, OneTarvelPerSession)
{
    const QString app = qEnvironmentVariable("TARVEL_TEST_BIN") + "/tarvel";
    if (!QFileInfo(app).isExecutable())
        GTEST_FAIL() << "build the tarvel target first";
    const QString dir = TestSupport::freshDir("launchOnce");
    const QProcessEnvironment env = launchEnvironment(dir);
    QProcess a, b;
    for (QProcess* process : {&a, &b}) {
        process->setProcessEnvironment(env);
        process->start(app, {});
    }
    ASSERT_TRUE(a.waitForStarted() && b.waitForStarted());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; },
                                       60000))
        << "two Tarvels in one session";
    QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
    QProcess& running = &ended == &a ? b : a;
    EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ended.exitCode(), 0) << ended.readAllStandardError().toStdString();
    EXPECT_EQ(running.state(), QProcess::Running);

    const auto launch = [&app](const QProcessEnvironment& environment) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(app, {"--benchmark-startup"});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput().contains("first-paint-in-process-ms");
    };
    EXPECT_FALSE(launch(env)) << "a later launch painted a window of its own";
    EXPECT_TRUE(launch(launchEnvironment(TestSupport::freshDir("launchElsewhere"))));

    ::kill(pid_t(running.processId()), SIGKILL);
    ASSERT_TRUE(running.waitForFinished(30000));
    const QString runtime = env.value("XDG_RUNTIME_DIR");
    EXPECT_TRUE(QFileInfo::exists(runtime + '/' + SingleInstance::socketName));
    EXPECT_TRUE(launch(env)) << "what the killed Tarvel left stopped the launch";
}

namespace {
QByteArray mappedFiles()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}
} // namespace

// The first window comes up without OpenCV, the photo codecs, Qt Multimedia (with the sound
// libraries below it) or the display server's capture libraries: their modules load when a
// tool first needs them, not at launch. (libX11 itself comes with Qt's own GUI library.)
TEST(Launch, TheFirstWindowLoadsNoNativeModules)
{
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    window.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.isVisible(); }));
    QCoreApplication::processEvents();
    const QByteArray mapped = mappedFiles();
    ASSERT_FALSE(mapped.isEmpty());
    for (const char* library : {"libopencv_", "libtarvel-analysis", "libtarvel-photo", "libheif", "libraw", "libexiv2",
                                "libtarvel-media", "libQt6Multimedia", "libQt6Network", "libpulse", "libtarvel-capture",
                                "libpipewire", "libXrandr", "libXcomposite", "libXi.so", "libXfixes"})
        EXPECT_FALSE(mapped.contains(library)) << library;
}

// A preview's live player loads Qt Multimedia, and a capture on X11 the capture libraries.
TEST(Launch, MediaAndCaptureModulesLoadOnFirstUse)
{
    const std::unique_ptr<LivePlayer> player = LivePlayer::standard();
    ASSERT_NE(player, nullptr);
    const std::unique_ptr<CaptureBackend> x11 = CaptureModule::get().x11Backend();
    ASSERT_NE(x11, nullptr);
    EXPECT_EQ(x11->system(), CaptureBackend::System::x11);
    const QByteArray mapped = mappedFiles();
    for (const char* library : {"libtarvel-media", "libQt6Multimedia", "libtarvel-capture", "libpipewire", "libXrandr"})
        EXPECT_TRUE(mapped.contains(library)) << library;
}

// What the real app loads before its first paint, as the dynamic loader reports it: no image
// format plugin (the style's own icons would read them all), no native module, no Qt Multimedia.
TEST(Launch, RealAppLoadsNoImagePluginOrModuleBeforeItsFirstPaint)
{
    const QString app = qEnvironmentVariable("TARVEL_TEST_BIN") + "/tarvel";
    if (!QFileInfo(app).isExecutable())
        GTEST_FAIL() << "build the tarvel target first";
    const QString dir = TestSupport::freshDir("launchLibraries");
    QProcessEnvironment env = launchEnvironment(dir);
    env.insert("LD_DEBUG", "files");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels); // the paint's line among the loader's
    process.start(app, {"--benchmark-startup"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray output = process.readAll();
    const qsizetype paint = output.indexOf("first-paint-epoch-ms");
    ASSERT_GT(paint, 0) << output.right(2000).toStdString();
    const QByteArray before = output.left(paint);
    ASSERT_TRUE(before.contains("libQt6Widgets")) << "the loader said nothing";
    for (const char* library : {"/imageformats/", "libtarvel-analysis", "libtarvel-photo", "libtarvel-media",
                                "libtarvel-capture", "libopencv_", "libQt6Multimedia", "libpulse", "libpipewire"})
        EXPECT_FALSE(before.contains(library)) << library;
}

// Qt's raster engine slices large blends over the global thread pool, which would start a
// thread per core for the first paint; with no session bus there is no QtDBus thread either.
// The first window is painted with the main thread and one pool thread.
TEST(Launch, RealAppPaintsItsFirstWindowWithOneHelperThread)
{
    const QString app = qEnvironmentVariable("TARVEL_TEST_BIN") + "/tarvel";
    if (!QFileInfo(app).isExecutable())
        GTEST_FAIL() << "build the tarvel target first";
    const QString dir = TestSupport::freshDir("launchThreads");
    QProcessEnvironment env = launchEnvironment(dir); // no bus in its runtime folder
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(app, {"--benchmark-startup"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray output = process.readAllStandardOutput();
    const qsizetype at = output.indexOf("first-paint-threads ");
    ASSERT_GE(at, 0) << output.toStdString();
    const int threads = output.mid(at + 20).split('\n').constFirst().trimmed().toInt();
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, 2) << "threads running at the first paint";
}

// The executable and every library of ours look for the libraries they need beside themselves
// and in the system's folders, never in the folder the app was started from: a file there
// with a library's name stopped the app from starting, and a real one would have been loaded.
TEST(Launch, NoLibraryIsLookedForInTheWorkingFolder)
{
    const QString bin = qEnvironmentVariable("TARVEL_TEST_BIN");
    const QString app = bin + "/tarvel";
    if (!QFileInfo(app).isExecutable())
        GTEST_FAIL() << "build the tarvel target first";
    QStringList binaries {app};
    for (const QFileInfo& library : QDir(bin + "/lib").entryInfoList({"*.so"}, QDir::Files))
        binaries << library.filePath();
    ASSERT_GE(binaries.size(), 2);
    for (const QString& binary : binaries) {
        QProcess readelf;
        readelf.start("readelf", {"-d", binary});
        ASSERT_TRUE(readelf.waitForFinished(15000)) << "readelf (binutils) is needed";
        for (const QByteArray& line : readelf.readAllStandardOutput().split('\n')) {
            if (!line.contains("(RUNPATH)") && !line.contains("(RPATH)"))
                continue;
            const QByteArray paths = line.mid(line.indexOf('[') + 1).chopped(1);
            for (const QByteArray& entry : paths.split(':'))
                EXPECT_TRUE(entry.startsWith("$ORIGIN") || entry.startsWith('/'))
                    << binary.toStdString() << ": \"" << paths.toStdString() << "\"";
        }
    }

    const QString dir = TestSupport::freshDir("launchWorkingFolder");
    for (const char* name : {"libQt6Core.so.6", "libQt6Svg.so.6", "libstdc++.so.6"}) {
        QFile fake(dir + "/" + name);
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write("not a library\n");
    }
    QProcessEnvironment env = launchEnvironment(dir);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.start(app, {"--benchmark-startup"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().contains("first-paint-in-process-ms"));
}
