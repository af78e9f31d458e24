#pragma once
#include "Engine/analysis/DetectedScene.h"
#include "Engine/core/RawValue.h"
#include "Engine/ffmpeg/EncoderCapabilities.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QList>
#include <QString>

class SettingsStore;

// What the Scene Detection tool makes of the scenes it found: a clip per scene (stream
// copy or frame-accurate re-encode), a still per scene, and a CSV list of all scenes.
namespace SceneExportJob {

// How selected scenes are cut into clips, stored by its text.
enum class SplitMethod { fast, exact };
inline constexpr RawValues<SplitMethod, 2> splitMethods {{
    {SplitMethod::fast, "Fast (keyframes)"},
    {SplitMethod::exact, "Exact (frame-accurate)"},
}};

// The tool's settings: the analysis reads threshold and minimum when it starts, the
// exports read the rest when they are queued.
struct Settings {
    double threshold = 0.3; // scene score that always makes a cut
    double minimum = 1.0; // shortest scene, seconds
    SplitMethod method = SplitMethod::exact;
    bool hardware = true;
    EncoderCapabilities encoders; // what the machine offers, captured when queued

    static Settings read(const SettingsStore& store);
};

inline const QString thresholdKey = QStringLiteral("scenes.threshold");
inline const QString minimumKey = QStringLiteral("scenes.minimum");
inline const QString methodKey = QStringLiteral("scenes.method");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {thresholdKey, minimumKey, methodKey};

// The slider ranges the screen offers.
inline constexpr double fewestCuts = 0.6; // threshold at "Fewer cuts"
inline constexpr double mostCuts = 0.15; // threshold at "More cuts"
inline constexpr double shortestMinimum = 0.2;
inline constexpr double longestMinimum = 5.0;

// "scene-03", "scene-100".
QString suffix(qint64 index);
// The source's extension for a fast split (case kept), else "mp4".
QString clipExtension(const QString& source, SplitMethod method);
// "Scene 3 of holiday.mov"
QString clipTitle(const QString& source, const DetectedScene& scene);
// "Still of scene 3"
QString stillTitle(const DetectedScene& scene);

// Fast: the scene copied from the keyframe at or before its start. Exact: the frames from half
// a frame (of `frameRate`, the base rate) before its start to half a frame before its end, each
// once and at its own time, the first at 0 and the last held up to the scene's end, with the
// scene's sound, re-encoded as H.264 MP4: the clip lasts as long as the scene. Progress runs
// over the scene's length.
FFmpegCommand clipCommand(const Settings& settings, const QString& source, const DetectedScene& scene, double frameRate,
                          const QString& output);
// One PNG frame at the scene's picture time.
FFmpegCommand stillCommand(const QString& source, const DetectedScene& scene, const QString& output);

// A clip job. A failed run removes what it wrote; a failed stream copy says that the Exact
// method is the way to split that file.
JobPtr makeClip(const Settings& settings, const QString& source, const DetectedScene& scene, double frameRate,
                const QString& output);
JobPtr makeStill(const QString& source, const DetectedScene& scene, const QString& output);
// One job per scene, in order, each output name reserved now.
QList<JobPtr> clips(const Settings& settings, const QString& source, const QList<DetectedScene>& scenes, double frameRate);
QList<JobPtr> stills(const QString& source, const QList<DetectedScene>& scenes);

// The CSV list: the header, then one line per scene; LF between lines, none at the end;
// numbers with a point whatever the locale.
QString sceneListText(const QList<DetectedScene>& scenes);
// Writes the list under "<base>-scenes.csv" in the output folder, complete or not at all and
// never over another file; returns its path. Throws ToolError::message
// "Couldn't save the scene list: <reason>".
QString saveSceneList(const QString& source, const QList<DetectedScene>& scenes);

} // namespace SceneExportJob
