/*
 * Chooses the session's capture backend and holds the one instance that current() hands out. The
 * first call to current() picks Wayland or X11 from the environment and stores the result in
 * slot(); later calls return it unchanged. When the X11 module can't be loaded, a backend that
 * offers nothing but a reason takes its place, so callers get an object either way. The virtual
 * methods defined here are the defaults for backends without those abilities.
 */
#include "Engine/capture/CaptureBackend.h"

#include "Engine/capture/CaptureModule.h"
#include "Engine/capture/ScreenCapture.h"
#include "Engine/capture/ScreenCastSession.h"
#include "Engine/capture/WaylandCaptureBackend.h"
#include "Engine/core/ToolError.h"

#include <QCoreApplication>
#include <QTimer>

// The session's backend.
namespace {
std::unique_ptr<CaptureBackend>& slot()
{
    static std::unique_ptr<CaptureBackend> backend;
    return backend;
}

class UnavailableCaptureBackend final : public CaptureBackend {
public:
    explicit UnavailableCaptureBackend(QString reason)
        : m_reason(std::move(reason))
    { }
    System system() const override { return System::x11; }
    bool available() override { return false; }
    QString unavailableReason() override { return m_reason; }
    QList<CaptureDisplay> displays() override { return {}; }
    QList<CaptureWindow> windows() override { return {}; }
    QString grabberDisplayName() override { return {}; }
    bool keepsWindowContents() override { return false; }
    std::shared_ptr<void> keepWindowContents(quint32, bool) override { return nullptr; }
    QImage windowPicture(quint32, bool) override { return {}; }
    std::optional<CaptureCursor> cursor() override { return std::nullopt; }
    std::shared_ptr<void> highlightClicks() override { return nullptr; }

private:
    QString m_reason;
};

// Turns the module's ToolError into an unavailable backend, so current() doesn't throw for it.
std::unique_ptr<CaptureBackend> x11Backend()
{
    try {
        return CaptureModule::get().x11Backend();
    } catch (const ToolError& error) {
        return CaptureBackend::unavailable(error.errorDescription()); // says which part of Tarvel is missing
    }
}
} // namespace

std::unique_ptr<CaptureBackend> CaptureBackend::unavailable(QString reason)
{
    return std::make_unique<UnavailableCaptureBackend>(std::move(reason));
}

CaptureBackend& CaptureBackend::current()
{
    std::unique_ptr<CaptureBackend>& backend = slot();
    // A stored unavailable backend counts as well, so a failed load isn't tried again until the
    // slot is emptied.
    if (!backend)
    {
        if (systemFor(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY")) == System::wayland)
            backend = std::make_unique<WaylandCaptureBackend>();
        else
            backend = x11Backend();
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
    // Reached for an empty or other session type: "tty" with WAYLAND_DISPLAY "wayland-0" gives
    // Wayland, while an explicit "x11" has already won above.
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
    // Destroys the previous backend, so references taken earlier from current() no longer hold.
    slot() = std::move(backend);
}
