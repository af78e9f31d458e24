#pragma once
#include "Engine/ffmpeg/EncoderCapabilities.h"
#include <QStringList>
#include "Engine/core/WorkControl.h"
#include "Engine/ffmpeg/ToolJob.h"
#include "Engine/image/WatermarkPosition.h"

#include <QList>
#include <QString>
#include <optional>
#include <stop_token>

class SettingsStore;

// The Watermark tool's jobs: photos stamped natively (keeping their format), videos
// overlaid with a PNG of the mark by ffmpeg and written as MP4.
namespace WatermarkJob {

// Text or logo mark, stored and shown by its title.
enum class Kind { text, logo };
QString kindTitle(Kind kind); // "Text", "Logo"
std::optional<Kind> kindFromTitle(const QString& title);

inline const QString kindKey = QStringLiteral("wm.kind");
inline const QString textKey = QStringLiteral("wm.text");
inline const QString logoPathKey = QStringLiteral("wm.logoPath");
inline const QString positionKey = QStringLiteral("wm.position");
inline const QString textSizeKey = QStringLiteral("wm.textSize");
inline const QString logoSizeKey = QStringLiteral("wm.logoSize");
inline const QString opacityKey = QStringLiteral("wm.opacity");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {kindKey, textKey, logoPathKey, positionKey, textSizeKey, logoSizeKey, opacityKey};
inline const QString defaultText = QStringLiteral("\u00A9 My Studio");

// The settings, read once when jobs are queued; each job keeps its own copy.
struct Settings {
    Kind kind = Kind::text;
    QString text = defaultText;  // untrimmed
    QString logoPath;
    WatermarkPosition position = WatermarkPosition::bottomRight;
    double textSize = 5;         // percent of the picture's height
    double logoSize = 15;        // percent of the picture's width
    double opacity = 0.8;        // 0.1 … 1
    bool hardware = true;
    EncoderCapabilities encoders; // what the machine offers, captured when queued

    static Settings read(const SettingsStore& store);
    // The logo's path when one is set and something exists there.
    std::optional<QString> logoURL() const;
    // Logo: a logo exists; text: something besides blanks and tabs.
    bool isReady() const;
};

// Photos are files whose extension names an image type; everything else is a video.
bool isPhoto(const QString& path);
// "jpg", "png", … for photos (PhotoWatermark::outputExtension), "mp4" for videos.
QString outputExtension(const QString& path);
QString title(const QString& path); // "Watermark clip.mov"
QString opacityText(double opacity); // "%.2f"

// Displayed size of the picture (rotation 90/270 swaps the stored sides).
std::optional<int> displayedWidth(const ProbeResult& probe);
std::optional<int> displayedHeight(const ProbeResult& probe);
// Logo width in pixels: displayed width (1920 unknown) × fraction, truncated, made even; below 4 → 2.
int logoWidth(const ProbeResult& probe, double fraction);
// Text image font size: fraction × displayed height (1080 unknown).
double textFontSize(const ProbeResult& probe, double fraction);
// "[1:v]<scaling>format=rgba,colorchannelmixer=aa=0.80[mark];[0:v][mark]overlay=<xy>[v]"
QString filterGraph(const QString& scaling, double opacity, WatermarkPosition position);
// The ffmpeg arguments of a video job once the mark file exists.
FFmpegCommand videoCommand(const Settings& settings, const QString& input, const QString& markFile,
                           const ProbeResult& probe, const QString& output);

// The photo job's body: stamps `input` into `output`, on `control`'s bar. Throws ToolError.
void stampPhoto(const Settings& settings, const QString& input, const QString& output, const WorkControl& control = {});

JobPtr makePhoto(const Settings& settings, const QString& input, const QString& output);
JobPtr makeVideo(const Settings& settings, const QString& input, const QString& output);
// One job per file, in order, with reserved outputs "<base>-watermarked.<ext>". Empty when not ready.
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs);

} // namespace WatermarkJob
