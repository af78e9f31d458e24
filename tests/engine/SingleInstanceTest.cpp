#include "Engine/core/SingleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Role = SingleInstance::Role;

// A later launch's claim, made on a thread of its own as another process would make it,
// while this thread answers from its event loop.
std::future<Role> claimElsewhere(const QString& folder, int ceilingMs)
{
    return std::async(std::launch::async, [folder, ceilingMs] { return SingleInstance().claim(folder, ceilingMs); });
}

bool ready(const std::future<Role>& claim)
{
    return claim.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// What a killed Tarvel leaves: its lock file, and its socket with no one listening.
void leaveBehindAKilledOne(const QString& folder)
{
    TestSupport::writeFile(folder + '/' + SingleInstance::lockName);
    const QByteArray path = QFile::encodeName(folder + '/' + SingleInstance::socketName);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

} // namespace

TEST(SingleInstance, ALaterLaunchHandsOverToTheFirst)
{
    const QString base = TestSupport::freshDir("instance");
    struct Case {
        const char* name;
        QString folder;
        bool leftovers;
    };
    const Case cases[] = {
        {"a session of its own", base + "/plain", false},
        {"a folder path too long for a socket's address", base + '/' + QString(120, 'x'), false},
        {"a killed Tarvel's socket and lock", base + "/killed", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir().mkpath(c.folder));
        if (c.leftovers)
            leaveBehindAKilledOne(c.folder);
        SingleInstance first;
        ASSERT_EQ(first.claim(c.folder), Role::first) << c.name;
        int asked = 0;
        QObject::connect(&first, &SingleInstance::reopenRequested, &first, [&] { ++asked; });
        first.listen();
        for (int launch = 1; launch <= 2; ++launch) {
            std::future<Role> later = claimElsewhere(c.folder, 30000);
            ASSERT_TRUE(TestSupport::waitUntil([&] { return ready(later); }, 30000)) << c.name;
            EXPECT_EQ(later.get(), Role::handedOver) << c.name;
            EXPECT_EQ(asked, launch) << c.name;
        }
    }
}

// A Tarvel that holds the session and doesn't answer (its event loop busy, or quitting): a
// later launch waits for it up to its ceiling, and takes the session once it has gone.
TEST(SingleInstance, ALaunchWaitsForTheFirstAndTakesOverWhenItGoes)
{
    const QString folder = TestSupport::freshDir("instanceWait");
    auto first = std::make_unique<SingleInstance>();
    ASSERT_EQ(first->claim(folder), Role::first);
    EXPECT_EQ(claimElsewhere(folder, 300).get(), Role::unanswered);

    std::future<Role> later = claimElsewhere(folder, 30000);
    first.reset();
    EXPECT_EQ(later.get(), Role::first);
    SingleInstance next;
    EXPECT_EQ(next.claim(folder, 300), Role::first);
}

// The session is its runtime folder; without one, a folder of the user's alone in /tmp.
TEST(SingleInstance, TheSessionIsTheRuntimeFolderElseAPrivateOne)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString own = TestSupport::freshDir("runtime");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own));
    EXPECT_EQ(SingleInstance::sessionFolder(), own);
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = SingleInstance::sessionFolder();
    if (runtime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(fallback, "/tmp/tarvel-runtime-" + QString::number(::getuid()));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
}
