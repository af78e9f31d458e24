#pragma once
#include <QStringList>
#include "Engine/core/Job.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QString>
#include <optional>

class SettingsStore;

// What the Thumbnails screen makes, stored by its title.
enum class ThumbnailMode { sheet, frame };

namespace ThumbnailModes {
QString title(ThumbnailMode mode); // "Contact sheet", "Single frame"
std::optional<ThumbnailMode> fromTitle(const QString& title);
} // namespace ThumbnailModes

namespace ThumbnailsJob {
inline const QString modeKey = QStringLiteral("thumb.mode");
inline const QString columnsKey = QStringLiteral("thumb.columns");
inline const QString rowsKey = QStringLiteral("thumb.rows");
inline const QString tileWidthKey = QStringLiteral("thumb.tileWidth");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {modeKey, columnsKey, rowsKey, tileWidthKey};
}

// The Thumbnails settings, read once when jobs are queued.
struct ThumbnailSettings {
    ThumbnailMode mode = ThumbnailMode::sheet; // stored by its title
    int columns = 4;     // 2 to 8
    int rows = 4;        // 2 to 10
    int tileWidth = 320; // pixels

    static ThumbnailSettings read(const SettingsStore& settings);
};

// Contact sheets (a JPEG grid of evenly spaced frames) and single frames (PNG).
namespace ThumbnailsJob {

// Seconds between the frames of a sheet.
double interval(double duration, int columns, int rows);
// "fps=1/6.250,scale=320:-2,tile=4x4:padding=6:margin=6:color=black"
QString sheetGraph(double interval, int tileWidth, int columns, int rows);
QString sheetTitle(const QString& source); // "Contact sheet from clip.mov"
QString frameTitle(const QString& source, double at); // "Frame at 00:01:23.25 from clip.mov"

// Throws ToolError::message "Couldn't read the duration of <name>." when the probe failed
// or found no duration, and "<name> has no video." when it found no picture stream.
FFmpegCommand sheetCommand(const ThumbnailSettings& settings, const QString& source, const QString& output,
                           const std::optional<ProbeResult>& probe);
// The time actually used: kept inside the file (on its last frame at the latest) when
// the probe knows the duration.
double frameTime(double at, const std::optional<ProbeResult>& probe);
// Throws ToolError::message "<name> has no video." when the probe found no picture stream.
FFmpegCommand frameCommand(const QString& source, double at, const QString& output,
                           const std::optional<ProbeResult>& probe);

// One sheet job per source ("-sheet.jpg"), in order.
QList<JobPtr> makeSheets(const ThumbnailSettings& settings, const QStringList& sources);
// The frame job ("-frame.png"); null without a source.
JobPtr makeFrame(const QString& source, double at);

} // namespace ThumbnailsJob
