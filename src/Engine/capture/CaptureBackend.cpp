#include "Engine/capture/CaptureBackend.h"

#include "Engine/capture/X11CaptureBackend.h"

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
        backend = std::make_unique<X11CaptureBackend>(); // the only system served so far
    return *backend;
}

void CaptureBackend::setCurrentForTesting(std::unique_ptr<CaptureBackend> backend)
{
    slot() = std::move(backend);
}
