#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

// One call of a desktop-portal method that answers later through a Request object. The
// call returns at once; `done` runs once, on the main thread, when the desktop answers
// (after its own dialog, if it shows one): with the response code (0 granted, 1 the user
// said no, 2 anything else) and the results. A D-Bus error counts as 2 and comes with its
// message. Main thread.
//
// The request lives as a child of `context`: when that goes first, the request is closed
// and `done` never runs.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(uint code, const QVariantMap& results, const QString& error)>;

    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

    // Calls `interface`.`method` with `arguments` followed by `options` (to which the
    // request's handle_token is added).
    static void call(const QString& interface, const QString& method, const QVariantList& arguments, QVariantMap options,
                     QObject* context, Done done);

    // A property of a portal interface, read with a short wait (the portal may be starting);
    // nothing when there is no session bus, no portal or no such property.
    static std::optional<QVariant> property(const QString& interface, const QString& name);
    // A fresh token for handle_token and session_handle_token.
    static QString token();

    ~PortalRequest() override;

private Q_SLOTS:
    void onResponse(uint code, const QVariantMap& results);

private:
    PortalRequest(QObject* context, Done done);
    void listen(const QString& path);
    void finish(uint code, const QVariantMap& results, const QString& error);

    Done m_done;
    QString m_path;
    bool m_answered = false;
};
