#pragma once
#include "Engine/core/RawValue.h"

#include <QImage>
#include <QStringList>
#include <exception>
#include <functional>

class SettingsStore;

// One still picture of the screen: an area the user drags, a window the user clicks, or
// the whole main display. Writes nothing; main thread.
namespace ScreenshotCapture {

enum class Target { area, window, screen };
// Stored by these texts, which are also the picker's labels.
inline constexpr RawValues<Target, 3> targetNames {{
    {Target::area, "Area"},
    {Target::window, "Window"},
    {Target::screen, "Full screen"},
}};

// The Screenshot tool's settings, read once when a capture starts.
struct Settings {
    Target mode = Target::area;
    bool toFile = true;
    bool toClipboard = true;
    bool jpeg = false;
    int delay = 0; // seconds; full screen only
    bool pointer = false; // full screen only
    bool shadow = true;   // window only: the window manager's frame is part of the picture
    bool sound = true;
    bool hideApp = true;

    static Settings read(const SettingsStore& store);
    // What a capture uses: delay and pointer only for the full screen, JPEG only to a file.
    int effectiveDelay() const { return mode == Target::screen ? delay : 0; }
    bool effectivePointer() const { return mode == Target::screen && pointer; }
    bool savesJpeg() const { return toFile && jpeg; }
};

inline const QString modeKey = QStringLiteral("shot.mode");
inline const QString toFileKey = QStringLiteral("shot.toFile");
inline const QString toClipboardKey = QStringLiteral("shot.toClipboard");
inline const QString jpegKey = QStringLiteral("shot.jpeg");
inline const QString delayKey = QStringLiteral("shot.delay");
inline const QString pointerKey = QStringLiteral("shot.pointer");
inline const QString shadowKey = QStringLiteral("shot.shadow");
inline const QString soundKey = QStringLiteral("shot.sound");
inline const QString hideAppKey = QStringLiteral("shot.hideApp");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {modeKey, toFileKey, toClipboardKey, jpegKey, delayKey,
                                         pointerKey, shadowKey, soundKey, hideAppKey};

// Called once with the picture, or with the error: CancelledError when the user cancelled
// the overlay; ToolError for "The main display is unavailable.", "No display is available
// for selection.", "No capturable window was found at that point." or a system that can't
// be captured at all.
using Done = std::function<void(const QImage& image, std::exception_ptr error)>;

// Starts one capture and returns at once. `excludeTarvel`: the app's own windows are left
// out (for the full screen they are hidden for the moment of the grab; an X11 screen grab
// can't leave out windows that stay shown) and are never picked in window mode.
void image(Target target, bool showCursor, bool windowShadow, bool excludeTarvel, Done done);

} // namespace ScreenshotCapture
