#pragma once

// The app's Qt resources (icons, licence texts) live in a static library, whose resource
// data the linker only keeps when something asks for it: call this before using ":/" paths.
namespace AppResources {
void ensureLoaded();
} // namespace AppResources
