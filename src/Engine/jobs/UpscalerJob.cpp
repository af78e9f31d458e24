/*
 * Makes one upscaling job per photo, with the work done by Upscaler in-process, not by an ffmpeg
 * command. batch derives the name suffix from the factor and the extension from the format, then
 * make wraps the call to Upscaler::upscale in a function for the job to run. The same factor label
 * appears in the file name and the job title.
 */
#include "Engine/jobs/UpscalerJob.h"

#include "Engine/analysis/Upscaler.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/image/PhotoWatermark.h"
#include "Engine/jobs/ImageJob.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace UpscalerJob {

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.factor = store.doubleValue(factorKey, s.factor);
    s.denoise = store.doubleValue(denoiseKey, s.denoise);
    s.sharpen = store.doubleValue(sharpenKey, s.sharpen);
    s.format = fromRawValue(formatValues, store.stringValue(formatKey), s.format);
    return s;
}

QString factorLabel(double factor)
{
    // The finite and size checks keep the conversion to qint64 in range, as an out-of-range one is
    // undefined. 2.0 gives "2x"; 1.5 isn't whole and falls through to the shortest form, "1.5x".
    if (std::isfinite(factor) && std::abs(factor) < 1e15 && factor == std::round(factor))
        return QString::number(qint64(std::round(factor))) + QLatin1Char('x');
    return QString::number(factor, 'g', QLocale::FloatingPointShortest) + QLatin1Char('x');
}

QString factorTitle(double factor)
{
    QString label = factorLabel(factor);
    // Relies on factorLabel ending in exactly one character, the plain x, which is swapped for the
    // multiplication sign.
    label.chop(1);
    return label + QStringLiteral("\u00d7");
}

QString strengthText(double strength)
{
    return strength == 0 ? QStringLiteral("Off") : ImageJob::percentText(strength);
}

QString outputExtension(Format format, const QString& input)
{
    switch (format) {
    case Format::original:
        return PhotoWatermark::outputExtension(input);
    case Format::png:
        return QStringLiteral("png");
    case Format::jpeg:
        return QStringLiteral("jpg");
    case Format::heic:
        return QStringLiteral("heic");
    case Format::tiff:
        return QStringLiteral("tiff");
    }
    return QStringLiteral("png");
}

QString title(const Settings& settings, const QString& input)
{
    return QStringLiteral("Upscale ") + QFileInfo(input).fileName() + QLatin1Char(' ') + factorLabel(settings.factor);
}

JobPtr make(const Settings& settings, const QString& input, const QString& output)
{
    // Everything is captured by value, since the job runs after make has returned.
    return ImageJob::make(title(settings, input), input, output, [settings, input, output](const WorkControl& control) {
        Upscaler::upscale(input, output, settings.factor, settings.denoise, settings.sharpen, control);
    });
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs)
{
    QList<JobPtr> jobs;
    const QString suffix = factorLabel(settings.factor);
    // The extension is worked out per photo because Format::original depends on the input; the
    // suffix is the same for the whole batch.
    for (const QString& input : inputs)
        jobs.append(make(settings, input, AppSettings::outputURL(input, suffix, outputExtension(settings.format, input))));
    return jobs;
}

} // namespace UpscalerJob
