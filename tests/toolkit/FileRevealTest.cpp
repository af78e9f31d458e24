#include "TestSupport.h"
#include "Views/toolkit/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
// A stand-in file manager: records ShowItems calls and answers them, or never answers.
class FakeFileManager : public QDBusVirtualObject {
public:
    explicit FakeFileManager(bool answers) : m_answers(answers) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        shown += message.arguments().value(0).toStringList();
        if (m_answers)
            connection.send(message.createReply());
        else
            message.setDelayedReply(true); // the answer never comes
        return true;
    }
    QStringList shown;

private:
    bool m_answers;
};
} // namespace

// "Show in Folder" asks the file manager without waiting for it; when the call fails or
// nobody answers, the folder is opened instead, later, on the main thread.
TEST(FileReveal, ShowItemsNeverBlocksAndFallsBackWhenNobodyAnswers)
{
    TestSupport::PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_FAIL() << "no dbus-daemon";
    const QDBusConnection caller = QDBusConnection::connectToBus(bus.address, "reveal-caller");
    ASSERT_TRUE(caller.isConnected());
    const QStringList uris{"file:///tmp/reveal%20me/clip.mp4"};

    struct Case {
        const char* name;
        int fileManager; // 0 none, 1 answers, 2 never answers
        bool fallback;
    };
    const Case cases[] = {{"no file manager", 0, true}, {"file manager answers", 1, false}, {"file manager hangs", 2, true}};
    // Long enough that a call that waited for the answer would show in the time it took.
    const int timeoutMs = 1000;
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("reveal-fm-%1").arg(n++);
        std::unique_ptr<FakeFileManager> fake;
        QDBusConnection fm = QDBusConnection::connectToBus(bus.address, name);
        if (c.fileManager) {
            fake = std::make_unique<FakeFileManager>(c.fileManager == 1);
            ASSERT_TRUE(fm.registerVirtualObject("/org/freedesktop/FileManager1", fake.get()));
            ASSERT_TRUE(fm.registerService("org.freedesktop.FileManager1"));
        }
        int fallbacks = 0;
        QElapsedTimer clock;
        clock.start();
        FileReveal::showItemsAsync(caller, uris, [&] { ++fallbacks; }, timeoutMs);
        EXPECT_LT(clock.elapsed(), timeoutMs / 2) << c.name;
        EXPECT_EQ(fallbacks, 0) << c.name; // never from inside the call
        if (c.fallback) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return fallbacks == 1; }, 10000)) << c.name;
        } else {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return fake->shown == uris; }, 10000)) << c.name;
            // Past the time-out: no fallback came after the answer either.
            TestSupport::waitUntil([&] { return clock.elapsed() > timeoutMs + 300; }, 10000);
            EXPECT_EQ(fallbacks, 0) << c.name;
        }
        if (c.fileManager) {
            fm.unregisterService("org.freedesktop.FileManager1");
            fm.unregisterObject("/org/freedesktop/FileManager1");
            EXPECT_EQ(fake->shown, uris) << c.name;
        }
        QDBusConnection::disconnectFromBus(name);
    }
    QDBusConnection::disconnectFromBus("reveal-caller");
}
