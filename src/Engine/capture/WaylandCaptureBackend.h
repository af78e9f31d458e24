#pragma once
#include "Engine/capture/CaptureBackend.h"

#include <QElapsedTimer>

class SettingsStore;

// The capture backend of a Wayland session. Wayland lets no program see other programs'
// windows or the screen directly: pictures come through the desktop portal
// (org.freedesktop.portal.ScreenCast and .Screenshot), whose own chooser picks the screen
// or window and asks the user's leave. A grant is kept as the portal's restore token in the
// settings, one for screens and one for windows, so later casts ask nothing.
//
// Displays are the app's own screens (names and sizes only); windows, covered-window
// pictures, the pointer and click rings are out of reach. Main thread.
class WaylandCaptureBackend : public CaptureBackend {
public:
    explicit WaylandCaptureBackend(SettingsStore* settings = nullptr); // nullptr: the shared store

    System system() const override { return System::wayland; }
    bool available() override;
    QString unavailableReason() override;
    QList<CaptureDisplay> displays() override;
    QList<CaptureWindow> windows() override { return {}; }
    QString grabberDisplayName() override { return {}; }
    bool keepsWindowContents() override { return false; }
    std::shared_ptr<void> keepWindowContents(quint32, bool) override { return nullptr; }
    QImage windowPicture(quint32, bool) override { return {}; }
    std::optional<CaptureCursor> cursor() override { return std::nullopt; }
    std::shared_ptr<void> highlightClicks() override { return nullptr; }

    bool systemPicksSources() override { return true; }
    bool recordsWindows() override;
    void requestPermission(std::function<void(bool)> done) override;
    std::unique_ptr<ScreenCastSession> screenCast(bool window, bool cursor, int fps) override;
    bool hasGrant(bool window) override;

    // The saved grants (not user settings: never in presets).
    static inline const QString screenGrantKey = QStringLiteral("capture.restoreToken.screen");
    static inline const QString windowGrantKey = QStringLiteral("capture.restoreToken.window");

private:
    SettingsStore& settings() const;
    // The portal's source types, read again at most every few seconds.
    uint sourceTypes();

    SettingsStore* m_settings;
    uint m_sourceTypes = 0;
    QElapsedTimer m_sourceTypesRead;
};
