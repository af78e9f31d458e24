#pragma once
#include "Engine/core/Job.h"
#include "Engine/image/ImageFormat.h"

#include <QList>
#include <QStringList>

class SettingsStore;

// The Image Converter's jobs: each photo to one image format, optionally shrunk, natively.
namespace ImageConverterJob {

inline const QString formatKey = QStringLiteral("img.format");
inline const QString maxPixelKey = QStringLiteral("img.maxPixel");
inline const QString qualityKey = QStringLiteral("img.quality");

// The "Max size" choices: 0 keeps the picture's size, the rest cap its longer side.
inline const QList<int> maxPixelChoices = {0, 4096, 2048, 1600, 1080, 512};

// The settings a batch keeps from the moment it is queued.
struct Settings {
    ImageFormat format = ImageFormat::jpeg; // stored by its raw value ("jpeg")
    int maxPixel = 0;
    double quality = 0.85; // handed to every format; only JPEG and HEIC use it

    static Settings read(const SettingsStore& store);
};

// "Image IMG_0042.HEIC → JPEG".
QString title(const Settings& settings, const QString& input);
// "Keep original", "4096 px longest side".
QString maxPixelText(int maxPixel);

JobPtr make(const Settings& settings, const QString& input, const QString& output);
// One job per photo, named "<base>.<ext>" in the output folder, reserved now.
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs);

} // namespace ImageConverterJob
