#include "Engine/capture/CaptureModule.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/core/NativeModule.h"
#include "Engine/core/ToolError.h"

#include <unistd.h>

const CaptureModule& CaptureModule::get()
{
    // A load that throws is tried again on the next call.
    static const CaptureModule& table = *static_cast<const CaptureModule*>(
        NativeModule::load("tarvel-capture", "tarvelCaptureModule", interfaceVersion, QStringLiteral("screen capture")));
    return table;
}

// The engine's side of the stream: opening goes to the module, the rest through the object.
std::unique_ptr<PipeWireStream> PipeWireStream::open(int fd, quint32 node, int fps, Events events, QString* error)
{
    try {
        return CaptureModule::get().openStream(fd, node, fps, std::move(events), error);
    } catch (const ToolError& failure) {
        ::close(fd); // taken over, as when PipeWire can't connect
        if (error)
            *error = failure.errorDescription();
        return nullptr;
    }
}
