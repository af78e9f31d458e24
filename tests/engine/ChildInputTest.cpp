#include "Engine/process/ChildProcess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <thread>

// A child's standard input written from another thread while run() waits on it.
TEST(ChildProcessInput, ReachesTheChildAndFailsQuietlyOnceItIsGone)
{
    auto input = std::make_shared<ChildProcess::Input>();
    EXPECT_FALSE(input->write("too early\n")); // no child yet
    QByteArray out;
    std::thread writer([input] {
        QElapsedTimer t;
        t.start();
        while (!input->attached() && t.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(input->write("q\n"));
    });
    const ChildProcess::Result r = ChildProcess::run(
        "/bin/sh", {"-c", "read line; echo got:$line"}, [&](const char* d, qsizetype n) { out.append(d, n); }, {}, {},
        2000, input);
    writer.join();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(out.trimmed(), "got:q");
    // The child has ended: writing fails instead of raising SIGPIPE.
    EXPECT_FALSE(input->attached());
    EXPECT_FALSE(input->write("late\n"));

    // Without an Input the child still reads /dev/null.
    QByteArray none;
    ChildProcess::run("/bin/sh", {"-c", "cat; echo end"}, [&](const char* d, qsizetype n) { none.append(d, n); }, {});
    EXPECT_EQ(none.trimmed(), "end");
}
