#include "Views/shell/DesktopAppearance.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

DesktopAppearance::DesktopAppearance(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
}

std::optional<DesktopAppearance::Scheme> DesktopAppearance::schemeFrom(const QVariant& value)
{
    QVariant v = value;
    // Read() wraps the value in one variant more than SettingChanged does.
    for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    switch (v.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        break;
    default:
        return std::nullopt;
    }
    switch (v.toLongLong()) {
    case 0:
        return Scheme::noPreference;
    case 1:
        return Scheme::dark;
    case 2:
        return Scheme::light;
    default:
        return std::nullopt;
    }
}

void DesktopAppearance::start(int waitMs)
{
    if (!m_bus.isConnected())
        return;
    // Only the portal's own signal counts, whoever else speaks on the bus.
    // QtDBus finds the slot's argument type by its name, which Qt knows only once the
    // type has been registered.
    qRegisterMetaType<QDBusVariant>();
    if (!m_bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                       SLOT(settingChanged(QString, QString, QDBusVariant))))
        qWarning("Can't follow the desktop's appearance: %s", qPrintable(m_bus.lastError().message()));

    QDBusMessage read = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
    read << settingsNamespace << key;
    QDBusConnectionInterface* daemon = m_bus.interface();
    if (daemon && daemon->isServiceRegistered(service).value()) {
        // Running: its answer is a moment away, and the first window should open with it.
        const QDBusMessage reply = m_bus.call(read, QDBus::BlockWithGui, waitMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            take(reply.arguments().constFirst());
        return;
    }
    // Not running (yet): the bus may start it; the answer comes when it comes.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // A change announced meanwhile is newer than this answer.
        if (!m_scheme && reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            take(reply.arguments().constFirst());
    });
}

void DesktopAppearance::settingChanged(const QString& group, const QString& name, const QDBusVariant& value)
{
    if (group == settingsNamespace && name == key)
        take(QVariant::fromValue(value));
}

void DesktopAppearance::take(const QVariant& value)
{
    const std::optional<Scheme> scheme = schemeFrom(value);
    if (!scheme || scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT schemeChanged(*scheme);
}
