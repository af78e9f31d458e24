#pragma once
#include "Engine/core/Job.h"
#include "Engine/core/RawValue.h"

#include <QList>
#include <QStringList>

class SettingsStore;

// The Image Upscaler's jobs: each photo enlarged natively, named with the scale.
namespace UpscalerJob {

// The output format; its raw value is also its label.
enum class Format { original, png, jpeg, heic, tiff };
inline constexpr RawValues<Format, 5> formatValues {{
    {Format::original, "Same as original"},
    {Format::png, "PNG"},
    {Format::jpeg, "JPEG"},
    {Format::heic, "HEIC"},
    {Format::tiff, "TIFF"},
}};

inline const QString factorKey = QStringLiteral("up.factor");
inline const QString denoiseKey = QStringLiteral("up.denoise");
inline const QString sharpenKey = QStringLiteral("up.sharpen");
inline const QString formatKey = QStringLiteral("up.format");

// The "Scale" choices.
inline const QList<double> factorChoices = {1.5, 2.0, 3.0, 4.0};

// The settings a batch keeps from the moment it is queued. Values outside the controls
// (an edited settings file) are used as stored; the upscaling refuses unusable factors.
struct Settings {
    double factor = 2.0;
    double denoise = 0.3;
    double sharpen = 0.5;
    Format format = Format::original;

    static Settings read(const SettingsStore& store);
};

// "2x", "1.5x": whole factors without decimals, others in their shortest form.
QString factorLabel(double factor);
// "2×", "1.5×" for the picker.
QString factorTitle(double factor);
// "Off" at exactly 0, otherwise the whole percentage ("30%").
QString strengthText(double strength);
// The extension of the output: the photo's own for "Same as original" (jpg for jpg and
// jpeg, heic, png, tiff, tif; png for anything else), else the format's.
QString outputExtension(Format format, const QString& input);
// "Upscale beach.jpg 2x".
QString title(const Settings& settings, const QString& input);

JobPtr make(const Settings& settings, const QString& input, const QString& output);
// One job per photo, named "<base>-<factor label>.<ext>", reserved now.
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs);

} // namespace UpscalerJob
