#pragma once
#include <QString>
#include <QStringList>

class SettingsStore;

// What one recording records and how; the Screen Recorder page reads it from its settings
// when Start is pressed.
struct RecordingOptions {
    struct Source {
        enum class Kind { display, window };
        Kind kind = Kind::display;
        quint32 id = 0; // a CaptureDisplay's or a CaptureWindow's id; display 0 means the first
        static Source display(quint32 id) { return {Kind::display, id}; }
        static Source window(quint32 id) { return {Kind::window, id}; }
        bool operator==(const Source&) const = default;
    };

    Source source;
    bool systemAudio = true;
    bool microphone = false;
    bool showCursor = true;
    bool showClicks = false;
    int fps = 30;
    bool retina = true;
    bool hevc = false;
    int countdown = 3; // seconds; 0 or less starts at once
    bool hideApp = true;

    // The nine settings as stored (values outside the page's choices pass unchanged).
    static RecordingOptions read(const SettingsStore& store, Source source);
    bool operator==(const RecordingOptions&) const = default;

    // The settings keys.
    static inline const QString systemAudioKey = QStringLiteral("rec.systemAudio");
    static inline const QString microphoneKey = QStringLiteral("rec.microphone");
    static inline const QString cursorKey = QStringLiteral("rec.cursor");
    static inline const QString clicksKey = QStringLiteral("rec.clicks");
    static inline const QString fpsKey = QStringLiteral("rec.fps");
    static inline const QString retinaKey = QStringLiteral("rec.retina");
    static inline const QString hevcKey = QStringLiteral("rec.hevc");
    static inline const QString countdownKey = QStringLiteral("rec.countdown");
    static inline const QString hideAppKey = QStringLiteral("rec.hideApp");
    // Every key above, in the order the screen shows them: what a saved preset keeps.
    static inline const QStringList settingsKeys = {systemAudioKey, microphoneKey, cursorKey, clicksKey, fpsKey,
                                                    retinaKey, hevcKey, countdownKey, hideAppKey};
};
