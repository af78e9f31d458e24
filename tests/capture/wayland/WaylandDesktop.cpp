// The Wayland test desktop, all private to one test program and all in one temporary folder
// (removed at the end; TARVEL_WAYLAND_KEEP=1 keeps it and its logs). Every child gets a
// parent-death signal, so nothing outlives the program even when it crashes.
//
//  - dbus-daemon: our own session bus, with no service folders (nothing is activated behind
//    our back; the document portal would mount FUSE into the folder). DBUS_SESSION_BUS_ADDRESS
//    points our QApplication at it. The daemons get an unusable system bus address.
//  - sway, headless (pixman renderer, no input devices, one output HEADLESS-1 at 1280x720):
//    the compositor. sway refuses to run as root, so under root it runs as "nobody" in its own
//    runtime folder; its socket is linked into ours, so WAYLAND_DISPLAY is a plain name.
//  - PulseAudio: the sound, exactly as on the X11 desktop (null sink, 880 Hz sine source).
//  - pipewire + wireplumber (no ALSA, camera or Bluetooth monitors): the screen-cast streams.
//  - xdg-permission-store: where the portal keeps screenshot grants and restore tokens.
//  - an Access stand-in (this program re-executed): the frontend only offers Screenshot when
//    some backend implements Access; it answers "allow" and counts the questions.
//  - xdg-desktop-portal-wlr: the backend. Its screen chooser is a stand-in user that picks
//    the first output or says no (refusePicks), its area picker a stand-in for slurp
//    (answerAreaPicks). It reaches sway through a relay (this program
//    re-executed, see Relay) that lets it cast without a GPU. Its screenshots land in
//    /tmp/out.png whatever TMPDIR says (see ScreenshotLock).
//  - xdg-desktop-portal: the frontend, reading the two .portal files from our own folder.
//  - openWindow: this program re-executed on Qt's wayland platform, full screen.
#include "WaylandDesktop.h"

#include "ClockStrip.h"
#include "DesktopProcesses.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPalette>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <list>
#include <map>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace {

using namespace DesktopProcesses;

const QSize kOutputSize(1280, 720);
const char* const kAccessName = "org.freedesktop.impl.portal.desktop.tarvel";

QString g_failure = QStringLiteral("not started");
QString g_dir;
QString g_run;
QString g_pulse;
std::vector<pid_t> g_children;
// Environment only the daemons get (their state stays in our folder).
QStringList g_daemonEnv;

// Starts a daemon we end at the end; false when it isn't installed.
bool daemon(const QStringList& command, const QString& log, const QStringList& env = {}, const User* user = nullptr)
{
    const pid_t pid = spawn(command, g_dir + '/' + log, g_daemonEnv + env, user);
    if (pid < 0)
        return false;
    g_children.push_back(pid);
    return true;
}

bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// A path inside a D-Bus address: every byte outside the safe set as %xx.
QByteArray busAddressPath(const QString& path)
{
    QByteArray out;
    for (const char c : QFile::encodeName(path)) {
        if (std::isalnum(uchar(c)) || QByteArray("-_/.\\*").contains(c))
            out += c;
        else
            out += '%' + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    }
    return out;
}

bool hasBusName(const QString& name)
{
    return runQuiet({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.GetNameOwner", "string:" + name})
        == 0;
}

QString socketIn(const QString& dir, const QString& prefix)
{
    for (const QString& name : QDir(dir).entryList(QDir::System | QDir::Files))
        if (name.startsWith(prefix) && !name.endsWith(QLatin1String(".lock")))
            return name;
    return {};
}

bool fail(const QString& why)
{
    g_failure = why;
    return false;
}

bool start()
{
    // The pieces that aren't daemons: a missing one is a reason to skip, not a failure later.
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so"))
        return fail(QStringLiteral("qt6-wayland is not installed"));
    for (const char* tool : {"grim", "dbus-send", "pactl", "pw-dump"})
        if (runQuiet({QString::fromLatin1(tool), "--help"}) < 0)
            return fail(QStringLiteral("%1 is not installed").arg(QLatin1String(tool)));

    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray pattern = base + "/tarvel-wl-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return fail(QStringLiteral("no temporary folder"));
    g_dir = QString::fromLocal8Bit(pattern);
    g_run = g_dir + "/run";
    const QString home = g_dir + "/home";
    for (const QString& d : {g_run, home, home + "/.config", home + "/.local/share", home + "/.cache"}) {
        QDir().mkpath(d);
        ::chmod(QFile::encodeName(d).constData(), 0700);
    }
    g_daemonEnv = {"HOME=" + home,
                   "XDG_CONFIG_HOME=" + home + "/.config",
                   "XDG_DATA_HOME=" + home + "/.local/share",
                   "XDG_CACHE_HOME=" + home + "/.cache",
                   "XDG_STATE_HOME=" + home + "/.local/state",
                   "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + busAddressPath(g_dir + "/no-system-bus")};
    qputenv("XDG_RUNTIME_DIR", g_run.toLocal8Bit());
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");

    // The session bus.
    const QByteArray busPath = busAddressPath(g_run + "/bus");
    writeText(g_dir + "/bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                  + QString::fromLocal8Bit(busPath).toHtmlEscaped().toLocal8Bit()
                  + "</listen>\n  <auth>EXTERNAL</auth>\n"
                    "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                    "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    if (!daemon({"dbus-daemon", "--config-file=" + g_dir + "/bus.conf", "--nofork", "--nopidfile"}, "dbus.log"))
        return fail(QStringLiteral("dbus-daemon is not installed"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + busPath);
    if (!waitFor([] { return hasBusName("org.freedesktop.DBus"); }, 20000, g_children.back()))
        return fail(QStringLiteral("the session bus didn't start"));

    // The compositor. sway won't run as root: then it runs as nobody in a folder of its own.
    const QString swayDir = g_dir + "/sway";
    QDir().mkpath(swayDir);
    ::chmod(QFile::encodeName(swayDir).constData(), 0700);
    User nobody {};
    const bool root = ::geteuid() == 0;
    if (root) {
        const passwd* pw = ::getpwnam("nobody");
        if (!pw)
            return fail(QStringLiteral("no unprivileged user to run sway"));
        nobody = {pw->pw_uid, pw->pw_gid};
        ::chmod(QFile::encodeName(g_dir).constData(), 0711);
        if (::chown(QFile::encodeName(swayDir).constData(), nobody.uid, nobody.gid) != 0)
            return fail(QStringLiteral("can't hand sway its folder"));
    }
    writeText(swayDir + "/config",
              "output " + WaylandDesktop::outputName.toLatin1() + " mode " + QByteArray::number(kOutputSize.width())
                  + 'x' + QByteArray::number(kOutputSize.height()) + " position 0 0\n"
                  + "swaybg_command -\nxwayland disable\ndefault_border none\ndefault_floating_border none\n"
                    "focus_follows_mouse no\n");
    if (!daemon({"sway", "-c", swayDir + "/config"}, "sway.log",
                {"XDG_RUNTIME_DIR=" + swayDir, "HOME=" + swayDir, "XDG_CONFIG_HOME=" + swayDir, "WLR_BACKENDS=headless",
                 "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_HEADLESS_OUTPUTS=1"},
                root ? &nobody : nullptr))
        return fail(QStringLiteral("sway is not installed"));
    const pid_t sway = g_children.back();
    if (!waitFor([&] { return !socketIn(swayDir, "wayland-").isEmpty() && !socketIn(swayDir, "sway-ipc.").isEmpty(); },
                 30000, sway))
        return fail(QStringLiteral("sway didn't start"));
    const QString display = socketIn(swayDir, "wayland-");
    QFile::link(swayDir + '/' + display, g_run + '/' + display);
    qputenv("WAYLAND_DISPLAY", display.toLocal8Bit());
    qputenv("SWAYSOCK", (swayDir + '/' + socketIn(swayDir, "sway-ipc.")).toLocal8Bit());
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("XDG_CURRENT_DESKTOP", "sway");
    if (!waitFor([] { return WaylandDesktop::grabOutput().size() == kOutputSize; }, 30000, sway))
        return fail(QStringLiteral("grim can't see sway's output"));

    // Sound, as on the X11 desktop.
    const pid_t pulse = startPulseAudio(g_dir + "/pulse", WaylandDesktop::sinkName, g_dir + "/pulseaudio.log",
                                        g_daemonEnv, &g_failure);
    if (pulse < 0)
        return false;
    g_children.push_back(pulse);
    g_pulse = qEnvironmentVariable("PULSE_SERVER");

    // PipeWire for the screen-cast streams; WirePlumber links them, touching no devices.
    writeText(home + "/.config/wireplumber/main.lua.d/60-tarvel.lua",
              "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
    writeText(home + "/.config/wireplumber/bluetooth.lua.d/60-tarvel.lua", "bluez_monitor.enabled = false\n");
    if (!daemon({"pipewire"}, "pipewire.log"))
        return fail(QStringLiteral("pipewire is not installed"));
    if (!waitFor([] { return QFileInfo::exists(g_run + "/pipewire-0"); }, 20000, g_children.back()))
        return fail(QStringLiteral("pipewire didn't start"));
    if (!daemon({"wireplumber"}, "wireplumber.log"))
        return fail(QStringLiteral("wireplumber is not installed"));

    // The portals.
    if (!daemon({"/usr/libexec/xdg-permission-store", "--replace"}, "permission-store.log"))
        return fail(QStringLiteral("xdg-permission-store is not installed"));
    if (!waitFor([] { return hasBusName("org.freedesktop.impl.portal.PermissionStore"); }, 20000, g_children.back()))
        return fail(QStringLiteral("xdg-permission-store didn't start"));

    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0 || !daemon({QString::fromLocal8Bit(self, int(n))}, "access.log",
                          {"TARVEL_WAYLAND_ACCESS=" + g_dir + "/access-dialogs", "QT_QPA_PLATFORM=offscreen"}))
        return fail(QStringLiteral("can't start the Access stand-in"));
    if (!waitFor([] { return hasBusName(kAccessName); }, 20000, g_children.back()))
        return fail(QStringLiteral("the Access stand-in didn't start"));

    const QString relaySocket = g_run + "/wayland-xdpw";
    if (!daemon({QString::fromLocal8Bit(self, int(n))}, "relay.log",
                {"TARVEL_WAYLAND_RELAY=" + relaySocket, "TARVEL_WAYLAND_UPSTREAM=" + swayDir + '/' + display}))
        return fail(QStringLiteral("can't start the wayland relay"));
    if (!waitFor([&] { return QFileInfo::exists(relaySocket); }, 20000, g_children.back()))
        return fail(QStringLiteral("the wayland relay didn't start"));
    // The screen chooser: a stand-in user who picks the first output, or says no while the
    // test wants a refusal (see refusePicks).
    const QByteArray dir = QFile::encodeName(g_dir);
    QDir().mkpath(g_dir + "/bin");
    writeText(g_dir + "/bin/chooser",
              "#!/bin/sh\nif [ -e '" + dir + "/refuse' ]; then exit 1; fi\nhead -n 1\n");
    ::chmod(QFile::encodeName(g_dir + "/bin/chooser").constData(), 0755);
    writeText(home + "/.config/xdg-desktop-portal-wlr/config",
              "[screencast]\nchooser_type=dmenu\nchooser_cmd=" + dir + "/bin/chooser\n");
    // xdpw's interactive screenshot asks slurp for a rectangle; a stand-in answers what the
    // test chose (see answerAreaPicks), or backs out like Escape.
    writeText(g_dir + "/bin/slurp",
              "#!/bin/sh\nif [ -s '" + QFile::encodeName(g_dir) + "/slurp-answer' ]; then cat '" + QFile::encodeName(g_dir)
                  + "/slurp-answer'; else echo 'selection cancelled' >&2; exit 1; fi\n");
    ::chmod(QFile::encodeName(g_dir + "/bin/slurp").constData(), 0755);
    if (!daemon({"/usr/libexec/xdg-desktop-portal-wlr", "--replace", "--loglevel=INFO", "--config=" + home
                 + "/.config/xdg-desktop-portal-wlr/config"},
                "xdpw.log", {"WAYLAND_DISPLAY=wayland-xdpw", "PATH=" + g_dir + "/bin:" + qEnvironmentVariable("PATH")}))
        return fail(QStringLiteral("xdg-desktop-portal-wlr is not installed"));
    if (!waitFor([] { return hasBusName("org.freedesktop.impl.portal.desktop.wlr"); }, 20000, g_children.back()))
        return fail(QStringLiteral("xdg-desktop-portal-wlr didn't start"));

    const QString portals = g_dir + "/portals";
    QDir().mkpath(portals);
    QFile::copy("/usr/share/xdg-desktop-portal/portals/wlr.portal", portals + "/wlr.portal");
    writeText(portals + "/tarvel.portal", "[portal]\nDBusName=" + QByteArray(kAccessName)
                                              + "\nInterfaces=org.freedesktop.impl.portal.Access;\nUseIn=sway;\n");
    if (!daemon({"/usr/libexec/xdg-desktop-portal", "--replace", "--verbose"}, "portal.log",
                {"XDG_DESKTOP_PORTAL_DIR=" + portals}))
        return fail(QStringLiteral("xdg-desktop-portal is not installed"));
    const auto answers = [] {
        return runQuiet({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
                         "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties.Get",
                         "string:org.freedesktop.portal.ScreenCast", "string:version"})
            == 0;
    };
    if (!waitFor(answers, 30000, g_children.back()))
        return fail(QStringLiteral("xdg-desktop-portal didn't start"));

    g_failure.clear();
    return true;
}

void stop()
{
    for (auto it = g_children.rbegin(); it != g_children.rend(); ++it)
        end(*it);
    g_children.clear();
    if (g_dir.isEmpty())
        return;
    if (qEnvironmentVariableIsSet("TARVEL_WAYLAND_KEEP"))
        fprintf(stderr, "wayland desktop kept in %s\n", qPrintable(g_dir));
    else
        QDir(g_dir).removeRecursively();
}

// A relay between xdg-desktop-portal-wlr and sway. xdpw 0.7 starts no screen cast unless
// wlr-screencopy names a DMA-BUF format for the frame, which sway never does on its pixman
// renderer (no GPU here). The relay adds that line to each frame's description (the output's
// own size, XRGB8888); xdpw has no GPU to allocate such buffers either, so it streams from
// shared memory as before. Every other byte and fd passes unchanged.
class Relay {
public:
    struct Frame {
        quint32 width = 0;
        quint32 height = 0;
        bool dmabuf = false;
    };
    // One client connection: both directions, and the objects the rewrite follows.
    struct Pair {
        struct Direction {
            int from = -1;
            int to = -1;
            QByteArray pending;
            std::vector<int> fds;
        };
        Direction up; // client to compositor
        Direction down; // compositor to client
        std::set<quint32> registries;
        quint32 screencopy = 0;
        std::map<quint32, Frame> frames;
    };

    static quint32 word(const QByteArray& b, int at)
    {
        quint32 v;
        std::memcpy(&v, b.constData() + at, 4);
        return v;
    }
    static void putWord(QByteArray& b, quint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); }

    // Reads what has arrived; forwards every whole message (with the fds received so far).
    static bool pass(Pair& pair, bool toClient)
    {
        Pair::Direction& d = toClient ? pair.down : pair.up;
        char data[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 28)];
        iovec io {data, sizeof data};
        msghdr msg {};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(d.from, &msg, MSG_CMSG_CLOEXEC);
        if (n <= 0)
            return n < 0 && errno == EINTR;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                    int fd;
                    std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                    d.fds.push_back(fd);
                }
        d.pending.append(data, int(n));

        QByteArray out;
        int at = 0;
        while (d.pending.size() - at >= 8) {
            const quint32 object = word(d.pending, at);
            const int size = int(word(d.pending, at + 4) >> 16);
            const quint32 opcode = word(d.pending, at + 4) & 0xffff;
            if (size < 8 || d.pending.size() - at < size)
                break;
            const auto arg = [&](int i) { return size >= 12 + 4 * i ? word(d.pending, at + 8 + 4 * i) : 0u; };
            if (!toClient) {
                if (object == 1 && opcode == 1) // wl_display.get_registry
                    pair.registries.insert(arg(0));
                if (pair.registries.count(object) && opcode == 0 && size >= 16) { // wl_registry.bind
                    const quint32 length = arg(1);
                    const int rest = 16 + int((length + 3) & ~3u);
                    if (length == sizeof kScreencopy && rest + 8 == size
                        && std::memcmp(d.pending.constData() + at + 16, kScreencopy, sizeof kScreencopy) == 0)
                        pair.screencopy = word(d.pending, at + rest + 4);
                }
                if (pair.screencopy && object == pair.screencopy && (opcode == 0 || opcode == 1)) // capture_output*
                    pair.frames[arg(0)] = {};
            } else if (object == 1 && opcode == 1) { // wl_display.delete_id
                pair.registries.erase(arg(0));
                pair.frames.erase(arg(0));
                if (arg(0) == pair.screencopy)
                    pair.screencopy = 0;
            } else if (auto frame = pair.frames.find(object); frame != pair.frames.end()) {
                if (opcode == 0) { // buffer: format, width, height, stride
                    frame->second.width = arg(1);
                    frame->second.height = arg(2);
                } else if (opcode == 5) { // linux_dmabuf
                    frame->second.dmabuf = true;
                } else if (opcode == 6 && !frame->second.dmabuf && frame->second.width > 0) { // buffer_done
                    putWord(out, object);
                    putWord(out, (20u << 16) | 5u);
                    putWord(out, 0x34325258); // DRM_FORMAT_XRGB8888
                    putWord(out, frame->second.width);
                    putWord(out, frame->second.height);
                }
            }
            out.append(d.pending.constData() + at, size);
            at += size;
        }
        d.pending.remove(0, at);
        return out.isEmpty() || send(d, out);
    }

    static bool send(Pair::Direction& d, const QByteArray& bytes)
    {
        int sent = 0;
        while (sent < bytes.size()) {
            iovec io {const_cast<char*>(bytes.constData()) + sent, size_t(bytes.size() - sent)};
            msghdr m {};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 28)];
            const bool withFds = !d.fds.empty() && d.fds.size() <= 28;
            if (withFds) {
                m.msg_control = control;
                m.msg_controllen = CMSG_SPACE(sizeof(int) * d.fds.size());
                cmsghdr* c = CMSG_FIRSTHDR(&m);
                c->cmsg_level = SOL_SOCKET;
                c->cmsg_type = SCM_RIGHTS;
                c->cmsg_len = CMSG_LEN(sizeof(int) * d.fds.size());
                std::memcpy(CMSG_DATA(c), d.fds.data(), sizeof(int) * d.fds.size());
            }
            const ssize_t w = ::sendmsg(d.to, &m, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            if (withFds) {
                for (int fd : d.fds)
                    ::close(fd);
                d.fds.clear();
            }
            sent += int(w);
        }
        return true;
    }

private:
    static constexpr char kScreencopy[] = "zwlr_screencopy_manager_v1";
};

int connectTo(const QByteArray& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Listens on `listenPath` (made under a temporary name, so it appears ready) and relays each
// client to `upstream`.
int runRelay(const QByteArray& listenPath, const QByteArray& upstream)
{
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray temporary = listenPath + ".new";
    std::strncpy(addr.sun_path, temporary.constData(), sizeof(addr.sun_path) - 1);
    ::unlink(temporary.constData());
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 16) != 0
        || ::rename(temporary.constData(), listenPath.constData()) != 0)
        return 1;
    std::list<Relay::Pair> pairs;
    for (;;) {
        std::vector<pollfd> fds {{server, POLLIN, 0}};
        for (const Relay::Pair& p : pairs) {
            fds.push_back({p.up.from, POLLIN, 0});
            fds.push_back({p.down.from, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        size_t i = 1;
        for (auto it = pairs.begin(); it != pairs.end(); i += 2) {
            bool ok = true;
            if (fds[i].revents)
                ok = Relay::pass(*it, false);
            if (ok && fds[i + 1].revents)
                ok = Relay::pass(*it, true);
            if (ok) {
                ++it;
                continue;
            }
            ::close(it->up.from);
            ::close(it->down.from);
            it = pairs.erase(it);
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            const int compositor = client >= 0 ? connectTo(upstream) : -1;
            if (compositor >= 0) {
                Relay::Pair& p = pairs.emplace_back();
                p.up.from = p.down.to = client;
                p.up.to = p.down.from = compositor;
            } else if (client >= 0) {
                ::close(client);
            }
        }
    }
}

// A helper process of this same program: one plain full-screen window on the wayland platform.
int runWindowHelper(const QByteArray& spec)
{
    int argc = 1;
    char name[] = "tarvel-window-helper";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const QList<QByteArray> parts = spec.split(';');
    ClockStrip::Widget window(QColor(QString::fromLatin1(parts.value(0))), parts.value(1) == "clock");
    window.showFullScreen();
    return app.exec();
}

// Stands in for the desktop's Access dialog: always "allow", and one line per question.
class AccessStandIn : public QDBusVirtualObject {
public:
    explicit AccessStandIn(QString log)
        : m_log(std::move(log))
    {
    }
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.impl.portal.Access\"><method name=\"AccessDialog\">"
                              "<arg type=\"o\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/>"
                              "<arg type=\"a{sv}\" direction=\"out\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.impl.portal.Access")
            || message.member() != QLatin1String("AccessDialog"))
            return false;
        QFile log(m_log);
        if (log.open(QIODevice::Append)) {
            const QList<QVariant> args = message.arguments();
            log.write((args.value(3).toString() + '\n').toUtf8());
        }
        connection.send(message.createReply(QList<QVariant> {QVariant::fromValue(0u), QVariantMap()}));
        return true;
    }

private:
    QString m_log;
};

int runAccessStandIn(const QString& log)
{
    int argc = 1;
    char name[] = "tarvel-access-stand-in";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    AccessStandIn access(log);
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &access)
        || !bus.registerService(QString::fromLatin1(kAccessName)))
        return 1;
    return app.exec();
}

struct Starter {
    Starter()
    {
        if (const QByteArray colour = qgetenv("TARVEL_WAYLAND_WINDOW"); !colour.isEmpty())
            std::_Exit(runWindowHelper(colour));
        if (const QByteArray relay = qgetenv("TARVEL_WAYLAND_RELAY"); !relay.isEmpty())
            std::_Exit(runRelay(relay, qgetenv("TARVEL_WAYLAND_UPSTREAM")));
        if (const QByteArray log = qgetenv("TARVEL_WAYLAND_ACCESS"); !log.isEmpty())
            std::_Exit(runAccessStandIn(QFile::decodeName(log)));
        if (!listingTests())
            start();
    }
    ~Starter() { stop(); }
} g_starter;

} // namespace

namespace WaylandDesktop {

bool ready()
{
    return g_failure.isEmpty();
}

QString failure()
{
    return g_failure;
}

QString pulseServer()
{
    return g_pulse;
}

QSize outputSize()
{
    return kOutputSize;
}

QString runtimeDir()
{
    return g_run;
}

int accessDialogs()
{
    QFile log(g_dir + "/access-dialogs");
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
}

QImage grabOutput()
{
    static int count = 0;
    const QString path = g_dir + QStringLiteral("/grab-%1.ppm").arg(++count);
    QImage image;
    if (runQuiet({"grim", "-t", "ppm", "-o", outputName, path}) == 0)
        image.load(path, "PPM");
    QFile::remove(path);
    return image;
}

ScreenshotLock::ScreenshotLock()
    : m_fd(::open("/tmp/tarvel-portal-screenshot.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666))
{
    if (m_fd >= 0)
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
}

ScreenshotLock::~ScreenshotLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Window::~Window()
{
    end(pid_t(pid));
}

std::unique_ptr<Window> openWindow(const QColor& colour, bool clock)
{
    auto window = std::make_unique<Window>();
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return window;
    window->pid = spawn({QString::fromLocal8Bit(path, int(n))}, g_dir + "/window.log",
                        {"TARVEL_WAYLAND_WINDOW=" + colour.name() + (clock ? ";clock" : ""), "QT_QPA_PLATFORM=wayland",
                         "QT_WAYLAND_DISABLE_WINDOWDECORATION=1"});
    if (window->pid <= 0)
        return window;
    // On screen once grim sees its colour in the middle of the output.
    window->shown = TestSupport::waitUntil([&] {
        const QImage shot = grabOutput();
        if (shot.isNull())
            return false;
        const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        return std::abs(centre.red() - colour.red()) <= 2 && std::abs(centre.green() - colour.green()) <= 2
            && std::abs(centre.blue() - colour.blue()) <= 2;
    }, 30000);
    return window;
}

void refusePicks(bool refuse)
{
    if (refuse)
        writeText(g_dir + "/refuse", "1");
    else
        QFile::remove(g_dir + "/refuse");
}

void answerAreaPicks(const QString& geometry)
{
    writeText(g_dir + "/slurp-answer", geometry.toLatin1());
}

} // namespace WaylandDesktop
