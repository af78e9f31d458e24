#pragma once
#include "Engine/analysis/AspectPreset.h"
#include "Engine/analysis/CropMath.h"
#include "Engine/ffmpeg/EncoderCapabilities.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QRectF>
#include <QStringList>

class SettingsStore;

// Crop & Resize's jobs: each file cropped to a shape, or fitted into it with bars or a
// blurred fill, optionally scaled to a short side, encoded to MP4.
namespace CropJob {

// The settings a batch keeps from the moment it is queued.
struct Settings {
    AspectPreset aspect = AspectPreset::vertical;
    FitMethod method = FitMethod::crop;
    bool whiteBars = false;
    int shortSide = 0; // 0 keeps the source resolution
    QString formatID = QStringLiteral("mp4-h264");
    bool hardware = true;
    EncoderCapabilities encoders; // what the machine offers, captured when queued

    static Settings read(const SettingsStore& store);
    // A fit method needs a shape with a ratio.
    bool isValid() const { return method == FitMethod::crop || aspect != AspectPreset::free; }
    OutputPreset preset() const { return OutputPreset::byID(formatID); }
    QString barColor() const { return whiteBars ? QStringLiteral("white") : QStringLiteral("black"); }
};

inline const QString aspectKey = QStringLiteral("crop.aspect");
inline const QString methodKey = QStringLiteral("crop.method");
inline const QString whiteBarsKey = QStringLiteral("crop.whiteBars");
inline const QString sizeKey = QStringLiteral("crop.size");
inline const QString formatKey = QStringLiteral("crop.format");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {aspectKey, methodKey, whiteBarsKey, sizeKey, formatKey};

inline constexpr double quality = 0.7;
inline const QString extension = QStringLiteral("mp4");
// The size picker's short sides; 0 keeps the source resolution.
inline const QList<int> shortSides {0, 720, 1080, 1440, 2160};
// The two formats offered: H.264 and HEVC in MP4.
inline const QStringList formatIDs {QStringLiteral("mp4-h264"), QStringLiteral("mp4-hevc")};

// "9x16", or "cropped" for the free shape.
QString suffix(const Settings& settings);
// "Crop clip.mov to 9:16", "Reshape clip.mov to 4:5".
QString title(const Settings& settings, const QString& input);
// The plan for a displayed source size; none when the source has no usable picture.
std::optional<CropPlan> plan(const Settings& settings, QSize displayed, std::optional<QRectF> handRect);
// Throws ToolError::message when the probe finds no picture, or one too small to crop.
FFmpegCommand command(const Settings& settings, std::optional<QRectF> handRect, const QString& input,
                      const ProbeResult& probe, const QString& output);
JobPtr make(const Settings& settings, std::optional<QRectF> handRect, const QString& input, const QString& output);
// One job per input with its output name reserved now. The hand-placed rectangle applies
// to a single cropped file only; several files are cropped from their centre.
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs, std::optional<QRectF> handRect = {});

} // namespace CropJob
