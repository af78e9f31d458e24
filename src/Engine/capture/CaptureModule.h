#pragma once
#include "Engine/capture/PipeWireStream.h"

#include <memory>

class CaptureBackend;

// What talks to the display server directly (Xlib and its extensions on X11, PipeWire for
// the portal's screen casts) and to the sound server (libpulse) is a module,
// libtarvel-capture.so, loaded the first time a capture tool looks at the screen or asks for
// sound, so that launching doesn't load those libraries. CaptureBackend, PipeWireStream and
// SoundServer keep their interfaces: in the engine they call through this table.
struct CaptureModule {
    static constexpr int interfaceVersion = 2;

    // The X11 session's backend (connects to $DISPLAY).
    std::unique_ptr<CaptureBackend> (*x11Backend)();
    std::unique_ptr<PipeWireStream> (*openStream)(int fd, quint32 node, int fps, PipeWireStream::Events events,
                                                  QString* error);
    // Whether a sound server answers (PulseClient::serverAnswers); blocks up to `limitMs`.
    bool (*soundServerAnswers)(int limitMs);

    // Loads the module on first use; throws ToolError saying the screen capture can't be loaded.
    static const CaptureModule& get();
};
