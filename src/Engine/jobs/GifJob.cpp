#include "Engine/jobs/GifJob.h"

#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Engine/jobs/TrimJob.h"

#include <QFileInfo>
#include <cmath>

GifSettings GifSettings::read(const SettingsStore& settings)
{
    GifSettings s;
    s.fps = settings.doubleValue(GifJob::fpsKey, s.fps);
    s.width = ToolJob::storedInt(settings, GifJob::widthKey, s.width, 2, ToolJob::largestSide);
    return s;
}

namespace GifJob {

int wholeFrameRate(double fps)
{
    if (!std::isfinite(fps))
        return 15;
    return int(std::clamp(std::trunc(fps), 5.0, 30.0));
}

QString filterGraph(double fps, int width)
{
    if (width < 2)
        width = 480;
    return QStringLiteral("fps=%1,scale=%2:-1:flags=lanczos,split[s0][s1];"
                          "[s0]palettegen=stats_mode=diff[p];[s1][p]paletteuse=dither=bayer:bayer_scale=5")
        .arg(wholeFrameRate(fps))
        .arg(width);
}

QString title(const QString& source)
{
    return QStringLiteral("GIF from ") + QFileInfo(source).fileName();
}

FFmpegCommand command(const GifSettings& settings, const QString& source, double start, double end,
                      const QString& output)
{
    const double length = end - start;
    FFmpegCommand cmd{QStringList{"-ss", QString::number(start, 'f', 3), "-t", QString::number(length, 'f', 3)}
                          + FFmpeg::literalInputOptions(source)
                          + QStringList{"-i", source, "-vf", filterGraph(settings.fps, settings.width), "-loop", "0", output},
                      length};
    // A section that runs past the end of the picture (a sound track that runs on) gives
    // fewer frames, or none: ffmpeg ends well and leaves a short or empty file.
    cmd.lengthKnown = false;
    cmd.verify = [name = QFileInfo(source).fileName()](const QString& written) {
        const QFileInfo info(written);
        if (info.exists() && info.size() > 0)
            return;
        throw ToolError::message(QStringLiteral("There are no frames in the chosen section of ") + name + ".");
    };
    return cmd;
}

JobPtr make(const GifSettings& settings, const QString& source, double start, double end)
{
    if (source.isEmpty() || !TrimJob::isSection(start, end))
        return nullptr;
    const QString output = AppSettings::outputURL(source, QString(), "gif");
    const FFmpegCommand cmd = command(settings, source, start, end, output);
    // The probe only catches a file without pictures (a sound file), which ffmpeg would
    // turn down with "Output file #0 does not contain any stream".
    return ToolJob::make(title(source), output, {source}, ToolJob::Probing::optional,
                         [cmd, source](const std::optional<ProbeResult>& probe) {
                             if (probe && !probe->videoCodec)
                                 throw ToolError::message(QFileInfo(source).fileName() + QStringLiteral(" has no video."));
                             return cmd;
                         });
}

} // namespace GifJob
