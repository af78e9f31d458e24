#pragma once
#include "Engine/ffmpeg/EncoderCapabilities.h"
#include <QStringList>
#include "Engine/ffmpeg/ToolJob.h"

class SettingsStore;

// The Compressor's jobs: MP4 at a bit rate worked out from a wanted output size.
namespace CompressorJob {

// How the target is stated; stored by its text.
enum class Mode { percent, size };
QString modeText(Mode mode);          // "Percent of original", "Target size"
Mode modeFromText(const QString& text); // anything else reads as percent
QList<Mode> allModes();

struct Settings {
    Mode mode = Mode::percent;
    double percent = 40;
    double targetMB = 25; // megabytes of 1,000,000 bytes
    int maxHeight = 0;
    bool hevc = false;
    bool hardware = true;
    EncoderCapabilities encoders; // what the machine offers, captured when queued

    static Settings read(const SettingsStore& store);
};

inline const QString modeKey = QStringLiteral("comp.mode");
inline const QString percentKey = QStringLiteral("comp.percent");
inline const QString targetMBKey = QStringLiteral("comp.targetMB");
inline const QString maxHeightKey = QStringLiteral("comp.maxHeight");
inline const QString hevcKey = QStringLiteral("comp.hevc");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {modeKey, percentKey, targetMBKey, maxHeightKey, hevcKey};

// Video bit rate in bits per second (before truncation), at least 150000.
double videoBitRate(const Settings& settings, qint64 inputBytes, double duration, bool hasAudio);
// The encoder part: the encoder the MP4 formats would pick, with bit-rate control instead of a quality.
QStringList encoderArgs(const Settings& settings);

// "Compress clip.mov".
QString title(const QString& input);
// `inputBytes`: the input's size when the probe has none (0 when unknown).
// Throws ToolError::message when the duration or the picture is missing.
FFmpegCommand command(const Settings& settings, const QString& input, const ProbeResult& probe, qint64 inputBytes,
                      const QString& output);
JobPtr make(const Settings& settings, const QString& input, const QString& output);
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs);

} // namespace CompressorJob
