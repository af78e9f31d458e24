/*
 * Turns stored settings into image conversion jobs. Settings::read replaces unusable stored values
 * once, batch passes each input on to make, and make wraps ImageTools::convert in an ImageJob.
 * Each job holds its own copy of the settings, so a later change in the store doesn't reach a job
 * already made.
 */
#include "Engine/jobs/ImageConverterJob.h"

#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/ToolJob.h"
#include "Engine/image/ImageTools.h"
#include "Engine/jobs/ImageJob.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace ImageConverterJob {

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    // A text that fromRawValue doesn't recognise leaves the struct's default, JPEG.
    s.format = ImageFormat::fromRawValue(store.stringValue(formatKey)).value_or(s.format);
    // A stored size beyond int reads as "keep": it can't be a longer side anyway.
    const qint64 stored = store.intValue(maxPixelKey, s.maxPixel);
    // Zero, negative and oversized values all end as 0: 2048 passes unchanged, 3000000000 doesn't
    // fit an int.
    s.maxPixel = (stored > 0 && stored <= std::numeric_limits<int>::max()) ? int(stored) : 0;
    // A damaged store must not reach the encoders as a quality that isn't a number.
    const double quality = store.doubleValue(qualityKey, s.quality);
    if (std::isfinite(quality))
        s.quality = quality;
    return s;
}

QString title(const Settings& settings, const QString& input)
{
    return QStringLiteral("Image ") + QFileInfo(input).fileName() + ToolJob::arrow + settings.format.rawValue().toUpper();
}

QString maxPixelText(int maxPixel)
{
    if (maxPixel < 1)
        return QStringLiteral("Keep original");
    return QString::number(maxPixel) + QStringLiteral(" px longest side");
}

JobPtr make(const Settings& settings, const QString& input, const QString& output)
{
    return ImageJob::make(title(settings, input), input, output, [settings, input, output](const WorkControl& control) {
        ImageTools::convert(input, output, settings.format, settings.maxPixel, settings.quality, control);
    });
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs)
{
    // Capturing by reference relies on perFile calling the lambda before it returns; make then
    // copies the settings into the job.
    return ToolJob::perFile(
        inputs, QString(), settings.format.ext(),
        [&settings](const QString& input, const QString& output) { return make(settings, input, output); });
}

} // namespace ImageConverterJob
