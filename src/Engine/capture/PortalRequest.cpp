/*
 * Turns a portal call that answers by D-Bus signal into one callback. call() works out the path
 * the answer will come on, subscribes to it and only then sends the message; the direct reply
 * merely corrects that path or reports an error. The signal and the error both end in finish(),
 * which runs the callback once and schedules the request's deletion.
 */
#include "Engine/capture/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>

namespace {
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
} // namespace

PortalRequest::PortalRequest(QObject* context, Done done)
    : QObject(context),
      m_done(std::move(done))
{ }

// Runs either after finish() or because the context went first; `m_answered` tells the two apart,
// so Close is sent only for an open request.
PortalRequest::~PortalRequest()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_path.isEmpty()) {
        bus.disconnect(service, m_path, requestInterface, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
        // Still waiting: the desktop may take its dialog down.
        if (!m_answered)
            bus.asyncCall(QDBusMessage::createMethodCall(service, m_path, requestInterface, QStringLiteral("Close")));
    }
}

// The counter keeps tokens distinct within this process and the random part makes a clash with
// other runs unlikely. Letters, digits and underscores are all that an object path element may
// hold.
QString PortalRequest::token()
{
    static int counter = 0;
    return QStringLiteral("tarvel%1_%2").arg(++counter).arg(QRandomGenerator::global()->generate() % 1000000);
}

void PortalRequest::listen(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_path.isEmpty())
        bus.disconnect(service, m_path, requestInterface, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
    m_path = path;
    bus.connect(service, m_path, requestInterface, QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::call(const QString& interface, const QString& method, const QVariantList& arguments, QVariantMap options,
                         QObject* context, Done done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued, so that even this failure reaches the caller after call() has returned, and not
        // at all if the context is gone by then.
        QMetaObject::invokeMethod(
            context, [done] { done(2, {}, QStringLiteral("There is no D-Bus session bus.")); }, Qt::QueuedConnection);
        return;
    }
    auto* request = new PortalRequest(context, std::move(done));
    const QString handle = token();
    options.insert(QStringLiteral("handle_token"), handle);
    // The answer may come before the call returns: listen where it will come first.
    QString sender = bus.baseService().mid(1);
    // Object paths can't hold dots: the bus name :1.42 becomes 1_42, the path element the portal
    // uses for this sender.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    request->listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, handle));

    QDBusMessage message = QDBusMessage::createMethodCall(service, objectPath, interface, method);
    QVariantList all = arguments;
    all << options;
    message.setArguments(all);
    // A child of the request, so a late reply can't reach a request already deleted.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // After a failed call no Response signal will come, so the request has to end here.
        if (reply.isError()) {
            request->finish(2, {}, reply.error().message());
            return;
        }
        // Portals older than the handle_token scheme answer on a path of their choosing.
        if (!request->m_answered && reply.value().path() != request->m_path)
            request->listen(reply.value().path());
    });
}

void PortalRequest::onResponse(uint code, const QVariantMap& results)
{
    finish(code, results, {});
}

// The callback may delete the context and this request with it. It is therefore moved to a local
// first, and no member is touched after it runs.
void PortalRequest::finish(uint code, const QVariantMap& results, const QString& error)
{
    if (m_answered)
        return;
    m_answered = true;
    const Done done = std::move(m_done);
    deleteLater();
    if (done)
        done(code, results, error);
}

// Blocks the calling thread for up to 3 seconds.
std::optional<QVariant> PortalRequest::property(const QString& interface, const QString& name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({interface, name});
    // A portal that is being started by the bus answers within a second or two.
    const QDBusMessage reply = bus.call(message, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Get wraps the value in a D-Bus variant, which is taken off here.
    return reply.arguments().first().value<QDBusVariant>().variant();
}
