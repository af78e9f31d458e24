#pragma once
#include <QColor>
#include <QPalette>
#include <functional>
#include <optional>

class QWidget;

// The app's colours, each with a light and a dark value. Resolved at the moment of the
// call from the application palette, so read them while painting (or re-apply them from
// Studio::onAppearanceChange) and every view follows a change of appearance at once.
class Studio {
public:
    Studio() = delete;

    // Dark when the application palette's window colour is dark.
    static bool isDark();
    // Forces an appearance for tests and screenshots; nullopt follows the palette again.
    static void setDarkOverride(std::optional<bool> dark);

    // 0xRRGGBB for each appearance; the one matching the current appearance, as sRGB.
    static QColor color(quint32 dark, quint32 light, double lightAlpha = 1.0, double darkAlpha = 1.0);

    static QColor canvas();    // detail column background
    static QColor rail();      // sidebar background
    static QColor panel();     // panel fill, brand tile
    static QColor inset();     // disabled action button, unselected tile
    static QColor line();      // 1-px panel borders
    static QColor ink();       // primary text
    static QColor muted();     // secondary text
    static QColor accent();    // tint, action button, highlights
    static QColor selected();  // selected sidebar row / chosen tile
    static QColor success();   // finished job
    static QColor recording(); // recording indicators

    // Fixed colours beside the Studio set.
    static QColor warning() { return QColor(0xF5, 0xC5, 0x18); } // banner, trim/crop handles
    static QColor error() { return QColor(0xE5, 0x39, 0x35); }   // errors, failed jobs
    static QColor dropZone() { return QColor::fromRgbF(0.09f, 0.09f, 0.10f); }

    // A full application palette for the appearance (used by --appearance / TARVEL_APPEARANCE
    // on a bare X server, where no desktop supplies one).
    static QPalette applicationPalette(bool dark);
    // Tints a window: accent as highlight and link colour; text in ink. Call again on change.
    static void applyTint(QWidget* window);
    // Calls `apply` now and again whenever the application's palette (appearance) changes.
    // The watcher lives as long as `widget`.
    static void onAppearanceChange(QWidget* widget, std::function<void()> apply);
    // Draws `widget`'s text in one of the colours above (e.g. &Studio::muted), now and after
    // every change of appearance.
    static void keepTextColour(QWidget* widget, QColor (*colour)());
};
