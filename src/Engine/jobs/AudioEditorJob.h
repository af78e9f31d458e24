#pragma once
#include <QStringList>
#include "Engine/core/Job.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QString>

class SettingsStore;

namespace AudioEditorJob {
inline const QString fadeInKey = QStringLiteral("ae.fadeIn");
inline const QString fadeOutKey = QStringLiteral("ae.fadeOut");
inline const QString volumeKey = QStringLiteral("ae.volume");
inline const QString normalizeKey = QStringLiteral("ae.normalize");
inline const QString trimSilenceKey = QStringLiteral("ae.trimSilence");
inline const QString formatKey = QStringLiteral("ae.format");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {fadeInKey, fadeOutKey, volumeKey, normalizeKey, trimSilenceKey, formatKey};
}

// The Audio Editor's settings, read once when an export is queued.
struct AudioEditSettings {
    double fadeIn = 0;      // seconds; 0 = none
    double fadeOut = 0;     // seconds; 0 = none
    double volumeDB = 0;    // whole decibels; 0 = unchanged
    bool normalize = false; // loudness to -16 LUFS
    bool trimSilence = false; // drop silence at both ends
    QString presetID = QStringLiteral("mp3"); // an audio OutputPreset id

    static AudioEditSettings read(const SettingsStore& settings);
};

// Exports a section of a file's first audio track with fades, gain, loudness
// normalisation and silence trimming.
namespace AudioEditorJob {

// The audio filter chain; empty when no edit applies.
QString filterChain(double length, double fadeIn, double fadeOut, double volumeDB, bool normalize, bool trimSilence);
// "Edit audio of interview.wav (00:01:05.00, 12.5 s)"
QString title(const QString& source, double start, double end);
// Arguments for the section; throws ToolError::message "<name> has no audio." when the
// probe found no audio stream.
FFmpegCommand command(const AudioEditSettings& settings, const QString& source, double start, double end,
                      const QString& output, const ProbeResult& probe);
// Reserves the output name ("-edited" + the format's extension) and makes the job; null
// when the section is empty.
JobPtr make(const AudioEditSettings& settings, const QString& source, double start, double end);

} // namespace AudioEditorJob
