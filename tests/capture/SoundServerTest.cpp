#include "CaptureDesktop.h"
#include "DesktopProcesses.h"
#include "TestSupport.h"

#include "Engine/capture/SoundServer.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The variables that tell a sound server's clients where to look, put back as they were
// when this goes.
class SoundEnvironment {
public:
    SoundEnvironment()
    {
        for (const char* name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR", "HOME"})
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    ~SoundEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    SoundEnvironment(const SoundEnvironment&) = delete;
    SoundEnvironment& operator=(const SoundEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

} // namespace

// A server counts as running wherever its own clients find it: named by PULSE_SERVER, or,
// in a session without XDG_RUNTIME_DIR, through the runtime folder that PulseAudio links from
// the home folder. With none running there, none counts.
TEST(SoundServer, AnswersWhereverItsClientsFindIt)
{
    ASSERT_TRUE(CaptureDesktop::ready()) << CaptureDesktop::failure().toStdString();
    const SoundEnvironment restore;
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("PULSE_RUNTIME_PATH");
    qputenv("HOME", TestSupport::freshDir("soundHome").toLocal8Bit());
    qputenv("PULSE_SERVER", CaptureDesktop::pulseServer().toLocal8Bit());
    EXPECT_TRUE(SoundServer::answers());

    qunsetenv("PULSE_SERVER");
    EXPECT_FALSE(SoundServer::answers());
    // A server started in this same environment: its socket's folder is found from the home folder.
    const pid_t pulse = DesktopProcesses::spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                                 "--disable-shm=yes", "--use-pid-file=no", "--system=false", "-L",
                                                 "module-native-protocol-unix auth-anonymous=1", "-L", "module-null-sink"},
                                                TestSupport::freshDir("soundLog") + "/pulseaudio.log");
    ASSERT_GT(pulse, 0) << "pulseaudio is not installed";
    const bool started = TestSupport::waitUntil([] { return DesktopProcesses::runQuiet({"pactl", "info"}) == 0; }, 20000);
    const bool answered = started && SoundServer::answers();
    DesktopProcesses::end(pulse);
    ASSERT_TRUE(started) << "pulseaudio didn't start";
    EXPECT_TRUE(answered);
    EXPECT_FALSE(SoundServer::answers());
}
