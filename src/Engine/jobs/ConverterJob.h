#pragma once
#include "Engine/ffmpeg/EncoderCapabilities.h"
#include <QStringList>
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/ffmpeg/ToolJob.h"

class SettingsStore;

// The Converter's jobs: each file to one chosen output format, optionally capped in height.
namespace ConverterJob {

// The settings a batch keeps from the moment it is queued.
struct Settings {
    QString presetID = QStringLiteral("mp4-h264");
    int maxHeight = 0; // 0 keeps the input's height
    double quality = 0.65;
    bool hardware = true;
    EncoderCapabilities encoders; // what the machine offers, captured when queued

    static Settings read(const SettingsStore& store);
    OutputPreset preset() const { return OutputPreset::byID(presetID); }
};

inline const QString presetKey = QStringLiteral("conv.preset");
inline const QString maxHeightKey = QStringLiteral("conv.maxHeight");
inline const QString qualityKey = QStringLiteral("conv.quality");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {presetKey, maxHeightKey, qualityKey};

// Whether the format scales at all (re-encoded video, not a remux).
bool scalesVideo(const OutputPreset& preset);

// "Convert clip.mov → MP4".
QString title(const Settings& settings, const QString& input);
// A missing probe (or duration) only means no progress fractions. Throws ToolError::message
// when the probe finds no sound for an audio format; sound alone goes into a video format's
// container as it is.
FFmpegCommand command(const Settings& settings, const QString& input, const std::optional<ProbeResult>& probe,
                      const QString& output);
JobPtr make(const Settings& settings, const QString& input, const QString& output);
// One job per input with its output name reserved now.
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs);

} // namespace ConverterJob
