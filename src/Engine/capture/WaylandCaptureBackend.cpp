#include "Engine/capture/WaylandCaptureBackend.h"

#include "Engine/capture/ScreenCastSession.h"
#include "Engine/core/SettingsStore.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {
// How long a reading of the portal's offer is trusted (the portal may start or stop). A
// missing portal is asked about less often: a bus that tries to start one may keep us
// waiting; "Check Again" asks at once.
constexpr int sourceTypesValidMs = 3000;
constexpr int noPortalValidMs = 30000;
} // namespace

WaylandCaptureBackend::WaylandCaptureBackend(SettingsStore* settings)
    : m_settings(settings)
{ }

SettingsStore& WaylandCaptureBackend::settings() const
{
    return m_settings ? *m_settings : SettingsStore::shared();
}

uint WaylandCaptureBackend::sourceTypes()
{
    if (!m_sourceTypesRead.isValid()
        || m_sourceTypesRead.elapsed() > (m_sourceTypes ? sourceTypesValidMs : noPortalValidMs)) {
        m_sourceTypes = ScreenCastSession::availableSourceTypes();
        m_sourceTypesRead.start();
    }
    return m_sourceTypes;
}

bool WaylandCaptureBackend::available()
{
    return sourceTypes() != 0;
}

QString WaylandCaptureBackend::unavailableReason()
{
    if (available())
        return {};
    return QStringLiteral("The desktop's screen-sharing service (xdg-desktop-portal) isn't running.");
}

QList<CaptureDisplay> WaylandCaptureBackend::displays()
{
    QList<CaptureDisplay> list;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens[i];
        CaptureDisplay display;
        display.displayID = quint32(i + 1);
        display.name = screen->name();
        // In pixels, as the cast delivers them.
        const QRect g = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        display.frame = QRect(g.topLeft(), QSize(qRound(g.width() * ratio), qRound(g.height() * ratio)));
        display.primary = screen == QGuiApplication::primaryScreen();
        list << display;
    }
    return list;
}

bool WaylandCaptureBackend::recordsWindows()
{
    return sourceTypes() & 2;
}

bool WaylandCaptureBackend::hasGrant(bool window)
{
    return !settings().stringValue(window ? windowGrantKey : screenGrantKey).isEmpty();
}

std::unique_ptr<ScreenCastSession> WaylandCaptureBackend::screenCast(bool window, bool cursor, int fps)
{
    auto session = std::make_unique<ScreenCastSession>();
    ScreenCastSession::Options options;
    options.window = window;
    options.cursor = cursor;
    options.fps = fps;
    const QString key = window ? windowGrantKey : screenGrantKey;
    options.restoreToken = settings().stringValue(key);
    // The token is good once: the desktop hands out the next one with every grant.
    QObject::connect(session.get(), &ScreenCastSession::streaming, session.get(), [this, s = session.get(), key] {
        if (!s->restoreToken().isEmpty())
            settings().setValue(key, s->restoreToken());
    });
    // Started on the next turn, once the caller has connected to it.
    QMetaObject::invokeMethod(
        session.get(), [s = session.get(), options] { s->start(options); }, Qt::QueuedConnection);
    return session;
}

void WaylandCaptureBackend::requestPermission(std::function<void(bool)> done)
{
    m_sourceTypesRead.invalidate();
    if (!available()) {
        QMetaObject::invokeMethod(
            qApp, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // Asking means a short screen cast: the desktop shows its prompt (or, with a grant,
    // nothing), and the answer is kept for the recordings that follow.
    ScreenCastSession* session = screenCast(false, false, 5).release();
    auto answer = [session, done](bool ok) {
        session->close();
        session->deleteLater();
        done(ok);
    };
    QObject::connect(session, &ScreenCastSession::streaming, session, [answer] { answer(true); });
    QObject::connect(session, &ScreenCastSession::failed, session, [answer](const QString&, bool) { answer(false); });
}
