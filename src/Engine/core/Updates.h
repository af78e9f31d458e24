#pragma once
#include <QObject>
#include <QUrl>
#include <memory>

// The software-update check. The app never downloads or runs code on its own: the
// controller exists only when the build names an update feed (BuildInfo::updateFeed), and
// a user-initiated check opens that feed's page in the browser, where the user decides.
class UpdateController : public QObject {
    Q_OBJECT
public:
    explicit UpdateController(const QUrl& feed, QObject* parent = nullptr);
    QUrl feed() const { return m_feed; }
    // A check the user asked for.
    void checkForUpdates();

Q_SIGNALS:
    void checkStarted(const QUrl& feed);

private:
    QUrl m_feed;
};

class Updates : public QObject {
    Q_OBJECT
public:
    static Updates& shared();
    // Null when the build configures no update feed (the default); never changes.
    UpdateController* controller() const { return m_controller.get(); }

    // The feed the build names ("" when none), and the controller a feed would make.
    static QString configuredFeed();
    static std::unique_ptr<UpdateController> makeController(const QString& feed);

private:
    Updates();
    std::unique_ptr<UpdateController> m_controller;
};
