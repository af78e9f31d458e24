#pragma once
#include "Engine/ffmpeg/EncoderCapabilities.h"
#include <QStringList>
#include "Engine/core/Job.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QString>
#include <optional>

class SettingsStore;

namespace TrimJob {
inline const QString fastKey = QStringLiteral("trim.fast");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {fastKey};
}

// The Trim tool's settings, read once when a cut is queued.
struct TrimSettings {
    bool fast = true;     // stream copy instead of re-encoding
    bool hardware = true; // used only when re-encoding
    EncoderCapabilities encoders; // what the machine offers, captured when queued

    static TrimSettings read(const SettingsStore& settings);
};

// Cuts one section of a file: by stream copy (lands on keyframes) or re-encoded to H.264 MP4.
namespace TrimJob {

// True when [start, end] is a section worth queuing (end strictly after start, both numbers).
bool isSection(double start, double end);
// The source's own extension for a fast cut (case kept), else "mp4".
QString outputExtension(const QString& source, bool fast);
// "Trim clip.mov (00:00:05.00–00:00:12.50)"
QString title(const QString& source, double start, double end);
// Arguments for the section, with the section's length as the progress duration.
FFmpegCommand command(const TrimSettings& settings, const QString& source, double start, double end,
                      const QString& output);
// What the job row says when a fast cut can't start where asked: "Starts at 00:00:04.00,
// the last keyframe before 00:00:05.30 (…)."; empty when it starts there (or it is unknown).
QString startNote(double start, std::optional<double> keyframe);
// Reserves the output name and makes the job; null when the section is empty. A fast cut
// of a video notes (Job::addNote) where it really starts when that is an earlier keyframe.
JobPtr make(const TrimSettings& settings, const QString& source, double start, double end);

} // namespace TrimJob
