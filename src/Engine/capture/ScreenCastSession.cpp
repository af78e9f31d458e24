#include "Engine/capture/ScreenCastSession.h"

#include "Engine/capture/PipeWireStream.h"
#include "Engine/capture/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <optional>

namespace {

const QString castInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// How long the desktop may take to send the first picture once the stream is open.
constexpr int firstFrameLimitMs = 10000;

enum SourceType : uint { monitorSource = 1, windowSource = 2 };
enum CursorMode : uint { hiddenCursor = 1, embeddedCursor = 2 };
constexpr uint persistUntilRevoked = 2;

// The first stream's PipeWire node from Start's "streams" (a(ua{sv})).
std::optional<quint32> firstNode(const QVariant& streams)
{
    if (!streams.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument list = streams.value<QDBusArgument>();
    std::optional<quint32> node;
    list.beginArray();
    while (!list.atEnd()) {
        quint32 id = 0;
        QVariantMap properties;
        list.beginStructure();
        list >> id >> properties;
        list.endStructure();
        if (!node)
            node = id;
    }
    list.endArray();
    return node;
}

uint uintProperty(const QString& name)
{
    const std::optional<QVariant> value = PortalRequest::property(castInterface, name);
    return value ? value->toUInt() : 0;
}

} // namespace

ScreenCastSession::ScreenCastSession(QObject* parent)
    : QObject(parent)
{
    m_firstFrameLimit.setSingleShot(true);
    m_firstFrameLimit.setInterval(firstFrameLimitMs);
    connect(&m_firstFrameLimit, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("The desktop sent no picture of the screen.")); });
}

ScreenCastSession::~ScreenCastSession()
{
    close();
}

uint ScreenCastSession::availableSourceTypes()
{
    return uintProperty(QStringLiteral("AvailableSourceTypes"));
}

uint ScreenCastSession::availableCursorModes()
{
    return uintProperty(QStringLiteral("AvailableCursorModes"));
}

uint ScreenCastSession::version()
{
    return uintProperty(QStringLiteral("version"));
}

void ScreenCastSession::start(const Options& options)
{
    if (m_started)
        return;
    m_started = true;
    m_options = options;
    const uint types = availableSourceTypes();
    if (types == 0)
        return fail(QStringLiteral("The desktop's screen-sharing service (xdg-desktop-portal) isn't running."));
    if (options.window && !(types & windowSource))
        return fail(QStringLiteral("This desktop shares whole screens only, not single windows."));
    createSession();
}

bool ScreenCastSession::accepted(uint code, const QString& error, const QString& step)
{
    if (m_done)
        return false;
    if (code == 0)
        return true;
    if (code == 1)
        fail(QStringLiteral("The desktop didn't allow screen sharing."), true);
    else if (!error.isEmpty())
        fail(QStringLiteral("The desktop couldn't %1 (%2).").arg(step, error));
    else
        fail(QStringLiteral("The desktop couldn't %1.").arg(step));
    return false;
}

void ScreenCastSession::createSession()
{
    PortalRequest::call(castInterface, QStringLiteral("CreateSession"), {},
                        {{QStringLiteral("session_handle_token"), PortalRequest::token()}}, this,
                        [this](uint code, const QVariantMap& results, const QString& error) {
                            if (!accepted(code, error, QStringLiteral("start a screen-sharing session")))
                                return;
                            m_session = results.value(QStringLiteral("session_handle")).toString();
                            if (m_session.isEmpty())
                                return fail(QStringLiteral("The desktop started no screen-sharing session."));
                            QDBusConnection::sessionBus().connect(PortalRequest::service, m_session, sessionInterface,
                                                                  QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
                            selectSources();
                        });
}

void ScreenCastSession::selectSources()
{
    QVariantMap options {{QStringLiteral("types"), uint(m_options.window ? windowSource : monitorSource)},
                         {QStringLiteral("multiple"), false}};
    const uint cursorModes = availableCursorModes();
    uint cursor = 0;
    if (m_options.cursor && (cursorModes & embeddedCursor))
        cursor = embeddedCursor;
    else if (cursorModes & hiddenCursor)
        cursor = hiddenCursor;
    if (cursor)
        options.insert(QStringLiteral("cursor_mode"), cursor);
    // Remembered until the user takes it back: the next cast asks nothing.
    if (version() >= 4) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (!m_options.restoreToken.isEmpty())
            options.insert(QStringLiteral("restore_token"), m_options.restoreToken);
    }
    PortalRequest::call(castInterface, QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(m_session))},
                        options, this, [this](uint code, const QVariantMap&, const QString& error) {
                            if (accepted(code, error, QStringLiteral("choose what to share")))
                                startCast();
                        });
}

void ScreenCastSession::startCast()
{
    PortalRequest::call(castInterface, QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_session)), QString()},
                        {}, this, [this](uint code, const QVariantMap& results, const QString& error) {
                            if (!accepted(code, error, QStringLiteral("start sharing the screen")))
                                return;
                            m_restoreToken = results.value(QStringLiteral("restore_token")).toString();
                            const std::optional<quint32> node = firstNode(results.value(QStringLiteral("streams")));
                            if (!node)
                                return fail(QStringLiteral("The desktop shared nothing."));
                            openStream(*node);
                        });
}

void ScreenCastSession::openStream(quint32 node)
{
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath, castInterface,
                                                          QStringLiteral("OpenPipeWireRemote"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap()});
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, node] {
        watcher->deleteLater();
        if (m_done)
            return;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError() || !reply.value().isValid())
            return fail(QStringLiteral("Couldn't open the screen-sharing connection (%1).")
                            .arg(reply.isError() ? reply.error().message() : QStringLiteral("no socket")));
        // The reply keeps its own descriptor; PipeWire takes a copy.
        const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            return fail(QStringLiteral("Couldn't open the screen-sharing connection."));
        PipeWireStream::Events events;
        events.onFirstFrame = [this](QSize size) {
            QMetaObject::invokeMethod(this, [this, size] {
                if (m_done || m_streaming)
                    return;
                m_streaming = true;
                m_firstFrameLimit.stop();
                Q_EMIT streaming(size);
            }, Qt::QueuedConnection);
        };
        events.onEnded = [this](const QString& reason) {
            QMetaObject::invokeMethod(this, [this, reason] {
                if (m_done)
                    return;
                if (!m_streaming)
                    return fail(reason);
                close();
                Q_EMIT ended(reason);
            }, Qt::QueuedConnection);
        };
        QString error;
        m_stream = std::shared_ptr<PipeWireStream>(PipeWireStream::open(fd, node, m_options.fps, std::move(events), &error));
        if (!m_stream)
            return fail(error);
        m_firstFrameLimit.start();
    });
}

void ScreenCastSession::fail(const QString& description, bool refused)
{
    if (m_done)
        return;
    close();
    Q_EMIT failed(description, refused);
}

void ScreenCastSession::close()
{
    m_firstFrameLimit.stop();
    m_done = true;
    m_stream.reset();
    if (!m_session.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.disconnect(PortalRequest::service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                       SLOT(onSessionClosed()));
        bus.asyncCall(QDBusMessage::createMethodCall(PortalRequest::service, m_session, sessionInterface,
                                                     QStringLiteral("Close")));
        m_session.clear();
    }
}

void ScreenCastSession::onSessionClosed()
{
    if (m_done)
        return;
    m_session.clear(); // already closed by the desktop
    const QString reason = QStringLiteral("The desktop ended the screen share.");
    if (!m_streaming)
        return fail(reason);
    close();
    Q_EMIT ended(reason);
}

std::function<QImage(quint64*)> ScreenCastSession::pictures() const
{
    return [stream = std::weak_ptr<PipeWireStream>(m_stream)](quint64* serial) {
        if (const std::shared_ptr<PipeWireStream> s = stream.lock())
            return s->latest(serial);
        if (serial)
            *serial = 0;
        return QImage();
    };
}

QImage ScreenCastSession::latest(quint64* serial) const
{
    if (!m_stream) {
        if (serial)
            *serial = 0;
        return {};
    }
    return m_stream->latest(serial);
}
