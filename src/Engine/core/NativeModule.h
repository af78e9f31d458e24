#pragma once
#include <QString>

// Heavy native libraries (the photo codecs, OpenCV) live in modules beside the engine library,
// loaded on first use, so that launching the app doesn't map and link them.
namespace NativeModule {

// The folder holding the modules: $TARVEL_MODULES_DIR when set, else the engine library's own.
QString directory();

// Loads lib<name>.so from directory() (once) and returns what its entry function `entry`
// (extern "C" const void* entry(int interfaceVersion)) hands back for that version.
// The module stays loaded until the process ends. Any thread; blocks while another thread loads
// the same module. Throws ToolError with a sentence naming `what` when the module is missing,
// can't be linked or was built for another interface version.
const void* load(const char* name, const char* entry, int interfaceVersion, const QString& what);

} // namespace NativeModule
