#pragma once
#include "Engine/analysis/Stabilizer.h"
#include "Engine/core/RawValue.h"
#include "Engine/ffmpeg/EncoderCapabilities.h"
#include "Engine/ffmpeg/ToolJob.h"

class SettingsStore;

// The Stabilizer's jobs: measure each file's camera motion, then encode the steadied
// video (or the source and the result side by side) to MP4.
namespace StabilizerJob {

enum class Strength { light, medium, strong };
inline constexpr RawValues<Strength, 3> strengthTitles {{
    {Strength::light, "Light"},
    {Strength::medium, "Medium"},
    {Strength::strong, "Strong"},
}};

enum class Output { stabilized, comparison };
inline constexpr RawValues<Output, 2> outputTitles {{
    {Output::stabilized, "Stabilized video"},
    {Output::comparison, "Side-by-side comparison"},
}};

// How long the camera path is smoothed and how much room the margin gives.
Stabilizer::Settings settingsFor(Strength strength);

// The settings a batch keeps from the moment it is queued.
struct Settings {
    Strength strength = Strength::medium;
    bool zoom = true; // enlarge by zooming; off: black borders that move with the picture
    Output output = Output::stabilized;
    bool hardware = true;
    EncoderCapabilities encoders; // what the machine offers, captured when queued

    static Settings read(const SettingsStore& store);
};

inline const QString strengthKey = QStringLiteral("stab.strength");
inline const QString zoomKey = QStringLiteral("stab.zoom");
inline const QString outputKey = QStringLiteral("stab.output");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {strengthKey, zoomKey, outputKey};

// The share of the progress bar the measurement takes.
inline constexpr double analysisShare = 0.4;
inline constexpr double quality = 0.65;

QString title(const QString& input); // "Stabilize clip.mov"
QString suffix(Output output); // "stabilized", "stabilized-compare"
// Width of each half of the comparison: half the displayed width, even, at least 2;
// 960 when the probe knows no width.
int halfWidth(const ProbeResult& probe);

// The encode, given the stabilizing graph `graph` (from Stabilizer::filter).
FFmpegCommand command(const Settings& settings, const QString& input, const QString& graph, const ProbeResult& probe,
                      const QString& output);
// Probes, measures (0..0.4 of the progress), writes the command file (removed when the
// job ends, however it ends) and encodes (0.4..1).
JobPtr make(const Settings& settings, const QString& input, const QString& output);
// One job per input with its output name reserved now.
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs);

} // namespace StabilizerJob
