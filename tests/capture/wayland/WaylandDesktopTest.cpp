#include "WaylandDesktop.h"

#include "TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

#define SKIP_WITHOUT_DESKTOP()                                                                                         \
    if (!WaylandDesktop::ready())                                                                                      \
    GTEST_SKIP() << WaylandDesktop::failure().toStdString()

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

} // namespace

// One portal request: subscribes to the Response on the path the portal will use for our
// handle_token before the call is made, so the answer can't be missed.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest()
        : token(QStringLiteral("tarvel_") + QUuid::createUuid().toString(QUuid::Id128).left(12))
    {
        QString sender = QDBusConnection::sessionBus().baseService().mid(1);
        sender.replace('.', '_');
        path = kPortalPath + "/request/" + sender + '/' + token;
        QDBusConnection::sessionBus().connect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
                                              QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }
    ~PortalRequest() override
    {
        QDBusConnection::sessionBus().disconnect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
                                                 QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }
    // The call's reply must be the request path we listen on; then waits for the answer.
    bool await(const QDBusMessage& reply)
    {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            error = reply.errorMessage();
            return false;
        }
        const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
        if (handle != path) {
            error = "unexpected request path " + handle;
            return false;
        }
        if (!TestSupport::waitUntil([&] { return answered; }, 30000))
            error = QStringLiteral("no response");
        return answered && response == 0;
    }

    QString token;
    QString path;
    bool answered = false;
    uint response = 99;
    QVariantMap results;
    QString error;

public slots:
    void onResponse(uint code, const QVariantMap& values)
    {
        answered = true;
        response = code;
        results = values;
        if (code != 0)
            error = QStringLiteral("response %1").arg(code);
    }
};

namespace {

struct Stream {
    uint node = 0;
    QVariantMap properties;
};

// a(ua{sv})
QList<Stream> streamsOf(const QVariant& value)
{
    QList<Stream> streams;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        Stream s;
        arg.beginStructure();
        arg >> s.node >> s.properties;
        arg.endStructure();
        streams.append(s);
    }
    arg.endArray();
    return streams;
}

// (ii)
QPoint pairOf(const QVariant& value)
{
    int a = 0, b = 0;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginStructure();
    arg >> a >> b;
    arg.endStructure();
    return {a, b};
}

QVariant portalProperty(const QString& interface, const QString& name)
{
    QDBusInterface props(kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"));
    const QDBusReply<QDBusVariant> reply = props.call(QStringLiteral("Get"), interface, name);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// One screen-cast session through to its PipeWire stream.
struct CastSession {
    QString handle;
    QList<Stream> streams;
    QString restoreToken;
    QVariantMap startResults;
    QDBusUnixFileDescriptor remote;
    QString error;

    bool open(const QString& restoreFrom = {})
    {
        QDBusInterface cast(kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.ScreenCast"));
        {
            PortalRequest request;
            const QVariantMap options {{"handle_token", request.token},
                                       {"session_handle_token", QStringLiteral("tarvel_session_") + request.token}};
            if (!request.await(cast.call(QStringLiteral("CreateSession"), options)))
                return error = "CreateSession: " + request.error, false;
            const QVariant h = request.results.value(QStringLiteral("session_handle"));
            handle = h.canConvert<QDBusObjectPath>() ? h.value<QDBusObjectPath>().path() : h.toString();
        }
        {
            PortalRequest request;
            QVariantMap options {{"handle_token", request.token}, {"types", 1u}, {"multiple", false}, {"persist_mode", 2u}};
            if (portalProperty(QStringLiteral("org.freedesktop.portal.ScreenCast"), QStringLiteral("AvailableCursorModes"))
                    .toUInt()
                & 2u)
                options.insert(QStringLiteral("cursor_mode"), 2u);
            if (!restoreFrom.isEmpty())
                options.insert(QStringLiteral("restore_token"), restoreFrom);
            if (!request.await(cast.call(QStringLiteral("SelectSources"), QVariant::fromValue(QDBusObjectPath(handle)),
                                         options)))
                return error = "SelectSources: " + request.error, false;
        }
        {
            PortalRequest request;
            if (!request.await(cast.call(QStringLiteral("Start"), QVariant::fromValue(QDBusObjectPath(handle)), QString(),
                                         QVariantMap {{"handle_token", request.token}})))
                return error = "Start: " + request.error, false;
            startResults = request.results;
            streams = streamsOf(request.results.value(QStringLiteral("streams")));
            restoreToken = request.results.value(QStringLiteral("restore_token")).toString();
        }
        const QDBusReply<QDBusUnixFileDescriptor> fd =
            cast.call(QStringLiteral("OpenPipeWireRemote"), QVariant::fromValue(QDBusObjectPath(handle)), QVariantMap());
        if (!fd.isValid())
            return error = "OpenPipeWireRemote: " + fd.error().message(), false;
        remote = fd.value();
        return true;
    }
    ~CastSession()
    {
        if (!handle.isEmpty())
            QDBusInterface(kPortal, handle, QStringLiteral("org.freedesktop.portal.Session")).call(QStringLiteral("Close"));
    }
};

// The PipeWire objects of the private daemon, as pw-dump lists them.
QJsonArray pipeWireObjects()
{
    QProcess dump;
    dump.start(QStringLiteral("pw-dump"), {});
    dump.waitForFinished(20000);
    return QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
}

TEST(WaylandDesktop, ShowsAWindowThatGrimSees)
{
    SKIP_WITHOUT_DESKTOP();
    const auto window = WaylandDesktop::openWindow(Qt::red);
    ASSERT_TRUE(window->shown);
    const QImage shot = WaylandDesktop::grabOutput();
    ASSERT_EQ(shot.size(), WaylandDesktop::outputSize());
    EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, shot.height() / 2), Qt::red));
    EXPECT_TRUE(near(shot.pixelColor(5, 5), Qt::red)); // full screen
}

// The portal path a Wayland capture takes, headless and without a single prompt.
TEST(WaylandDesktop, PortalsCastAndShootWithoutPrompts)
{
    SKIP_WITHOUT_DESKTOP();
    const auto window = WaylandDesktop::openWindow(QColor(0, 0, 255));
    ASSERT_TRUE(window->shown);
    const QString cast = QStringLiteral("org.freedesktop.portal.ScreenCast");
    EXPECT_GE(portalProperty(cast, QStringLiteral("version")).toUInt(), 4u); // persist_mode and restore tokens
    EXPECT_TRUE(portalProperty(cast, QStringLiteral("AvailableSourceTypes")).toUInt() & 1u); // monitors

    CastSession first;
    ASSERT_TRUE(first.open()) << first.error.toStdString();
    ASSERT_EQ(first.streams.size(), 1);
    const Stream& stream = first.streams.first();
    EXPECT_GT(stream.node, 0u);
    EXPECT_EQ(QSize(pairOf(stream.properties.value(QStringLiteral("size"))).x(),
                    pairOf(stream.properties.value(QStringLiteral("size"))).y()),
              WaylandDesktop::outputSize());
    ASSERT_TRUE(first.remote.isValid());
    struct stat st {};
    ASSERT_EQ(::fstat(first.remote.fileDescriptor(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_FALSE(first.restoreToken.isEmpty());

    // The stream's node is a video source on the private PipeWire.
    bool found = false;
    for (const QJsonValue& object : pipeWireObjects())
        if (uint(object[QStringLiteral("id")].toInt()) == stream.node) {
            found = true;
            EXPECT_EQ(object[QStringLiteral("info")][QStringLiteral("props")][QStringLiteral("media.class")].toString(),
                      QStringLiteral("Video/Source"));
        }
    EXPECT_TRUE(found);

    // A second session with the token picks the same output without asking.
    CastSession second;
    ASSERT_TRUE(second.open(first.restoreToken)) << second.error.toStdString();
    ASSERT_EQ(second.streams.size(), 1);

    // A screenshot without interaction: a PNG of the output.
    PortalRequest shot;
    QDBusInterface screenshot(kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"));
    ASSERT_TRUE(shot.await(screenshot.call(QStringLiteral("Screenshot"), QString(),
                                           QVariantMap {{"handle_token", shot.token}, {"interactive", false}})))
        << shot.error.toStdString();
    const QUrl uri(shot.results.value(QStringLiteral("uri")).toString());
    ASSERT_TRUE(uri.isLocalFile()) << uri.toString().toStdString();
    QImage image(uri.toLocalFile());
    ASSERT_EQ(image.size(), WaylandDesktop::outputSize());
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0, 0, 255)));
    QFile::remove(uri.toLocalFile());
}

} // namespace

#include "WaylandDesktopTest.moc"
