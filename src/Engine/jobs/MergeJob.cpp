/*
 * Joins clips by one of two routes, both of which probe all files before a command is built. The
 * re-encode route brings each clip to one frame size, frame rate and sound format inside a filter
 * graph, then concatenates the results. The fast route first checks that the streams match, then
 * writes a list file and lets ffmpeg copy the streams. Probe results are paired with files by
 * index, so both lists must keep the same order.
 */
#include "Engine/jobs/MergeJob.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/ScratchFolder.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"

#include <QFileInfo>
#include <cmath>

namespace MergeJob {

QString modeText(Mode mode)
{
    return mode == Mode::fast ? QStringLiteral("Fast join (identical formats only)")
                              : QStringLiteral("Re-encode (any mix of files)");
}

Mode modeFromText(const QString& text)
{
    // The stored setting is the display text itself, so rewording modeText's fast text would make
    // choices saved earlier read as reencode.
    return text == modeText(Mode::fast) ? Mode::fast : Mode::reencode;
}

QList<Mode> allModes()
{
    return {Mode::reencode, Mode::fast};
}

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.mode = modeFromText(store.stringValue(modeKey, modeText(s.mode)));
    s.hardware = ToolJob::hardwareSetting(store);
    s.encoders = EncoderCapabilities::current();
    return s;
}

QString outputExtension(Mode mode, const QString& firstFile)
{
    if (mode == Mode::reencode)
        return QStringLiteral("mp4");
    // Copied streams stay as they are, so the first file's container is kept; "a.b.mov" gives
    // "mov".
    const QString ext = QFileInfo(firstFile).suffix();
    return ext.isEmpty() ? QStringLiteral("mp4") : ext;
}

QString title(int count)
{
    return QStringLiteral("Merge %1 files").arg(count);
}

QString concatList(const QStringList& files)
{
    QStringList lines;
    for (const QString& file : files) {
        // The concat demuxer resolves a relative entry against the list file's folder, not the
        // working directory, so the paths have to be absolute.
        const QString path = QFileInfo(file).absoluteFilePath();
        if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
            throw ToolError::message(QStringLiteral("Fast join can't use ") + QFileInfo(file).fileName()
                                     + QStringLiteral(" because its path contains a line break. Rename it, or use Re-encode."));
        QString escaped = path;
        // Nothing can be escaped inside single quotes, so an apostrophe closes the quote, appears
        // escaped, and opens it again: it's.mov becomes it'\''s.mov.
        escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        lines << QStringLiteral("file '") + escaped + QLatin1Char('\'');
    }
    return lines.join(QLatin1Char('\n'));
}

static QString sizeText(const ProbeResult& p)
{
    return QStringLiteral("%1×%2").arg(p.width.value_or(0)).arg(p.height.value_or(0));
}

// The first difference between two clips that a copy join can't bridge, as two
// phrases ("is 640×360", "is 320×240"); empty when they match.
static std::optional<std::pair<QString, QString>> difference(const ProbeResult& a, const ProbeResult& b)
{
    auto codec = [](const std::optional<QString>& c, const char* kind) {
        return c ? QStringLiteral("has %1 %2").arg(c->toUpper(), QLatin1String(kind))
                 : QStringLiteral("has no %1").arg(QLatin1String(kind));
    };
    // Compared first, so that past this point either both clips have the same video codec or
    // neither has video. That is why the later picture tests look at a.videoCodec alone; the sound
    // tests follow the same pattern.
    if (a.videoCodec != b.videoCodec)
        return std::pair{codec(a.videoCodec, "video"), codec(b.videoCodec, "video")};
    if (a.videoCodec && (a.width != b.width || a.height != b.height))
        return std::pair{QStringLiteral("is ") + sizeText(a), QStringLiteral("is ") + sizeText(b)};
    if (a.videoCodec) {
        // Close enough for rounding in the reports, not for 29.97 against 30.
        const auto fa = Probe::framesPerSecond(a.frameRate), fb = Probe::framesPerSecond(b.frameRate);
        // The tolerance is relative to the faster rate. 29.97 against 30 differs by 0.03, above
        // 0.0005 × 30 = 0.015, so they count as different; 29.97 against 29.98 differs by 0.01 and
        // passes. Two unknown rates match, one unknown rate doesn't.
        const bool same = (!fa && !fb) || (fa && fb && std::abs(*fa - *fb) <= 0.0005 * std::max(*fa, *fb));
        if (!same) {
            auto fps = [](const std::optional<double>& f) {
                // Four significant digits keep 29.97 distinct from 30 in the message.
                return f ? QStringLiteral("runs at %1 fps").arg(QString::number(*f, 'g', 4))
                         : QStringLiteral("has no steady frame rate");
            };
            return std::pair{fps(fa), fps(fb)};
        }
    }
    if (a.audioCodec != b.audioCodec)
        return std::pair{codec(a.audioCodec, "sound"), codec(b.audioCodec, "sound")};
    if (a.audioCodec && a.sampleRate != b.sampleRate)
        return std::pair{QStringLiteral("has sound at %1 Hz").arg(a.sampleRate.value_or(QStringLiteral("?"))),
                         QStringLiteral("has sound at %1 Hz").arg(b.sampleRate.value_or(QStringLiteral("?")))};
    if (a.audioCodec && a.audioChannels != b.audioChannels)
        return std::pair{QStringLiteral("has %1-channel sound").arg(a.audioChannels.value_or(0)),
                         QStringLiteral("has %1-channel sound").arg(b.audioChannels.value_or(0))};
    return std::nullopt;
}

void checkIdentical(const QStringList& files, const QList<ProbeResult>& probes)
{
    // Each clip is measured against the first, not against its neighbour, so small frame rate
    // differences can't add up along the list.
    for (qsizetype i = 1; i < files.size() && i < probes.size(); ++i) {
        // The clip under test goes in first, so diff->first describes it and diff->second
        // describes the opening clip: "b.mov is 320×240 and a.mov is 640×360".
        if (const auto diff = difference(probes[i], probes[0])) {
            throw ToolError::message(QStringLiteral("Fast join needs identical formats, but ") + QFileInfo(files[i]).fileName()
                                     + QLatin1Char(' ') + diff->first + QStringLiteral(" and ")
                                     + QFileInfo(files[0]).fileName() + QLatin1Char(' ') + diff->second
                                     + QStringLiteral(". Use Re-encode instead."));
        }
    }
}

static std::optional<double> totalDuration(const QList<ProbeResult>& probes)
{
    double total = 0;
    // A clip of unknown length adds 0, so the total can fall short of the real length; if nothing
    // is known the result is empty rather than 0.
    for (const ProbeResult& p : probes)
        total += p.duration.value_or(0);
    if (total > 0)
        return total;
    return std::nullopt;
}

static int evenSide(std::optional<int> side, int fallback)
{
    const int v = side.value_or(fallback);
    // The yuv420p format halves the colour planes in both directions, so both sides must be even:
    // 853 becomes 852, and 0 or 1 becomes 2.
    return std::max(2, v - v % 2);
}

FFmpegCommand reencodeCommand(const Settings& settings, const QStringList& files, const QList<ProbeResult>& probes,
                              const QString& output)
{
    // Checked before the graph is built, because the graph takes a video stream from each input
    // and ffmpeg would reject a missing one.
    for (const ProbeResult& p : probes) {
        if (!p.videoCodec)
            throw ToolError::message(
                QStringLiteral("Re-encode merge needs video files. Use Fast join for audio-only files."));
    }
    // The first clip sets the frame for the whole result; a side it doesn't report falls back to
    // 1920 or 1080.
    const ProbeResult first = probes.value(0);
    const QString w = QString::number(evenSide(first.width, 1920));
    const QString h = QString::number(evenSide(first.height, 1080));
    const qsizetype n = files.size();

    FFmpegCommand c;
    for (const QString& file : files)
        c.arguments << FFmpeg::literalInputOptions(file) << QStringLiteral("-i") << file;
    QStringList silentInputs;
    QString graph;
    QString concatInputs;
    // ffmpeg numbers inputs in the order of their -i options. The files take 0 to n-1 and the
    // generated silences follow, so silentInputs must be appended after the files and in loop
    // order. With three files of which the second is silent, input 3 feeds [a1].
    qsizetype nextInput = n;
    for (qsizetype i = 0; i < n; ++i) {
        const QString idx = QString::number(i);
        // The concat filter needs segments of equal size, so each clip is scaled to fit the frame
        // and centred on padding. A 640×480 clip in a 1920×1080 frame becomes 1440×1080 with bars
        // of 240 pixels left and right.
        graph += QStringLiteral("[%1:v:0]scale=%2:%3:force_original_aspect_ratio=decrease,pad=%2:%3:(ow-iw)/2:(oh-ih)/2,"
                                "setsar=1,fps=30,format=yuv420p[v%1];")
                     .arg(idx, w, h);
        const ProbeResult p = probes.value(i);
        if (p.audioCodec) {
            graph += QStringLiteral("[%1:a:0]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a%1];").arg(idx);
        } else {
            // With a=1, concat expects sound from each segment, so a clip without any gets
            // silence. The source has no end of its own, hence the -t with the clip's length, or 1
            // second when that is unknown.
            silentInputs << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-t")
                         << QString::number(p.duration.value_or(1.0), 'f', 3) << QStringLiteral("-i")
                         << QStringLiteral("anullsrc=r=48000:cl=stereo");
            graph += QStringLiteral("[%1:a]aformat=sample_fmts=fltp:channel_layouts=stereo[a%2];")
                         .arg(QString::number(nextInput), idx);
            ++nextInput;
        }
        // The filter reads its inputs segment by segment, picture before sound: [v0][a0][v1][a1].
        concatInputs += QStringLiteral("[v%1][a%1]").arg(idx);
    }
    const OutputPreset format = OutputPreset::byID(QStringLiteral("mp4-h264"));
    c.hardware = format.hardwareChoice(settings.encoders, settings.hardware);
    // VAAPI encoders take frames in GPU memory, so the joined picture passes through the upload
    // filter as [vj] first. Both branches end in [v] and [a], the names mapped below.
    if (c.hardware.isVaapi())
        graph += concatInputs + QStringLiteral("concat=n=%1:v=1:a=1[vj][a];[vj]").arg(n) + c.hardware.uploadFilter()
            + QStringLiteral("[v]");
    else
        graph += concatInputs + QStringLiteral("concat=n=%1:v=1:a=1[v][a]").arg(n);
    c.arguments << silentInputs;
    c.arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map") << QStringLiteral("[v]")
                << QStringLiteral("-map") << QStringLiteral("[a]");
    c.arguments << format.codecArgs(c.hardware, 0.65);
    c.arguments << output;
    c.duration = totalDuration(probes);
    return c;
}

FFmpegCommand fastCommand(const QList<ProbeResult>& probes, const QString& listFile, const QString& output)
{
    FFmpegCommand c;
    // The demuxer refuses absolute paths unless -safe is 0. The question marks make the maps
    // optional, so clips with only sound or only picture still join.
    c.arguments << QStringLiteral("-f") << QStringLiteral("concat") << QStringLiteral("-safe") << QStringLiteral("0")
                << QStringLiteral("-i") << listFile << QStringLiteral("-map") << QStringLiteral("0:v?")
                << QStringLiteral("-map") << QStringLiteral("0:a?") << QStringLiteral("-dn") << QStringLiteral("-c")
                << QStringLiteral("copy") << output;
    c.duration = totalDuration(probes);
    return c;
}

static void writeList(const QString& path, const QString& text)
{
    ScratchFolder::write(path, text.toUtf8(), QStringLiteral("the join list"));
}

JobPtr make(const Settings& settings, const QStringList& files, const QString& output)
{
    const QString jobTitle = title(int(files.size()));
    if (settings.mode == Mode::reencode)
        return ToolJob::makeProbingAll(jobTitle, output, files, [settings, files, output](const QList<ProbeResult>& probes) {
            return reencodeCommand(settings, files, probes, output);
        });
    // Only the name is chosen now; the file is written when the job runs. The work and the
    // clean-up both need the same path.
    const QString listFile = AppSettings::temporaryFile(QStringLiteral("txt"));
    const JobPtr join = ToolJob::makeProbingAll(jobTitle, output, files, [files, output, listFile](const QList<ProbeResult>& probes) {
        // Mismatched clips fail here, before a list is written or ffmpeg starts.
        checkIdentical(files, probes);
        writeList(listFile, concatList(files));
        return fastCommand(probes, listFile, output);
    });
    // The list is only needed while ffmpeg runs.
    return ToolJob::removingAfterwards(join, listFile);
}

JobPtr job(const Settings& settings, const QStringList& files)
{
    // Returning before outputURL keeps a refused merge from reserving a name, and protects
    // files.first() from an empty list.
    if (files.size() < 2)
        return nullptr;
    const QString output
        = AppSettings::outputURL(files.first(), QStringLiteral("merged"), outputExtension(settings.mode, files.first()));
    return make(settings, files, output);
}

} // namespace MergeJob
