#pragma once
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <optional>

// The desktop's light or dark choice: the "color-scheme" setting of the desktop portal's
// Settings interface (namespace "org.freedesktop.appearance"), read once and then followed
// through the portal's SettingChanged signal, so the choice can change while the app runs.
// Main thread only.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    // The portal's values: 0 no preference, 1 dark, 2 light.
    enum class Scheme { noPreference = 0, dark = 1, light = 2 };

    explicit DesktopAppearance(const QDBusConnection& bus, QObject* parent = nullptr);

    // Asks the portal for the setting and starts following it. Where the portal is running,
    // its answer is waited for (at most `waitMs`, the event loop kept turning) so the first
    // window opens in the right colours; otherwise it is asked without waiting (the bus may
    // start it) and schemeChanged() follows when it answers. schemeChanged() is sent for
    // the first answer and for every change after it; without an answer nothing is sent.
    void start(int waitMs = 1000);
    // The last value the portal gave; none until it gave one.
    std::optional<Scheme> scheme() const { return m_scheme; }

    // A setting's value as the portal sends it (an unsigned number, possibly wrapped in
    // variants); none for anything else.
    static std::optional<Scheme> schemeFrom(const QVariant& value);

    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString settingsNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString key = QStringLiteral("color-scheme");

Q_SIGNALS:
    void schemeChanged(DesktopAppearance::Scheme scheme);

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& name, const QDBusVariant& value);

private:
    void take(const QVariant& value);

    QDBusConnection m_bus;
    std::optional<Scheme> m_scheme;
};
