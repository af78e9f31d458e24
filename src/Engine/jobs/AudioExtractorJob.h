#pragma once
#include <QStringList>
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/ffmpeg/ToolJob.h"

class SettingsStore;

// The Audio Extractor's jobs: the first audio stream of a file to an audio format.
namespace AudioExtractorJob {

struct Settings {
    QString presetID = QStringLiteral("mp3");
    bool normalize = false;

    static Settings read(const SettingsStore& store);
    OutputPreset preset() const { return OutputPreset::byID(presetID); }
};

inline const QString presetKey = QStringLiteral("ax.preset");
inline const QString normalizeKey = QStringLiteral("ax.normalize");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {presetKey, normalizeKey};

// "Extract audio from clip.mov".
QString title(const QString& input);
// Throws ToolError::message when the file has no audio stream.
FFmpegCommand command(const Settings& settings, const QString& input, const ProbeResult& probe, const QString& output);
JobPtr make(const Settings& settings, const QString& input, const QString& output);
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs);

} // namespace AudioExtractorJob
