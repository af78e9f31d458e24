#pragma once
#include "Engine/ffmpeg/EncoderCapabilities.h"
#include <QStringList>
#include "Engine/ffmpeg/ToolJob.h"

class SettingsStore;

// The Merge tool's one job: all files of the list, in order, joined into one file.
namespace MergeJob {

enum class Mode { reencode, fast };
QString modeText(Mode mode); // "Re-encode (any mix of files)", "Fast join (identical formats only)"
Mode modeFromText(const QString& text); // anything else reads as reencode
QList<Mode> allModes();

struct Settings {
    Mode mode = Mode::reencode;
    bool hardware = true;
    EncoderCapabilities encoders; // what the machine offers, captured when queued

    static Settings read(const SettingsStore& store);
};

inline const QString modeKey = QStringLiteral("merge.mode");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {modeKey};

// "mp4" for a re-encode; the first file's extension (or "mp4") for a fast join.
QString outputExtension(Mode mode, const QString& firstFile);
// "Merge 3 files".
QString title(int count);

// The concat demuxer's list: one "file '…'" line per clip, apostrophes escaped, joined
// by line feeds. Throws ToolError::message for a path it can't hold (a line break).
QString concatList(const QStringList& files);
// Throws ToolError::message naming the first clip whose streams differ from the first
// clip's (codec, size, frame rate, sound), since a copy join of those makes a broken file.
void checkIdentical(const QStringList& files, const QList<ProbeResult>& probes);

// Throws ToolError::message when a clip has no picture.
FFmpegCommand reencodeCommand(const Settings& settings, const QStringList& files, const QList<ProbeResult>& probes,
                              const QString& output);
// The copy join over a list file already written.
FFmpegCommand fastCommand(const QList<ProbeResult>& probes, const QString& listFile, const QString& output);

// Probes every clip when it runs; a clip that can't be probed fails the job, named.
JobPtr make(const Settings& settings, const QStringList& files, const QString& output);
// Reserves the output name; none for fewer than two files.
JobPtr job(const Settings& settings, const QStringList& files);

} // namespace MergeJob
