/*
 * Turns the stored watermark settings and a list of files into jobs. batch sorts each input by its
 * extension: a photo job runs stampPhoto, which hands a text or logo mark to PhotoWatermark, while
 * a video job waits for its probe, writes the mark to a temporary PNG and returns the ffmpeg
 * command that overlays it. Sizes are stored as percentages and divided by 100 on the way to
 * either road. The logo is opened only when a job runs, so it is looked up again there.
 */
#include "Engine/jobs/WatermarkJob.h"

#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/core/AppSettings.h"
#include "Engine/image/ImageSource.h"
#include "Engine/image/ImageTools.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/image/PhotoWatermark.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/ImageJob.h"
#include "Engine/core/ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <cmath>

namespace WatermarkJob {

QString kindTitle(Kind kind)
{
    return kind == Kind::logo ? QStringLiteral("Logo") : QStringLiteral("Text");
}

std::optional<Kind> kindFromTitle(const QString& title)
{
    if (title == "Text")
        return Kind::text;
    if (title == "Logo")
        return Kind::logo;
    return std::nullopt;
}

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.kind = kindFromTitle(store.stringValue(kindKey)).value_or(Kind::text);
    // A text saved as empty stays empty, and isReady then refuses it; only a missing key brings
    // the default.
    s.text = store.contains(textKey) ? store.stringValue(textKey) : defaultText;
    s.logoPath = store.stringValue(logoPathKey);
    s.position = WatermarkPosition::fromRawValue(store.stringValue(positionKey)).value_or(WatermarkPosition::bottomRight);
    s.textSize = store.doubleValue(textSizeKey, 5);
    s.logoSize = store.doubleValue(logoSizeKey, 15);
    s.opacity = std::clamp(store.doubleValue(opacityKey, 0.8), 0.1, 1.0);
    s.hardware = ToolJob::hardwareSetting(store);
    s.encoders = EncoderCapabilities::current();
    return s;
}

std::optional<QString> Settings::logoURL() const
{
    if (logoPath.isEmpty() || !QFileInfo::exists(logoPath))
        return std::nullopt;
    return logoPath;
}

bool Settings::isReady() const
{
    if (kind == Kind::logo)
        return logoURL().has_value();
    for (QChar c : text)
        if (c != ' ' && c != '\t')
            return true;
    return false;
}

bool isPhoto(const QString& path)
{
    static const QMimeDatabase db;
    // Matching by extension never opens the file. An unknown extension gives the default type,
    // which the next line rejects, so such a file goes the video road.
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() && type.name().startsWith("image/");
}

QString outputExtension(const QString& path)
{
    return isPhoto(path) ? PhotoWatermark::outputExtension(path) : QStringLiteral("mp4");
}

QString title(const QString& path)
{
    return "Watermark " + QFileInfo(path).fileName();
}

QString opacityText(double opacity)
{
    return QString::asprintf("%.2f", opacity);
}

static bool turned(const ProbeResult& probe)
{
    // The sign doesn't matter: -90 and 270 both leave 90, while 0 and 180 leave 0.
    return std::abs(probe.rotation) % 180 == 90;
}

std::optional<int> displayedWidth(const ProbeResult& probe)
{
    return turned(probe) ? probe.height : probe.width;
}

std::optional<int> displayedHeight(const ProbeResult& probe)
{
    return turned(probe) ? probe.width : probe.height;
}

int logoWidth(const ProbeResult& probe, double fraction)
{
    // A displayed width of 854 at 0.25 gives 213.5, cut to 213 and then lowered to 212. Results of
    // 0 to 3 all end as 2, so scale never gets a zero width.
    int width = int(double(displayedWidth(probe).value_or(1920)) * fraction);
    if (width % 2 != 0)
        width -= 1;
    return width < 4 ? 2 : width;
}

double textFontSize(const ProbeResult& probe, double fraction)
{
    return fraction * double(displayedHeight(probe).value_or(1080));
}

QString filterGraph(const QString& scaling, double opacity, WatermarkPosition position)
{
    // Input 0 is the video and input 1 the mark. format=rgba comes first because colorchannelmixer
    // needs an alpha channel to multiply; a logo's transparent parts stay transparent. The opacity
    // must keep a decimal point, as a comma would start a new filter.
    return "[1:v]" + scaling + "format=rgba,colorchannelmixer=aa=" + opacityText(opacity) + "[mark];"
        + "[0:v][mark]overlay=" + position.overlayExpression() + "[v]";
}

FFmpegCommand videoCommand(const Settings& settings, const QString& input, const QString& markFile,
                           const ProbeResult& probe, const QString& output)
{
    // The trailing comma joins this to the format filter, and -2 keeps the logo's proportions with
    // an even height. Text needs no scaling: its image is already drawn at the final size.
    const QString scaling = settings.kind == Kind::logo
        ? "scale=" + QString::number(logoWidth(probe, settings.logoSize / 100)) + ":-2,"
        : QString();
    const OutputPreset format = OutputPreset::byID("mp4-h264");
    const HardwareChoice hardware = format.hardwareChoice(settings.encoders, settings.hardware);
    QString graph = filterGraph(scaling, settings.opacity, settings.position);
    // The upload has to come after overlay, which works on frames in system memory. The 3 is the
    // length of "[v]", so the graph must keep ending in that label.
    if (hardware.isVaapi())
        graph.insert(graph.size() - 3, QLatin1Char(',') + hardware.uploadFilter()); // before the final "[v]"
    // ffmpeg applies input options to the next -i, so each file's options stand right before it.
    // The question mark in "0:a?" lets a video without sound through.
    QStringList args = FFmpeg::literalInputOptions(input) + QStringList { "-i", input } + FFmpeg::literalInputOptions(markFile)
        + QStringList { "-i", markFile, "-filter_complex", graph, "-map", "[v]", "-map", "0:a?" };
    args += format.codecArgs(hardware, 0.65);
    args << output;
    return { args, probe.duration, {}, hardware };
}

void stampPhoto(const Settings& settings, const QString& input, const QString& output, const WorkControl& control)
{
    PhotoWatermark::Mark mark = PhotoWatermark::Mark::makeText(settings.text, settings.textSize / 100);
    if (settings.kind == Kind::logo) {
        // The logo may have gone since the job was queued. A missing file and an undecodable one
        // both leave the image null and end in the same error.
        const std::optional<QString> logo = settings.logoURL();
        QImage image;
        // Upright, as the screen's preview and the video mark show it.
        if (logo)
            image = ImageSource(*logo).decodeUpright();
        if (image.isNull())
            throw ToolError::message("Couldn't read the logo image.");
        mark = PhotoWatermark::Mark::makeLogo(image, settings.logoSize / 100);
    }
    PhotoWatermark::apply(mark, input, output, settings.position, settings.opacity, control);
}

JobPtr makePhoto(const Settings& settings, const QString& input, const QString& output)
{
    // The captures are copies because the job can run after this call's references are gone.
    return ImageJob::make(title(input), input, output, [settings, input, output](const WorkControl& control) {
        stampPhoto(settings, input, output, control);
    });
}

JobPtr makeVideo(const Settings& settings, const QString& input, const QString& output)
{
    // The name is fixed here so that the job body and the removal below share one file.
    const QString markFile = AppSettings::temporaryFile("png");
    JobPtr road = ToolJob::make(title(input), output, { input }, ToolJob::Probing::required,
        [settings, input, output, markFile](const std::optional<ProbeResult>& probed) {
            // Without a probe result the empty one has no video codec, so the job stops at the
            // next check.
            const ProbeResult probe = probed.value_or(ProbeResult {});
            if (!probe.videoCodec)
                throw ToolError::message(QFileInfo(input).fileName() + " has no video.");
            // A retry renders the mark afresh.
            QFile::remove(markFile);
            if (settings.kind == Kind::text) {
                // 5 percent of a displayed height of 1080 gives a font size of 54.
                PhotoWatermark::writeTextImage(settings.text, textFontSize(probe, settings.textSize / 100), markFile);
            } else {
                const std::optional<QString> logo = settings.logoURL();
                if (!logo)
                    throw ToolError::message("Choose a logo first.");
                // The logo keeps its own size here; videoCommand's scale filter fits it to the
                // video.
                ImageTools::convert(*logo, markFile, ImageFormat::png, 0, 1.0);
            }
            return videoCommand(settings, input, markFile, probe, output);
        });
    // The rendered mark is only needed while ffmpeg runs.
    return ToolJob::removingAfterwards(road, markFile);
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs)
{
    QList<JobPtr> jobs;
    if (!settings.isReady())
        return jobs;
    for (const QString& input : inputs) {
        // outputExtension asks isPhoto too, so the name always fits the kind of job chosen below.
        const QString output = AppSettings::outputURL(input, "watermarked", outputExtension(input));
        jobs << (isPhoto(input) ? makePhoto(settings, input, output) : makeVideo(settings, input, output));
    }
    return jobs;
}

} // namespace WatermarkJob
