#include "Engine/ffmpeg/HardwareEncoder.h"

#include "Engine/process/ChildProcess.h"
#include "Engine/ffmpeg/EncoderSupport.h"
#include "Engine/process/Tools.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {
QMutex s_lock;
std::optional<bool> s_forced;
// Outcomes of trial encodes, by ffmpeg, device and encoder. Its own lock, held across a
// trial so that two callers never run the same one.
QMutex s_trialLock;
QHash<QString, bool> s_trials;

bool isVaapiEncoder(const QString& name)
{
    return name.endsWith(QLatin1String("_vaapi"));
}

bool isVideoCodecOption(const QString& arg)
{
    return arg == QLatin1String("-c:v") || arg == QLatin1String("-codec:v") || arg == QLatin1String("-vcodec")
        || arg == QLatin1String("-c:v:0") || arg == QLatin1String("-codec:v:0");
}

bool isVideoFilterOption(const QString& arg)
{
    return arg == QLatin1String("-vf") || arg == QLatin1String("-filter:v") || arg == QLatin1String("-filter:v:0");
}
} // namespace

namespace HardwareEncoder {

std::optional<QString> renderDevice()
{
    const QDir dri(QStringLiteral("/dev/dri"));
    const QStringList nodes = dri.entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files, QDir::Name);
    for (const QString& node : nodes) {
        const QString path = dri.absoluteFilePath(node);
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
            return path;
    }
    return std::nullopt;
}

namespace {
bool trial(const QString& ffmpeg, const QString& encoder, const QString& device, int timeoutMs)
{
    const QStringList arguments = {
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-vaapi_device"), device,
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=black:size=256x256:rate=25"),
        QStringLiteral("-frames:v"), QStringLiteral("2"),
        QStringLiteral("-vf"), QStringLiteral("format=nv12,hwupload"),
        QStringLiteral("-c:v"), encoder, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    // A driver that hangs counts as not working.
    std::stop_source timeout;
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::thread timer([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished; }))
            timeout.request_stop();
    });
    bool ok = false;
    try {
        ok = ChildProcess::run(ffmpeg, arguments, {}, {}, timeout.get_token(), 500).ok();
    } catch (...) {
        ok = false;
    }
    {
        std::lock_guard lock(m);
        finished = true;
    }
    cv.notify_all();
    timer.join();
    return ok && !timeout.stop_requested();
}
} // namespace

bool isUsable(const QString& encoder)
{
    {
        QMutexLocker locker(&s_lock);
        if (s_forced)
            return *s_forced;
    }
    const std::optional<QString> device = renderDevice();
    if (!device)
        return false;
    // Before the encoder list is known we don't gamble on the hardware path.
    const auto known = EncoderSupport::shared().encoders();
    if (!known || !known->contains(encoder))
        return false;
    // A render node and a listed encoder don't mean a working driver (a GPU without VAAPI
    // encoding, a virtual GPU): one tiny encode per run tells.
    const auto ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        return false;
    const QString key = ffmpeg->url + QLatin1Char('\n') + *device + QLatin1Char('\n') + encoder;
    // Held across the trial, which takes no other lock (the ffmpeg is already found).
    QMutexLocker locker(&s_trialLock);
    if (auto it = s_trials.constFind(key); it != s_trials.constEnd())
        return *it;
    const bool works = trial(ffmpeg->url, encoder, *device, 10000);
    s_trials.insert(key, works);
    return works;
}

bool trialEncode(const QString& encoder, const QString& device, int timeoutMs)
{
    const auto ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    return ffmpeg && trial(ffmpeg->url, encoder, device, timeoutMs);
}

void setUsableForTesting(std::optional<bool> usable)
{
    QMutexLocker locker(&s_lock);
    s_forced = usable;
}

QStringList prepare(const QStringList& arguments)
{
    qsizetype codecAt = -1;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (isVideoCodecOption(arguments.at(i)) && isVaapiEncoder(arguments.at(i + 1))) {
            codecAt = i;
            break;
        }
    }
    if (codecAt < 0)
        return arguments;

    const QString encoder = arguments.at(codecAt + 1);
    const QString software = encoder == QLatin1String("hevc_vaapi") ? QStringLiteral("libx265") : QStringLiteral("libx264");
    const bool complexGraph = arguments.contains(QStringLiteral("-filter_complex"));
    if (complexGraph && EncoderSupport::shared().isAvailable(software)) {
        // The upload can't be appended safely to a graph with labelled outputs; the
        // software encoder with the same quality number is the dependable road.
        QStringList out;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString& a = arguments.at(i);
            if (i == codecAt) {
                out << a << software << QStringLiteral("-preset") << QStringLiteral("medium");
                ++i;
            } else if (a == QLatin1String("-rc_mode") && i + 1 < arguments.size()) {
                ++i;
            } else if (a == QLatin1String("-qp")) {
                out << QStringLiteral("-crf");
            } else {
                out << a;
            }
        }
        return out;
    }

    // VAAPI encoders take frames already on the device: nv12, uploaded at the end of the
    // chain. A -pix_fmt for the encoder would ask ffmpeg to convert them back, so it goes.
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if ((a == QLatin1String("-pix_fmt") || a == QLatin1String("-pix_fmt:v")) && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        out << a;
    }
    for (codecAt = 0; codecAt + 1 < out.size(); ++codecAt)
        if (isVideoCodecOption(out.at(codecAt)) && isVaapiEncoder(out.at(codecAt + 1)))
            break;
    const QString upload = QStringLiteral("format=nv12,hwupload");
    qsizetype filterAt = -1;
    for (qsizetype i = 0; i + 1 < out.size(); ++i)
        if (isVideoFilterOption(out.at(i)))
            filterAt = i;
    if (filterAt >= 0) {
        QString& chain = out[filterAt + 1];
        chain = chain.isEmpty() ? upload : chain + QLatin1Char(',') + upload;
    } else if (!complexGraph) {
        out.insert(codecAt, upload);
        out.insert(codecAt, QStringLiteral("-vf"));
    }
    const QString device = renderDevice().value_or(QStringLiteral("/dev/dri/renderD128"));
    out.prepend(device);
    out.prepend(QStringLiteral("-vaapi_device"));
    return out;
}

} // namespace HardwareEncoder
