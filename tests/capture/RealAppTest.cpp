#include "CaptureDesktop.h"
#include "TestSupport.h"

#include "Engine/capture/RecordingOptions.h"
#include "Engine/capture/ScreenshotCapture.h"
#include "Engine/core/GlobalKeys.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/Tool.h"
#include "Views/shell/Sidebar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The real executable on the test desktop, driven as a user would: keys and the window
// manager's commands through xdotool, what the window manager shows read with Xlib.

namespace {

#define REQUIRE_DESKTOP() ASSERT_TRUE(CaptureDesktop::ready()) << CaptureDesktop::failure().toStdString()

// Launches of build/bin/tarvel with a home and settings of their own. They share the test
// desktop's session (its runtime folder), so a later launch meets the first.
class RealApp {
public:
    explicit RealApp(const QString& name)
        : m_dir(TestSupport::freshDir(name))
        , m_settings(m_dir + "/settings.json")
    { }
    ~RealApp()
    {
        for (const auto& process : m_launches) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
    SettingsStore& settings() { return m_settings; }
    QString folder(const QString& name) const
    {
        QDir().mkpath(m_dir + '/' + name);
        return m_dir + '/' + name;
    }
    QProcess& launch()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVEL_SETTINGS_FILE", m_dir + "/settings.json");
        env.insert("HOME", m_dir);
        env.insert("XDG_CONFIG_HOME", m_dir + "/config");
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(qEnvironmentVariable("TARVEL_TEST_BIN") + "/tarvel", {"--appearance", "light"});
        m_launches.push_back(std::move(process));
        return *m_launches.back();
    }

private:
    QString m_dir;
    SettingsStore m_settings;
    std::vector<std::unique_ptr<QProcess>> m_launches;
};

// What the window manager shows of the app's windows.
class WindowManager {
public:
    WindowManager()
        : m_display(XOpenDisplay(nullptr))
    { }
    ~WindowManager()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    // The managed window of this process (a client of the window manager), or 0.
    ::Window windowOf(qint64 pid)
    {
        return m_display ? find(DefaultRootWindow(m_display), pid, 0) : 0;
    }
    // On screen: mapped and in the normal state, neither minimised nor withdrawn.
    bool shown(::Window window)
    {
        XWindowAttributes attributes;
        return state(window) == NormalState && XGetWindowAttributes(m_display, window, &attributes)
            && attributes.map_state == IsViewable;
    }
    bool minimised(::Window window) { return state(window) == IconicState; }

private:
    // WM_STATE, which the window manager keeps on the windows it manages; -1 without one.
    long state(::Window window) { return cardinal(window, "WM_STATE", XInternAtom(m_display, "WM_STATE", False)); }
    long cardinal(::Window window, const char* name, Atom type)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long value = -1;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, name, False), 0, 1, False, type, &actual, &format,
                               &count, &after, &data)
                == Success
            && data && count == 1 && format == 32)
            value = reinterpret_cast<long*>(data)[0];
        if (data)
            XFree(data);
        return value;
    }
    ::Window find(::Window parent, qint64 pid, int depth)
    {
        ::Window root = 0, up = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        ::Window found = 0;
        if (!XQueryTree(m_display, parent, &root, &up, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            if (state(children[i]) >= 0 && cardinal(children[i], "_NET_WM_PID", XA_CARDINAL) == pid)
                found = children[i];
            else if (depth < 2) // inside the window manager's frames
                found = find(children[i], pid, depth + 1);
        }
        if (children)
            XFree(children);
        return found;
    }

    Display* m_display;
};

// Keys and window manager commands, as xdotool sends them.
void xdotool(const QStringList& arguments)
{
    EXPECT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

// Brings the window to the front with the keyboard's focus, then types the keys.
void type(::Window window, const QStringList& keys)
{
    xdotool({"windowactivate", "--sync", QString::number(window)});
    xdotool(QStringList {"key", "--clearmodifiers", "--delay", "60"} + keys);
}

// The Tab presses that take a new window's keyboard focus to the tool's row: the sidebar's
// rows come first in the window's focus chain, in the order the sidebar lists them.
QStringList tabsTo(Tool tool)
{
    QStringList keys;
    for (const auto& section : Sidebar().listedSections()) {
        for (Tool listed : section.second) {
            keys << "Tab";
            if (listed == tool)
                return keys;
        }
    }
    ADD_FAILURE() << "not in the sidebar";
    return {};
}

::Window waitForWindow(WindowManager& manager, const QProcess& process)
{
    ::Window window = 0;
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        window = manager.windowOf(process.processId());
        return window && manager.shown(window);
    }, 60000)) << "no window";
    return window;
}

QStringList published(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name); // hidden ones are still being written
}

} // namespace

// A whole-screen recording minimises Tarvel where there is no tray to stop it from. Opening
// Tarvel again brings that window back, on the Screen Recorder, whose Stop ends the
// recording; the second launch ends there.
TEST(RealApp, ASecondLaunchBringsBackTheRecordingToStop)
{
    REQUIRE_DESKTOP();
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_FAIL() << "xdotool is not installed";
    RealApp tarvel("secondLaunch");
    const QString out = tarvel.folder("out");
    tarvel.settings().setValue(GlobalKeys::outputDirectory, out);
    tarvel.settings().setValue(RecordingOptions::countdownKey, 0);
    tarvel.settings().setValue(RecordingOptions::systemAudioKey, false);
    tarvel.settings().setValue(RecordingOptions::microphoneKey, false);
    WindowManager manager;
    QProcess& first = tarvel.launch();
    const ::Window window = waitForWindow(manager, first);
    ASSERT_TRUE(window);

    type(window, tabsTo(Tool::recorder) + QStringList {"space", "ctrl+shift+r"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager.minimised(window); }, 30000)) << "not recording";
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(2000); // a recording of a few seconds

    QProcess& second = tarvel.launch();
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second launch runs on beside the first";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager.shown(window); }, 10000)) << "still minimised";

    // The page shown is the Screen Recorder's: its shortcut stops the recording.
    type(window, {"ctrl+shift+r"});
    const double ran = recording.elapsed() / 1000.0;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !published(out).isEmpty(); }, 60000)) << "the recording runs on";
    const double duration = TestSupport::probeDuration(out + '/' + published(out).constFirst());
    EXPECT_GT(duration, 1.0);
    EXPECT_LT(duration, ran + 2.0);
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A full-screen shot with a delay while the user has put Tarvel away to show the desktop, on
// a desktop of nothing but black: the window comes back the moment the shot is taken, and
// nothing is saved.
TEST(RealApp, ABlackFullScreenShotBringsTheWindowBack)
{
    REQUIRE_DESKTOP();
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_FAIL() << "xdotool is not installed";
    RealApp tarvel("blackShot");
    const QString out = tarvel.folder("out");
    tarvel.settings().setValue(GlobalKeys::outputDirectory, out);
    tarvel.settings().setValue(ScreenshotCapture::modeKey, "Full screen");
    tarvel.settings().setValue(ScreenshotCapture::delayKey, 5);
    tarvel.settings().setValue(ScreenshotCapture::toClipboardKey, false);
    tarvel.settings().setValue(ScreenshotCapture::soundKey, false);
    WindowManager manager;
    QProcess& app = tarvel.launch();
    const ::Window window = waitForWindow(manager, app);
    ASSERT_TRUE(window);

    type(window, tabsTo(Tool::screenshot) + QStringList {"space", "ctrl+Return"});
    xdotool({"windowminimize", QString::number(window)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager.minimised(window); }, 4000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager.shown(window); }, 20000)) << "still minimised";
    EXPECT_TRUE(TestSupport::filesIn(out).isEmpty());
    EXPECT_EQ(app.state(), QProcess::Running);
}
