#pragma once
#include "Engine/analysis/AspectPreset.h"
#include "Engine/analysis/Reframer.h"
#include "Engine/core/RawValue.h"
#include "Engine/ffmpeg/EncoderCapabilities.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/ffmpeg/ToolJob.h"

class SettingsStore;

// Auto Reframe's jobs: track faces (or upper bodies) through a landscape video, then
// encode it cropped to a narrower shape whose crop follows them.
namespace ReframeJob {

// How calmly the virtual camera moves, as the screen offers it.
enum class Motion { responsive, balanced, smooth };
inline constexpr RawValues<Motion, 3> motionRawValues{{
    {Motion::responsive, "Responsive"},
    {Motion::balanced, "Balanced"},
    {Motion::smooth, "Smooth"},
}};
Reframer::Motion cameraMotion(Motion motion);

// The shapes the screen offers, in its order.
const QList<AspectPreset>& offeredShapes();

inline const QString shapeKey = QStringLiteral("rf.shape");
inline const QString motionKey = QStringLiteral("rf.motion");
inline const QString bodiesKey = QStringLiteral("rf.bodies");
inline const QString sizeKey = QStringLiteral("rf.size");
inline const QString formatKey = QStringLiteral("rf.format");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {shapeKey, motionKey, bodiesKey, sizeKey, formatKey};

// The settings a batch keeps from the moment it is queued.
struct Settings {
    AspectPreset shape = AspectPreset::vertical;
    Motion motion = Motion::balanced;
    bool includeBodies = true;
    int shortSide = 1080; // 0 keeps the crop's own resolution
    QString formatID = QStringLiteral("mp4-h264");
    bool hardware = true;
    EncoderCapabilities encoders; // what the machine offers, captured when queued

    static Settings read(const SettingsStore& store);
    OutputPreset preset() const { return OutputPreset::byID(formatID); }
};

inline constexpr double samplesPerSecond = 5;
inline constexpr double pathRate = 30;
inline constexpr double quality = 0.7;
inline constexpr double trackingShare = 0.45;

// The sizes of one reframing, for a displayed source size W × H: the crop box as
// fractions of the picture, the output, and the size the whole picture is scaled to so
// that the crop box becomes the output.
struct Geometry {
    double boxWidth = 1, boxHeight = 1;
    int outputWidth = 0, outputHeight = 0;
    int scaledWidth = 0, scaledHeight = 0;
};
Geometry geometry(double ratio, int width, int height, int shortSide);

// The -vf graph: the scale, the named crop starting at the path's first position, and
// the sendcmd step reading `commandFile` (escaped for the graph) when the crop moves.
QString graph(const Geometry& geometry, const Reframer::Commands& commands, const QString& commandFile);

// "reframed-9x16".
QString suffix(AspectPreset shape);
// "Reframe interview.mov to 9:16".
QString title(AspectPreset shape, const QString& input);

// The encode after tracking: reads `commandFile` (which the caller has written).
FFmpegCommand command(const Settings& settings, const QString& input, const ProbeResult& probe,
                      const Geometry& geometry, const Reframer::Commands& commands, const QString& commandFile,
                      const QString& output);
JobPtr make(const Settings& settings, const QString& input, const QString& output);
// One job per input with its output name reserved now; none for the free shape, which
// has no ratio to follow.
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs);

} // namespace ReframeJob
