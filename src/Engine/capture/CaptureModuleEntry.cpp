// The capture module's entry: the code that talks to Xlib, PipeWire and libpulse, handed to the engine as one table.
#include "Engine/capture/CaptureModule.h"
#include "Engine/capture/PulseClient.h"
#include "Engine/capture/X11CaptureBackend.h"

extern "C" __attribute__((visibility("default"))) const void* tarvelCaptureModule(int interfaceVersion)
{
    static const CaptureModule table {
        .x11Backend = []() -> std::unique_ptr<CaptureBackend> { return std::make_unique<X11CaptureBackend>(); },
        .openStream = &PipeWireStream::open,
        .soundServerAnswers = &PulseClient::serverAnswers,
    };
    return interfaceVersion == CaptureModule::interfaceVersion ? &table : nullptr;
}
