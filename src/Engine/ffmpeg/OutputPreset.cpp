/*
 * Holds the fixed table of output formats and turns a chosen one into ffmpeg's codec arguments.
 * The id string ties the parts together: the lists filter on it, lookup searches for it, and both
 * the hardware choice and the arguments branch on it, so a new row also needs its branch in
 * codecArgs(). hardwareChoice() comes first and its result goes into codecArgs(); the same choice
 * must also supply the command's device option and upload filter, or a VAAPI encoder gets frames
 * it can't take.
 */
#include "Engine/ffmpeg/OutputPreset.h"

#include "Engine/ffmpeg/EncoderSupport.h"

#include <algorithm>
#include <cmath>

namespace {

OutputPreset row(const char* id, const QString& name, const char* ext, OutputPreset::Kind kind, bool hw, bool quality)
{
    OutputPreset p;
    p.id = QString::fromLatin1(id);
    p.name = name;
    p.ext = QString::fromLatin1(ext);
    p.kind = kind;
    p.supportsHardware = hw;
    p.hasQuality = quality;
    return p;
}

// Gives a whole number as text, halves rounded away from zero: 21.6 becomes "22".
QString rounded(double v)
{
    return QString::number(qint64(std::round(v)));
}

// Leaves out the VP9 and MP3 rows when their encoder isn't available; other rows are listed
// without a check. byID() doesn't filter, so a stored id still finds its row.
QList<OutputPreset> ofKind(OutputPreset::Kind kind)
{
    QList<OutputPreset> out;
    const EncoderSupport& support = EncoderSupport::shared();
    for (const OutputPreset& p : OutputPreset::all()) {
        if (p.kind != kind)
            continue;
        if (p.id == QLatin1String("webm-vp9") && !support.isAvailable(QStringLiteral("libvpx-vp9")))
            continue;
        if (p.id == QLatin1String("mp3") && !support.isAvailable(QStringLiteral("libmp3lame")))
            continue;
        out << p;
    }
    return out;
}

} // namespace

const QList<OutputPreset>& OutputPreset::all()
{
    using K = OutputPreset::Kind;
    // Built once, on first use. The order is also that of the lists, and the first row is what
    // byID() falls back to.
    static const QList<OutputPreset> table = {
        row("mp4-h264", QStringLiteral("MP4 \u00B7 H.264 (most compatible)"), "mp4", K::video, true, true),
        row("mp4-hevc", QStringLiteral("MP4 \u00B7 HEVC / H.265 (smaller)"), "mp4", K::video, true, true),
        row("mov-prores", QStringLiteral("MOV \u00B7 ProRes 422 (editing)"), "mov", K::video, false, false),
        row("mkv-h264", QStringLiteral("MKV \u00B7 H.264"), "mkv", K::video, true, true),
        row("webm-vp9", QStringLiteral("WebM \u00B7 VP9 (web)"), "webm", K::video, false, true),
        row("remux-mp4", QStringLiteral("MP4 \u00B7 Remux (no re-encode, fast)"), "mp4", K::video, false, false),
        row("mp3", QStringLiteral("MP3 audio"), "mp3", K::audio, false, false),
        row("m4a", QStringLiteral("M4A \u00B7 AAC audio"), "m4a", K::audio, false, false),
        row("wav", QStringLiteral("WAV audio (uncompressed)"), "wav", K::audio, false, false),
        row("flac", QStringLiteral("FLAC audio (lossless)"), "flac", K::audio, false, false),
    };
    return table;
}

QList<OutputPreset> OutputPreset::video() { return ofKind(Kind::video); }
QList<OutputPreset> OutputPreset::audio() { return ofKind(Kind::audio); }

// An unknown or empty id gives the first row, "mp4-h264", so callers get a usable preset but no
// sign that the id was wrong.
OutputPreset OutputPreset::byID(const QString& id)
{
    for (const OutputPreset& p : all())
        if (p.id == id)
            return p;
    return all().first();
}

HardwareChoice OutputPreset::hardwareChoice(const EncoderCapabilities& capabilities, bool hardware) const
{
    if (!supportsHardware)
        return {};
    const bool hevc = id == QLatin1String("mp4-hevc");
    const QString software = hevc ? QStringLiteral("libx265") : QStringLiteral("libx264");
    const QString vaapi = hevc ? QStringLiteral("hevc_vaapi") : QStringLiteral("h264_vaapi");
    // Hardware needs all three: the caller's wish, an encoder in the capabilities' hardware list
    // and a known device.
    const bool working = hardware && capabilities.hardware.contains(vaapi) && !capabilities.device.isEmpty();
    // Without the software encoder the hardware one is the only way, even untried.
    const bool onlyWay = !capabilities.has(software);
    if (!working && !onlyWay)
        return {};
    // The device must not be empty here, because an empty one means software to HardwareChoice.
    // The usual first render node stands in when none is known.
    return {capabilities.device.isEmpty() ? QStringLiteral("/dev/dri/renderD128") : capabilities.device};
}

QStringList OutputPreset::codecArgs(const HardwareChoice& choice, double quality) const
{
    // NaN passes through clamp unchanged and has no integer value, so it is caught first and
    // counts as the lowest quality.
    const double q = std::isnan(quality) ? 0.0 : std::clamp(quality, 0.0, 1.0);
    // A lower number means better quality and larger files. Quality 0 gives 30 and 1 gives 18; at
    // 0.5 the three codecs get 24, 26 and 34, as their scales differ.
    const QString crf264 = rounded(30 - 12 * q);
    const QString crf265 = rounded(32 - 12 * q);
    const QString crfVP9 = rounded(42 - 16 * q);
    // A hardware choice passed with a preset that has no hardware form, such as ProRes, is
    // ignored.
    const bool vaapi = choice.isVaapi() && supportsHardware;
    // VAAPI has no CRF; constant QP with the software CRF's number is the nearest match.
    // Its frames come uploaded as nv12, so a pixel format for the encoder would undo that.
    const QStringList pixels = vaapi ? QStringList {} : QStringList {"-pix_fmt", "yuv420p"};

    const auto h264 = [&]() -> QStringList {
        if (vaapi)
            return {"-c:v", "h264_vaapi", "-rc_mode", "CQP", "-qp", crf264};
        return {"-c:v", "libx264", "-preset", "medium", "-crf", crf264};
    };
    const auto hevc = [&]() -> QStringList {
        if (vaapi)
            return {"-c:v", "hevc_vaapi", "-rc_mode", "CQP", "-qp", crf265};
        return {"-c:v", "libx265", "-preset", "medium", "-crf", crf265};
    };
    const QStringList aac = {"-c:a", "aac", "-b:a", "192k"};

    if (id == QLatin1String("mp4-h264"))
        return h264() + pixels + aac + QStringList {"-movflags", "+faststart"};
    // Some players open HEVC in MP4 only under the hvc1 tag, which ffmpeg doesn't write by
    // default. With faststart the index moves to the front, so playback can begin before the whole
    // file has arrived.
    if (id == QLatin1String("mp4-hevc"))
        return hevc() + QStringList {"-tag:v", "hvc1"} + pixels + aac
            + QStringList {"-movflags", "+faststart"};
    // Quality and hardware choice have no effect here: the profile sets the data rate, and the
    // sound stays uncompressed for editing.
    if (id == QLatin1String("mov-prores"))
        return {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s16le"};
    if (id == QLatin1String("mkv-h264"))
        return h264() + pixels + aac;
    // The zero bit rate is needed: without it libvpx treats the CRF as a limit under a target rate
    // rather than as constant quality.
    if (id == QLatin1String("webm-vp9"))
        return {"-c:v", "libvpx-vp9", "-crf", crfVP9, "-b:v", "0", "-row-mt", "1", "-pix_fmt", "yuv420p",
                "-c:a", "libopus", "-b:a", "128k"};
    // The question marks make each map optional, so a clip without sound still works. Subtitles
    // and data streams aren't mapped and are left out.
    if (id == QLatin1String("remux-mp4"))
        return {"-map", "0:v?", "-map", "0:a?", "-c", "copy", "-movflags", "+faststart"};
    // Here and in the audio presets below, "-vn" keeps the picture, cover art included, out of the
    // file.
    if (id == QLatin1String("mp3"))
        return {"-vn", "-c:a", "libmp3lame", "-q:a", "2"};
    if (id == QLatin1String("m4a"))
        return {"-vn", "-c:a", "aac", "-b:a", "256k"};
    if (id == QLatin1String("wav"))
        return {"-vn", "-c:a", "pcm_s16le"};
    if (id == QLatin1String("flac"))
        return {"-vn", "-c:a", "flac"};
    // Reached only by an id without a branch above; ffmpeg then picks the codecs from the output's
    // extension.
    return {};
}
