#include "Engine/jobs/SceneExportJob.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/PartialFile.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/TimeCode.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Filters.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace SceneExportJob {

namespace {

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString seconds(double value)
{
    return QString::number(value, 'f', 3);
}

// Whole milliseconds at or before, and at or after, a time (binary rounding noise aside).
double millisecondsBefore(double value)
{
    return std::floor(value * 1000 + 1e-6) / 1000;
}

double millisecondsAfter(double value)
{
    return std::ceil(value * 1000 - 1e-6) / 1000;
}

// Times inside filter expressions: microseconds, as fine as ffmpeg writes a frame's time.
QString precise(double value)
{
    return QString::number(value, 'f', 6);
}

// Whether ffmpeg's complaint is about writing the copied streams into the container
// (a codec it can't hold, timestamps it won't take) rather than about reading the source.
bool isMuxingFailure(const QString& log)
{
    static const QStringList signs = {
        QStringLiteral("Could not write header"),
        QStringLiteral("Error initializing output stream"),
        QStringLiteral("not currently supported in container"),
        QStringLiteral("Could not find tag for codec"),
        QStringLiteral("Error muxing"),
        QStringLiteral("av_interleaved_write_frame"),
    };
    return std::any_of(signs.begin(), signs.end(), [&](const QString& sign) { return log.contains(sign); });
}

// The muxer's own line ("[mp4 @ 0x…] Could not find tag for codec …"), without its tag.
QString muxerReason(const QString& log)
{
    static const QRegularExpression tagged(QStringLiteral(R"(^\[[^\]]+ @ 0x[0-9a-fA-F]+\]\s*(.+)$)"));
    QString fallback;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const auto match = tagged.match(line.trimmed());
        if (!match.hasMatch())
            continue;
        const QString text = match.captured(1).trimmed();
        if (text.contains(QLatin1String("support")) || text.contains(QLatin1String("tag"))
            || text.contains(QLatin1String("codec")))
            return text;
        if (fallback.isEmpty())
            fallback = text;
    }
    return fallback;
}

QString copyFailure(const QString& source, const DetectedScene& scene, const QString& output, const QString& log)
{
    QString reason = muxerReason(log);
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return QStringLiteral("Scene %1 of %2 can't be copied into %3 without re-encoding%4. "
                          "Choose the split method Exact (frame-accurate) to re-encode it.")
        .arg(QString::number(scene.index), fileName(source), QFileInfo(output).suffix().toUpper(),
             reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QStringLiteral(")"));
}

} // namespace

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.threshold = store.doubleValue(thresholdKey, s.threshold);
    s.minimum = store.doubleValue(minimumKey, s.minimum);
    s.method = fromRawValue(splitMethods, store.stringValue(methodKey), s.method);
    s.hardware = ToolJob::hardwareSetting(store);
    s.encoders = EncoderCapabilities::current();
    return s;
}

QString suffix(qint64 index)
{
    return QString::asprintf("scene-%02lld", static_cast<long long>(index));
}

QString clipExtension(const QString& source, SplitMethod method)
{
    const QString ext = QFileInfo(source).suffix();
    return method == SplitMethod::fast && !ext.isEmpty() ? ext : QStringLiteral("mp4");
}

QString clipTitle(const QString& source, const DetectedScene& scene)
{
    return QStringLiteral("Scene ") + QString::number(scene.index) + QStringLiteral(" of ") + fileName(source);
}

QString stillTitle(const DetectedScene& scene)
{
    return QStringLiteral("Still of scene ") + QString::number(scene.index);
}

FFmpegCommand clipCommand(const Settings& settings, const QString& source, const DetectedScene& scene, double frameRate,
                          const QString& output)
{
    const double length = scene.length();
    // Cover art (an attached picture) is left out ("V", not "v"): its one packet sits at
    // time 0, before the seek, and a re-encode would turn it into a second video stream.
    const QStringList streams {"-map", "0:V?", "-map", "0:a?", "-dn"};
    QStringList args;
    HardwareChoice hardware;
    if (settings.method == SplitMethod::fast) {
        // Errors only: the muxer's reason for refusing a stream must stay within the tail
        // that reaches the message, not be pushed out by the stream listing.
        args << "-loglevel"
             << "error"
             << "-ss" << seconds(scene.start) << FFmpeg::literalInputOptions(source) << "-i" << source << "-t"
             << seconds(length) << streams << "-c"
             << "copy"
             << "-avoid_negative_ts"
             << "make_zero";
    } else {
        // Every frame of the scene once, at any rate: the picture keeps the frames from half
        // a frame before the scene's start to half a frame before its end, where the next
        // scene's frames begin, so neighbours neither share nor lose one. The bounds meet the
        // frames' own times, counted from the file's start as the analysis counts them
        // (-copyts -start_at_zero), not times moved by the seek, whose offset is rounded to
        // the stream's time base (by up to half a frame where that is the frame rate). The
        // seek and the length read only have to hold them. Sound and picture then move back
        // by the scene's start together, so its first frame is at 0.
        const double rate = frameRate > 0 && std::isfinite(frameRate) ? frameRate : 30.0;
        const double half = 0.5 / rate;
        // A scene shorter than a frame still gets the frame it starts on.
        const double until = std::max(scene.end, scene.start + 2 * half);
        const double from = std::max(millisecondsBefore(scene.start - half), 0.0);
        const double reading = millisecondsAfter(until - from);
        const QString picture = QStringLiteral("select='gte(t,%1)*lt(t,%2)',setpts=PTS-%3/TB")
                                    .arg(precise(scene.start - half), precise(until - half), precise(scene.start));
        const QString sound
            = QStringLiteral("atrim=start=%1:end=%2,asetpts=PTS-%1/TB").arg(precise(scene.start), precise(scene.end));
        const OutputPreset format = OutputPreset::byID(QStringLiteral("mp4-h264"));
        hardware = format.hardwareChoice(settings.encoders, settings.hardware);
        args << "-copyts"
             << "-start_at_zero"
             << "-ss" << seconds(from) << "-t" << seconds(reading) << FFmpeg::literalInputOptions(source) << "-i" << source
             << streams << "-vf" << hardware.finish(picture) << "-af"
             << sound
             // Frames keep their times (a variable rate stays variable, nothing is repeated),
             // on a clock fine enough for any rate.
             << "-fps_mode:v"
             << "vfr"
             << "-enc_time_base:v"
             << "1:90000"
             // The last frame stays up to the scene's end. A frame held on screen up to the cut
             // (a still screen, a slower part) would otherwise end with a frame's length at the
             // nominal rate, and a silent clip with it, short of its scene.
             << "-bsf:v" << Filters::holdLastFrameUntil(length) << format.codecArgs(hardware, 0.65);
    }
    args << output;
    return FFmpegCommand {args, length, {}, hardware};
}

FFmpegCommand stillCommand(const QString& source, const DetectedScene& scene, const QString& output)
{
    FFmpegCommand c;
    c.arguments << "-ss" << seconds(scene.pictureTime()) << FFmpeg::literalInputOptions(source) << "-i" << source
                << "-frames:v"
                << "1" << output;
    // ffmpeg exits 0 having written nothing when there is no frame at that time.
    c.verify = [source, scene](const QString& written) {
        const QFileInfo info(written);
        if (info.exists() && info.size() > 0)
            return;
        throw ToolError::message(QStringLiteral("Couldn't find a frame of scene ") + QString::number(scene.index)
                                 + QStringLiteral(" in ") + fileName(source) + QStringLiteral("."));
    };
    return c;
}

namespace {
// Runs one export on the shared road: nothing lands under the output's name unless the
// run succeeded, and a name taken meanwhile is never replaced.
JobPtr exportJob(const QString& title, const QString& source, const QString& output, const FFmpegCommand& command,
                 std::function<ToolError(const ToolError&)> explain)
{
    JobWork work = [output, command, explain](const ProgressCallback& progress, std::stop_token stop) {
        try {
            ToolJob::encode(command, output, progress, stop);
        } catch (const ToolError& error) {
            if (explain)
                throw explain(error);
            throw;
        }
    };
    return std::make_shared<Job>(title, output, QStringList {source}, std::move(work));
}
} // namespace

JobPtr makeClip(const Settings& settings, const QString& source, const DetectedScene& scene, double frameRate,
                const QString& output)
{
    std::function<ToolError(const ToolError&)> explain;
    if (settings.method == SplitMethod::fast) {
        // No silent re-encode: the user picked a copy, so say why it can't be one.
        explain = [source, scene, output](const ToolError& error) {
            if (error.kind() == ToolError::Kind::failed && isMuxingFailure(error.payload()))
                return ToolError::message(copyFailure(source, scene, output, error.payload()));
            return error;
        };
    }
    return exportJob(clipTitle(source, scene), source, output, clipCommand(settings, source, scene, frameRate, output),
                     explain);
}

JobPtr makeStill(const QString& source, const DetectedScene& scene, const QString& output)
{
    // ffmpeg reports no time while it seeks to one frame: the bar moves by stage instead,
    // a tenth once the work runs, nine tenths once the frame is written and checked.
    const FFmpegCommand atPictureTime = stillCommand(source, scene, output);
    JobWork work = [scene, output, atPictureTime](const ProgressCallback& progress, std::stop_token stop) {
        progress(0.1);
        const auto staged = [&progress](FFmpegCommand command) {
            command.verify = [check = command.verify, progress](const QString& written) {
                if (check)
                    check(written);
                progress(0.9);
            };
            return command;
        };
        try {
            ToolJob::encode(staged(atPictureTime), output, progress, stop);
        } catch (const ToolError& error) {
            // A scene of a frame or two (a one-frame clip) has no frame at its picture time:
            // its first frame stands for it. A millisecond early, so the seek's rounding
            // can't pass that frame.
            FFmpegCommand atStart = atPictureTime;
            const qsizetype at = atStart.arguments.indexOf(QStringLiteral("-ss"));
            const QString early = seconds(std::max(scene.start - 0.001, 0.0));
            if (at < 0 || atStart.arguments.value(at + 1) == early || error.kind() != ToolError::Kind::message
                || !error.errorDescription().startsWith(QStringLiteral("Couldn't find a frame")))
                throw;
            atStart.arguments[at + 1] = early;
            ToolJob::encode(staged(atStart), output, progress, stop);
        }
    };
    return std::make_shared<Job>(stillTitle(scene), output, QStringList {source}, std::move(work));
}

QList<JobPtr> clips(const Settings& settings, const QString& source, const QList<DetectedScene>& scenes, double frameRate)
{
    const QString ext = clipExtension(source, settings.method);
    QList<JobPtr> jobs;
    for (const DetectedScene& scene : scenes)
        jobs.append(makeClip(settings, source, scene, frameRate, AppSettings::outputURL(source, suffix(scene.index), ext)));
    return jobs;
}

QList<JobPtr> stills(const QString& source, const QList<DetectedScene>& scenes)
{
    QList<JobPtr> jobs;
    for (const DetectedScene& scene : scenes)
        jobs.append(makeStill(source, scene, AppSettings::outputURL(source, suffix(scene.index), QStringLiteral("png"))));
    return jobs;
}

QString sceneListText(const QList<DetectedScene>& scenes)
{
    QStringList lines {QStringLiteral("Scene,Start,End,Length (s),Start (s),End (s)")};
    for (const DetectedScene& scene : scenes) {
        lines << QString::number(scene.index) + QLatin1Char(',') + TimeCode::format(scene.start) + QLatin1Char(',')
                + TimeCode::format(scene.end) + QLatin1Char(',') + QString::number(scene.length(), 'f', 2) + QLatin1Char(',')
                + seconds(scene.start) + QLatin1Char(',') + seconds(scene.end);
    }
    return lines.join(QLatin1Char('\n'));
}

QString saveSceneList(const QString& source, const QList<DetectedScene>& scenes)
{
    const QString path = AppSettings::outputURL(source, QStringLiteral("scenes"), QStringLiteral("csv"));
    const auto fail = [](const QString& reason) {
        return ToolError::message(QStringLiteral("Couldn't save the scene list: ") + reason
                                  + (reason.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")));
    };
    // Written beside its final name, then moved there, never over a file that has appeared
    // there meanwhile (it takes the next free name): the list is complete or absent.
    try {
        PartialFile partial(path);
        QFile file(partial.path());
        const QByteArray bytes = sceneListText(scenes).toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
            throw fail(file.errorString());
        file.close();
        const QString published = partial.publish();
        AppSettings::takePublished(path); // said by the returned path itself
        return published;
    } catch (const ToolError& error) {
        if (error.errorDescription().startsWith(QStringLiteral("Couldn't save the scene list")))
            throw;
        throw fail(error.errorDescription());
    }
}

} // namespace SceneExportJob
