#include "Engine/core/Updates.h"

#include "BuildInfo.h"

#include <QDesktopServices>

UpdateController::UpdateController(const QUrl& feed, QObject* parent)
    : QObject(parent)
    , m_feed(feed)
{
}

void UpdateController::checkForUpdates()
{
    Q_EMIT checkStarted(m_feed);
    QDesktopServices::openUrl(m_feed);
}

Updates::Updates()
    : m_controller(makeController(configuredFeed()))
{
}

Updates& Updates::shared()
{
    static Updates* instance = new Updates; // lives as long as the process
    return *instance;
}

QString Updates::configuredFeed()
{
    return QString::fromUtf8(BuildInfo::updateFeed);
}

std::unique_ptr<UpdateController> Updates::makeController(const QString& feed)
{
    // Any value names a feed; its content isn't examined here.
    if (feed.isEmpty())
        return nullptr;
    return std::make_unique<UpdateController>(QUrl::fromUserInput(feed));
}
