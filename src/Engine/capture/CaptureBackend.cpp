#include "Engine/capture/CaptureBackend.h"

#include "Engine/capture/ScreenCapture.h"
#include "Engine/capture/ScreenCastSession.h"
#include "Engine/capture/WaylandCaptureBackend.h"
#include "Engine/capture/X11CaptureBackend.h"

#include <QCoreApplication>
#include <QTimer>

// The session's backend.
namespace {
std::unique_ptr<CaptureBackend>& slot()
{
    static std::unique_ptr<CaptureBackend> backend;
    return backend;
}
} // namespace

CaptureBackend& CaptureBackend::current()
{
    std::unique_ptr<CaptureBackend>& backend = slot();
    if (!backend)
    {
        if (systemFor(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY")) == System::wayland)
            backend = std::make_unique<WaylandCaptureBackend>();
        else
            backend = std::make_unique<X11CaptureBackend>();
    }
    return *backend;
}

CaptureBackend::System CaptureBackend::systemFor(const QString& sessionType, const QString& waylandDisplay)
{
    const QString type = sessionType.trimmed().toLower();
    if (type == QLatin1String("wayland"))
        return System::wayland;
    if (type == QLatin1String("x11"))
        return System::x11;
    return waylandDisplay.trimmed().isEmpty() ? System::x11 : System::wayland;
}

void CaptureBackend::requestPermission(std::function<void(bool)> done)
{
    // Nothing to ask: a fresh look is the answer.
    QTimer::singleShot(0, QCoreApplication::instance(), [done] { done(ScreenCapture::checkPermission()); });
}

QImage CaptureBackend::grab(const QRect&)
{
    return {};
}

std::unique_ptr<ScreenCastSession> CaptureBackend::screenCast(bool, bool, int)
{
    return nullptr;
}

bool CaptureBackend::hasGrant(bool)
{
    return false;
}

void CaptureBackend::setCurrentForTesting(std::unique_ptr<CaptureBackend> backend)
{
    slot() = std::move(backend);
}
