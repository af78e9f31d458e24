#include "Engine/ffmpeg/OutputCheck.h"

#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/Probe.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

bool isAudioOnlyFormat(const QString& ext)
{
    static const QStringList audio = {"m4a", "mp3", "aac", "wav", "flac", "opus", "oga", "aif", "aiff", "ac3", "wma"};
    return audio.contains(ext);
}

bool isPictureOnlyFormat(const QString& ext)
{
    static const QStringList pictures = {"gif", "png", "jpg", "jpeg", "bmp", "webp", "tif", "tiff", "apng"};
    return pictures.contains(ext);
}

// A "-map" names sound or picture by its stream type ("0:a?", "1:V:0") or, for a labelled
// graph output, by a label that starts with the type ("[v]", "[aout]").
bool mapNames(const QString& map, QChar type)
{
    if (map.startsWith(QLatin1Char('[')))
        return map.size() > 1 && map.at(1).toLower() == type;
    static const QRegularExpression spec(QStringLiteral("^-?\\d+:([a-zA-Z])"));
    const QRegularExpressionMatch m = spec.match(map);
    return m.hasMatch() && m.captured(1).at(0).toLower() == type;
}

// PNG, JPEG and GIF end with a marker of their own; a file cut short lacks it, though its first
// frame may still decode.
bool endsWhole(const QString& path, const QString& ext)
{
    if (ext != QLatin1String("png") && ext != QLatin1String("jpg") && ext != QLatin1String("jpeg")
        && ext != QLatin1String("gif"))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 12 || !file.seek(file.size() - 12))
        return false;
    const QByteArray tail = file.read(12);
    if (ext == QLatin1String("png"))
        return tail.mid(4, 4) == "IEND";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return tail.endsWith("\xff\xd9");
    if (ext == QLatin1String("gif"))
        return tail.endsWith(';');
    return true;
}

} // namespace

OutputCheck OutputCheck::expected(const QStringList& arguments, const QString& output, const QList<ProbeResult>& inputs,
                                  std::optional<double> length)
{
    OutputCheck check;
    const QString ext = extensionOf(output);
    QStringList maps;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
        if (arguments.at(i) == QLatin1String("-map"))
            maps << arguments.at(i + 1);
    const auto mapped = [&](QChar type) {
        return maps.isEmpty() || std::any_of(maps.begin(), maps.end(), [&](const QString& m) { return mapNames(m, type); });
    };
    const bool anyVideo
        = std::any_of(inputs.begin(), inputs.end(), [](const ProbeResult& p) { return p.videoCodec.has_value(); });
    const bool anyAudio
        = std::any_of(inputs.begin(), inputs.end(), [](const ProbeResult& p) { return p.audioCodec.has_value(); });
    check.video = anyVideo && !arguments.contains(QStringLiteral("-vn")) && !isAudioOnlyFormat(ext) && mapped(u'v');
    check.audio = anyAudio && !arguments.contains(QStringLiteral("-an")) && !isPictureOnlyFormat(ext) && mapped(u'a');
    // A still picture's "duration" is its demuxer's default, not a length anything follows.
    const bool anyStill = std::any_of(inputs.begin(), inputs.end(), [](const ProbeResult& p) { return p.stillPicture; });
    if ((!isPictureOnlyFormat(ext) || ext == QLatin1String("gif")) && !anyStill)
        check.length = length;
    return check;
}

void OutputCheck::require(const QString& written, const QString& finalName, std::stop_token stop) const
{
    const QString name = QFileInfo(finalName).fileName();
    const auto unfinished = [&] {
        return ToolError::message(QStringLiteral("FFmpeg ended without finishing ") + name
                                  + QStringLiteral(": the file can't be opened, so it wasn't saved."));
    };
    const QString ext = extensionOf(finalName);
    if (!endsWhole(written, ext))
        throw unfinished();
    // A picture is decoded (one frame, cheap): its report alone reads fine when cut short.
    const bool picture = isPictureOnlyFormat(ext) && ext != QLatin1String("gif");
    ProbeResult probe;
    try {
        probe = picture ? Probe::runDecoding(written, stop) : Probe::run(written, stop);
    } catch (const ToolError& error) {
        // Without ffprobe (a tool that carries on without one) there is nothing to read it with.
        if (error.kind() == ToolError::Kind::missing)
            return;
        probe = {};
    }
    if ((!probe.videoCodec && !probe.audioCodec) || (picture && probe.decodedFrames.value_or(0) < 1))
        throw unfinished();
    // An MP3's header can claim the whole length when its data stopped early; no MP3 frame
    // holds less than 8 kbit/s, so a file that averages less is cut short.
    if (!probe.videoCodec && probe.audioCodec == QLatin1String("mp3") && probe.bitRate && *probe.bitRate < 8000)
        throw unfinished();
    if (video && !probe.videoCodec)
        throw ToolError::message(QStringLiteral("FFmpeg wrote ") + name
                                 + QStringLiteral(" without its picture, so it wasn't saved."));
    if (audio && !probe.audioCodec)
        throw ToolError::message(QStringLiteral("FFmpeg wrote ") + name
                                 + QStringLiteral(" without its sound, so it wasn't saved."));
    if (!length || !(*length > 0) || !std::isfinite(*length) || probe.stillPicture)
        return;
    // One frame of the file's own rate (its average for a variable rate), and a little for
    // the sound, whose packets don't end on the picture's frames.
    const double rate = Probe::framesPerSecond(probe.frameRate).value_or(0);
    const double frame = probe.videoCodec && rate > 0 ? 1.0 / rate : 0.0;
    const double tolerance = std::max(frame, 0.04) + 0.05;
    const double got = probe.duration.value_or(0);
    if (got + tolerance < *length)
        throw ToolError::message(QStringLiteral("FFmpeg ended early: ") + name + QStringLiteral(" lasts ")
                                 + QString::number(got, 'f', 2) + QStringLiteral(" s of ") + QString::number(*length, 'f', 2)
                                 + QStringLiteral(" s, so it wasn't saved."));
}
