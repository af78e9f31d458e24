/*
 * Runs ffprobe on a file, condenses its JSON report into a ProbeResult and answers a few questions
 * from that result. The functions that make a report check the file first, get their argument list
 * from reportArguments, and hand the captured output to parse. The small converters at the top
 * turn loosely typed JSON into optionals, so a missing or malformed field ends up empty instead of
 * raising an error. Callers keep the ProbeResult and pass it back to requireSelfContained,
 * requirePictureSize or keyframeAtOrBefore; nothing is remembered here between calls.
 */
#include "Engine/ffmpeg/Probe.h"

#include "Engine/process/Shell.h"
#include "Engine/core/InputFile.h"
#include "Engine/core/ToolError.h"
#include "Engine/process/Tools.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <algorithm>
#include <climits>
#include <limits>

namespace {

// Takes an optional sign and then ASCII digits only, to the end of the text: "+12" gives 12, while
// "", "-", " 12" and "1.5" give none.
std::optional<qint64> integerText(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits (the qint64 maximum) and an 8 is refused. The magnitude is
        // built as a positive number, so the qint64 minimum is refused too.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<double> numberText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text)
        if (c.isSpace())
            return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<int> jsonInt(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is tested while the value is still a double, since casting one outside int's range
    // is undefined. 1920 passes; 2.5 and 3e9 give none.
    if (!std::isfinite(d) || std::floor(d) != d || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(d);
}

std::optional<QString> jsonString(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// ffprobe lists embedded cover art as a video stream with attached_pic set to 1. A missing or odd
// disposition counts as 0, so the stream is then taken for real video.
bool isAttachedPicture(const QJsonObject& stream)
{
    const QJsonValue disposition = stream.value(QStringLiteral("disposition"));
    if (!disposition.isObject())
        return false;
    return jsonInt(disposition.toObject().value(QStringLiteral("attached_pic"))).value_or(0) != 0;
}

// Looks in the stream's side data first and falls back to the "rotate" tag, then to 0. The angle
// is returned as found, negative or above 360 included; ProbeResult brings it into range when it
// is used.
int rotationOf(const QJsonObject& stream)
{
    const QJsonValue sideData = stream.value(QStringLiteral("side_data_list"));
    if (sideData.isArray()) {
        const QJsonArray list = sideData.toArray();
        // A single entry that isn't an object rules out the whole list, and the tag decides
        // instead.
        bool allObjects = true;
        for (const QJsonValue& e : list)
            allObjects = allObjects && e.isObject();
        if (allObjects) {
            for (const QJsonValue& e : list) {
                const QJsonValue r = e.toObject().value(QStringLiteral("rotation"));
                // The clamp keeps the cast within int's range however large the number is. The
                // fraction is dropped towards zero, so -90.5 becomes -90.
                if (r.isDouble() && std::isfinite(r.toDouble()))
                    return int(std::trunc(std::clamp(r.toDouble(), -1e9, 1e9)));
            }
        }
    }
    const QJsonValue tags = stream.value(QStringLiteral("tags"));
    if (tags.isObject()) {
        const QJsonValue rotate = tags.toObject().value(QStringLiteral("rotate"));
        if (rotate.isString())
            if (auto v = integerText(rotate.toString()); v && *v >= INT_MIN && *v <= INT_MAX)
                return int(*v);
    }
    return 0;
}

} // namespace

namespace Probe {

namespace {
// The file goes last, which lets runDecoding put its extra option in front of the list.
QStringList reportArguments(const QString& path)
{
    // An absolute path can't be mistaken for an option (a name starting with "-").
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // At "-v error" ffprobe leaves out its banner and stream summary, so what it says beside the
    // report is about real trouble.
    QStringList arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                             QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams")};
    // "shot %d.png" would be read as an image-sequence pattern; ffprobe accepts this
    // option for every format.
    if (file.contains(QLatin1Char('%')))
        arguments << QStringLiteral("-pattern_type") << QStringLiteral("none");
    // A playlist must not make ffprobe reach out to the network.
    arguments << QStringLiteral("-protocol_whitelist") << QStringLiteral("file");
    return arguments << file;
}

QString locateProbe()
{
    const auto ffprobe = Tools::locate(QStringLiteral("ffprobe"));
    if (!ffprobe)
        throw ToolError::missing(QStringLiteral("ffprobe"));
    return ffprobe->url;
}

// The sentence, then what the program said, apart from it.
[[noreturn]] void fail(const QString& sentence, const QByteArray& said = {})
{
    // Trimming first means that output of nothing but line breaks adds no empty paragraph after
    // the sentence.
    const QString raw = QString::fromUtf8(said).trimmed();
    throw ToolError::message(raw.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + raw);
}
} // namespace

// Only the regular-file check comes before ffprobe. Errors leave here as they were thrown, without
// the sentences that readReport puts in front.
ProbeResult run(const QString& path, std::stop_token stop)
{
    InputFile::requireRegular(path);
    const QByteArray output = Shell::capture(locateProbe(), reportArguments(path), stop);
    return parse(output);
}

// "-count_frames" makes ffprobe add nb_read_frames to the stream, which parse stores in
// decodedFrames. The whole file is decoded for it, so a long video takes far longer than run().
ProbeResult runDecoding(const QString& path, std::stop_token stop)
{
    InputFile::requireRegular(path);
    const QByteArray output
        = Shell::capture(locateProbe(), QStringList {QStringLiteral("-count_frames")} + reportArguments(path), stop);
    return parse(output);
}

void requireSelfContained(const ProbeResult& probe, const QString& path)
{
    // Demuxers that open further files or addresses named inside the input.
    static const QStringList indirect = {
        QStringLiteral("hls"), QStringLiteral("applehttp"), QStringLiteral("dash"), QStringLiteral("concat"),
        QStringLiteral("ffconcat"), QStringLiteral("sdp"), QStringLiteral("rtsp"), QStringLiteral("rtp"),
        QStringLiteral("imf"), QStringLiteral("webm_dash_manifest"), QStringLiteral("mpd"),
        QStringLiteral("avisynth"), QStringLiteral("vapoursynth")};
    // Without a format name there is nothing to judge by, so the file passes.
    if (!probe.demuxers)
        return;
    // One demuxer can carry several names, as in "mov,mp4,m4a,3gp,3g2,mj2". Each is compared
    // whole, so a name that merely contains "hls" or "concat" isn't refused.
    for (const QString& name : probe.demuxers->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (indirect.contains(name.trimmed()))
            throw ToolError::message(QFileInfo(path).fileName()
                                     + QStringLiteral(" is a playlist or list of other files, not a media file."));
    }
}

std::optional<double> keyframeAtOrBefore(const QString& path, double seconds, const ProbeResult& probe, std::stop_token stop)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // times.
    if (!probe.videoCodec || !(seconds > 0))
        return std::nullopt;
    const auto ffprobe = Tools::locate(QStringLiteral("ffprobe"));
    if (!ffprobe)
        return std::nullopt;
    // `seconds` counts from the file's start, while packet times follow the file's own clock. With
    // a start time of 1.4, a cut at 10 seeks to 11.4, and a keyframe stamped 9.4 is returned as 8.
    const double origin = probe.startTime.value_or(0.0);
    // The seek lands where ffmpeg's input seek lands: on the picture's keyframe at or before the time.
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // "V:0" is the first video stream that isn't cover art, where "v:0" could pick the cover.
    // "11.400000%+#2" seeks to 11.4 and reads two packets from there. Each is printed as a bare
    // line such as "9.400000,K__", the form the loop below takes apart.
    QStringList arguments {QStringLiteral("-v"),
                           QStringLiteral("error"),
                           QStringLiteral("-select_streams"),
                           QStringLiteral("V:0"),
                           QStringLiteral("-read_intervals"),
                           QString::number(origin + seconds, 'f', 6) + QStringLiteral("%+#2"),
                           QStringLiteral("-show_entries"),
                           QStringLiteral("packet=pts_time,flags"),
                           QStringLiteral("-of"),
                           QStringLiteral("csv=p=0")};
    if (file.contains(QLatin1Char('%')))
        arguments << QStringLiteral("-pattern_type") << QStringLiteral("none");
    QByteArray output;
    try {
        output = Shell::capture(ffprobe->url, arguments << file, stop);
    } catch (const ToolError&) {
        // A failed ffprobe means "not known" here, not a failed job, so the caller gets none as it
        // does when ffprobe isn't found.
        return std::nullopt;
    }
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        // Flags beginning with "K" mark a keyframe. Other packets, and blank lines such as the one
        // after the last line break, are passed over.
        if (fields.size() < 2 || !fields[1].startsWith('K'))
            continue;
        bool ok = false;
        const double pts = fields[0].toDouble(&ok);
        // A keyframe without a usable time ("N/A") doesn't end the search; the next line gets its
        // turn.
        if (ok && std::isfinite(pts))
            return std::max(0.0, pts - origin);
    }
    return std::nullopt;
}

void requirePictureSize(const ProbeResult& probe, const QString& path, const QString& work)
{
    const std::optional<QSize> size = probe.displayedSize();
    // Both sides must reach the limit: 16 × 16 passes and 640 × 12 doesn't. As the limit is the
    // same for both, the rotation only affects the order in which the sentence gives them.
    if (!size || (size->width() >= smallestSide && size->height() >= smallestSide))
        return;
    // The numbers are filled into their own pieces before the file name and `work` are joined on,
    // so a "%1" in a file name is never taken for a placeholder.
    throw ToolError::message(
        QFileInfo(path).fileName()
        + QStringLiteral(" is %1 \u00d7 %2 pixels, too small to ").arg(size->width()).arg(size->height()) + work
        + QStringLiteral(". It needs at least %1 \u00d7 %1 pixels.").arg(smallestSide));
}

QString unreadableText(const QString& path)
{
    return QFileInfo(path).fileName() + QStringLiteral(" isn't a video or audio file that FFmpeg can read.");
}

namespace {
// ffprobe's report of a file that passed the checks, and what ffprobe said beside it.
ProbeResult readReport(const QString& path, std::stop_token stop, QByteArray& said)
{
    const QFileInfo info(path);
    // A path ending in "/" has no last component, so the whole path stands in for the name.
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    // The order matters: a file that is gone is also unreadable and has size 0, so existence is
    // settled first to give the right sentence.
    if (!info.exists())
        fail(name + QStringLiteral(" has been moved or deleted."));
    if (info.isDir())
        fail(name + QStringLiteral(" is a folder, not a media file."));
    if (!info.isReadable())
        fail(QStringLiteral("Tarvel isn't allowed to read ") + name + QStringLiteral("."));
    // Pipes and devices can report size 0 as well. Limiting this to plain files leaves them to
    // requireRegular, which has its own refusal.
    if (info.isFile() && info.size() == 0)
        fail(name + QStringLiteral(" is empty."));
    InputFile::requireRegular(path);
    const QString ffprobe = locateProbe();
    QByteArray output;
    try {
        output = Shell::capture(ffprobe, reportArguments(path), stop, &said);
    } catch (const ToolError& error) {
        // Only an ordinary message is replaced by the "can't read" sentence. Other kinds, such as
        // a missing ffprobe, say nothing about the file and go on unchanged.
        if (error.kind() != ToolError::Kind::message)
            throw;
        fail(unreadableText(path), said);
    }
    return parse(output);
}
} // namespace

ProbeResult examine(const QString& path, std::stop_token stop)
{
    QByteArray said;
    return readReport(path, stop, said);
}

ProbeResult inspect(const QString& path, std::stop_token stop)
{
    QByteArray said;
    ProbeResult result = readReport(path, stop, said);
    // Cover art doesn't count as video, because parse skips it. A stream that ffprobe gives no
    // codec name for counts as absent too.
    if (!result.videoCodec && !result.audioCodec) {
        const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
        fail(name + QStringLiteral(" has no video or audio."), said);
    }
    return result;
}

std::optional<double> framesPerSecond(const std::optional<QString>& rate)
{
    if (!rate)
        return std::nullopt;
    const QStringList parts = rate->split(QLatin1Char('/'));
    bool okNum = false, okDen = true;
    const double num = parts.value(0).toDouble(&okNum);
    const double den = parts.size() > 1 ? parts.value(1).toDouble(&okDen) : 1.0;
    // The tests run left to right, so "0/0" is stopped before the division. The negated
    // comparisons also stop NaN.
    if (!okNum || !okDen || !(num > 0) || !(den > 0) || !std::isfinite(num / den))
        return std::nullopt;
    return num / den;
}

// Doesn't throw on odd input: each field is read on its own, and one that is missing or of the
// wrong type stays empty while the others are still filled.
ProbeResult parse(const QByteArray& json)
{
    ProbeResult result;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonObject root = doc.isObject() ? doc.object() : QJsonObject();

    const QJsonValue formatValue = root.value(QStringLiteral("format"));
    const QJsonObject format = formatValue.isObject() ? formatValue.toObject() : QJsonObject();

    QList<QJsonObject> streams;
    const QJsonValue streamsValue = root.value(QStringLiteral("streams"));
    if (streamsValue.isArray()) {
        for (const QJsonValue& s : streamsValue.toArray()) {
            // One malformed entry discards the whole list, so the file then appears to have no
            // streams, though the format fields are still read.
            if (!s.isObject()) {
                streams.clear();
                break;
            }
            streams << s.toObject();
        }
    }

    std::optional<QJsonObject> video;
    std::optional<QJsonObject> audio;
    for (const QJsonObject& s : streams) {
        const QJsonValue type = s.value(QStringLiteral("codec_type"));
        if (!type.isString())
            continue;
        // The first stream of each type wins. Cover art listed ahead of the real video is skipped,
        // so it can't supply the size or codec.
        if (!video && type.toString() == QLatin1String("video") && !isAttachedPicture(s))
            video = s;
        if (!audio && type.toString() == QLatin1String("audio"))
            audio = s;
    }

    // ffprobe writes these format values as JSON strings ("12.500000"), unlike width and height,
    // so they are taken as text and then converted.
    if (auto d = jsonString(format.value(QStringLiteral("duration"))))
        result.duration = numberText(*d);
    if (auto t = jsonString(format.value(QStringLiteral("start_time"))))
        result.startTime = numberText(*t);
    if (auto b = jsonString(format.value(QStringLiteral("bit_rate"))))
        result.bitRate = integerText(*b);
    if (auto s = jsonString(format.value(QStringLiteral("size"))))
        result.sizeBytes = integerText(*s);
    result.formatName = jsonString(format.value(QStringLiteral("format_long_name")));
    result.demuxers = jsonString(format.value(QStringLiteral("format_name")));
    if (!result.formatName)
        result.formatName = result.demuxers;

    // Photo demuxers are called "image2" or end in "_pipe", like "png_pipe". The short name is
    // used since the long one is only a description.
    const QString shortName = jsonString(format.value(QStringLiteral("format_name"))).value_or(QString());
    result.stillPicture
        = video && !audio && (shortName == QLatin1String("image2") || shortName.endsWith(QLatin1String("_pipe")));
    if (video) {
        result.width = jsonInt(video->value(QStringLiteral("width")));
        result.height = jsonInt(video->value(QStringLiteral("height")));
        result.frameRate = jsonString(video->value(QStringLiteral("avg_frame_rate")));
        result.nominalFrameRate = jsonString(video->value(QStringLiteral("r_frame_rate")));
        result.videoCodec = jsonString(video->value(QStringLiteral("codec_name")));
        // Present only when the frames were counted, so a plain run() leaves decodedFrames empty.
        if (const auto frames = jsonString(video->value(QStringLiteral("nb_read_frames"))))
            result.decodedFrames = integerText(*frames);
        result.rotation = rotationOf(*video);
    }
    if (audio) {
        result.audioCodec = jsonString(audio->value(QStringLiteral("codec_name")));
        result.audioChannels = jsonInt(audio->value(QStringLiteral("channels")));
        result.sampleRate = jsonString(audio->value(QStringLiteral("sample_rate")));
    }

    // Written from the parsed object, not from ffprobe's bytes: the keys come out sorted, and
    // unreadable output shows as an empty object.
    result.prettyJSON = QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
    return result;
}

} // namespace Probe
