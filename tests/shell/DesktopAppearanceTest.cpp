// The desktop's light or dark choice, as the desktop portal gives it, on a private session
// bus with a stand-in portal: read before the first window opens and followed live.
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"
#include "Views/shell/DesktopAppearance.h"
#include "Views/shell/MainWindow.h"
#include "Views/shell/Sidebar.h"
#include "Views/shell/TarvelApp.h"
#include "Views/theme/Studio.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// The portal's Settings interface as far as the appearance goes: Read answers the colour
// scheme wrapped in two variants (as xdg-desktop-portal does), other settings are not
// found, and change() announces a new value with SettingChanged.
class StandInPortal : public QDBusVirtualObject {
public:
    StandInPortal(const QString& address, uint scheme)
        : m_name(QStringLiteral("stand-in-portal")), m_scheme(scheme)
    {
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_name));
        registered = m_bus->registerVirtualObject(DesktopAppearance::path, this)
            && m_bus->registerService(DesktopAppearance::service);
    }
    ~StandInPortal() override
    {
        m_bus->unregisterService(DesktopAppearance::service);
        m_bus->unregisterObject(DesktopAppearance::path);
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_name);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != DesktopAppearance::interface || message.member() != QLatin1String("Read"))
            return false;
        ++reads;
        const QVariantList args = message.arguments();
        if (args.value(0).toString() != DesktopAppearance::settingsNamespace
            || args.value(1).toString() != DesktopAppearance::key) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("Requested setting not found")));
            return true;
        }
        const QVariant inner = QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(m_scheme.load()))));
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
        return true;
    }
    void change(uint scheme)
    {
        m_scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(DesktopAppearance::path, DesktopAppearance::interface,
                                                         QStringLiteral("SettingChanged"));
        signal << DesktopAppearance::settingsNamespace << DesktopAppearance::key
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        m_bus->send(signal);
    }

    bool registered = false;
    std::atomic<int> reads = 0;

private:
    QString m_name;
    std::unique_ptr<QDBusConnection> m_bus;
    std::atomic<uint> m_scheme;
};

constexpr uint dark = 1;
constexpr uint light = 2;
constexpr uint noPreference = 0;

std::string railColour(MainWindow& window)
{
    Sidebar* sidebar = window.sidebar();
    return sidebar->grab().toImage().pixelColor(3, sidebar->height() / 2).name().toStdString();
}

// The app's client connection and its end, and the light look the other tests expect after.
struct Client {
    QDBusConnection bus;
    QObject owner;
    explicit Client(const QString& address)
        : bus(QDBusConnection::connectToBus(address, QStringLiteral("appearance-app")))
    {
        TarvelApp::applyAppearance(false);
    }
    ~Client()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("appearance-app"));
        TarvelApp::applyAppearance(false);
    }
};

} // namespace

TEST(DesktopAppearance, ReadsThePortalsChoiceAtLaunchAndFollowsItLive)
{
    TestSupport::PrivateBus privateBus;
    if (privateBus.address.isEmpty())
        GTEST_FAIL() << "no dbus-daemon";
    StandInPortal portal(privateBus.address, dark);
    ASSERT_TRUE(portal.registered);
    Client client(privateBus.address);
    ASSERT_TRUE(client.bus.isConnected());
    ASSERT_FALSE(Studio::isDark());

    // Dark before the first window opens.
    DesktopAppearance* desktop = TarvelApp::setUpAppearance({"tarvel"}, client.bus, &client.owner);
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(portal.reads, 1);
    EXPECT_EQ(desktop->scheme(), DesktopAppearance::Scheme::dark);
    EXPECT_TRUE(Studio::isDark());
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    window.resize(MainWindow::defaultSize);
    window.show();
    EXPECT_EQ(railColour(window), "#1e1e20");

    // The desktop switches to light, then back to dark, then has no preference: the open
    // window follows each time, without a restart.
    struct Step {
        uint scheme;
        bool dark;
        const char* rail;
    };
    for (const Step& step : {Step {light, false, "#efece6"}, Step {dark, true, "#1e1e20"},
                             Step {noPreference, false, "#efece6"}}) {
        SCOPED_TRACE(step.scheme);
        portal.change(step.scheme);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return desktop->scheme() == DesktopAppearance::Scheme(step.scheme); }));
        EXPECT_EQ(Studio::isDark(), step.dark);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return railColour(window) == step.rail; }, 10000))
            << railColour(window);
    }
    // With no preference the palette is the one the app had from the desktop.
    EXPECT_FALSE(QGuiApplication::testAttribute(Qt::AA_SetPalette));
    EXPECT_EQ(portal.reads, 1); // changes come by signal, not by asking again
}

// A choice on the command line or in TARVEL_APPEARANCE wins over the desktop's, at launch
// and when the desktop changes its mind.
TEST(DesktopAppearance, AChosenAppearanceWinsOverTheDesktops)
{
    TestSupport::PrivateBus privateBus;
    if (privateBus.address.isEmpty())
        GTEST_FAIL() << "no dbus-daemon";
    struct Case {
        QStringList arguments;
        QByteArray environment;
        uint desktop;
        bool dark;
    };
    const Case cases[] = {
        {{"tarvel", "--appearance", "light"}, "", dark, false},
        {{"tarvel", "--appearance=dark"}, "light", light, true},
        {{"tarvel"}, "dark", light, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " / " + c.environment.toStdString());
        StandInPortal portal(privateBus.address, c.desktop);
        ASSERT_TRUE(portal.registered);
        Client client(privateBus.address);
        if (c.environment.isEmpty())
            qunsetenv("TARVEL_APPEARANCE");
        else
            qputenv("TARVEL_APPEARANCE", c.environment);
        EXPECT_EQ(TarvelApp::setUpAppearance(c.arguments, client.bus, &client.owner), nullptr);
        qunsetenv("TARVEL_APPEARANCE");
        EXPECT_EQ(Studio::isDark(), c.dark);
        EXPECT_EQ(portal.reads, 0);

        // A listener of our own sees the desktop change; the app's look stays as chosen.
        DesktopAppearance listener(client.bus);
        listener.start();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return listener.scheme().has_value(); }));
        const uint other = c.desktop == dark ? light : dark;
        portal.change(other);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return listener.scheme() == DesktopAppearance::Scheme(other); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(Studio::isDark(), c.dark);
    }
}

TEST(DesktopAppearance, ValuesAsThePortalSendsThem)
{
    using Scheme = DesktopAppearance::Scheme;
    const auto wrapped = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    EXPECT_EQ(DesktopAppearance::schemeFrom(QVariant::fromValue(uint(1))), Scheme::dark);
    EXPECT_EQ(DesktopAppearance::schemeFrom(wrapped(QVariant::fromValue(uint(2)))), Scheme::light);
    EXPECT_EQ(DesktopAppearance::schemeFrom(wrapped(wrapped(QVariant::fromValue(uint(0))))), Scheme::noPreference);
    EXPECT_EQ(DesktopAppearance::schemeFrom(QVariant::fromValue(uint(7))), std::nullopt);
    EXPECT_EQ(DesktopAppearance::schemeFrom(QVariant(QStringLiteral("1"))), std::nullopt);
    EXPECT_EQ(DesktopAppearance::schemeFrom(QVariant()), std::nullopt);
}
