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

namespace {
// What a trial needs, or the answer without one: forced for tests, or no chance at all.
struct TrialSetup {
    std::optional<bool> answer;
    QString ffmpeg;
    QString device;
    QString key;
};

TrialSetup trialSetup(const QString& encoder)
{
    {
        QMutexLocker locker(&s_lock);
        if (s_forced)
            return {*s_forced, {}, {}, {}};
    }
    const std::optional<QString> device = renderDevice();
    if (!device)
        return {false, {}, {}, {}};
    // Before the encoder list is known we don't gamble on the hardware path.
    const auto known = EncoderSupport::shared().encoders();
    if (!known || !known->contains(encoder))
        return {false, {}, {}, {}};
    const auto ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        return {false, {}, {}, {}};
    return {std::nullopt, ffmpeg->url, *device, ffmpeg->url + QLatin1Char('\n') + *device + QLatin1Char('\n') + encoder};
}
} // namespace

bool isUsable(const QString& encoder)
{
    const TrialSetup setup = trialSetup(encoder);
    if (setup.answer)
        return *setup.answer;
    // A render node and a listed encoder don't mean a working driver (a GPU without VAAPI
    // encoding, a virtual GPU): one tiny encode per run tells. The lock is held across
    // the trial, which takes no other lock (the ffmpeg is already found).
    QMutexLocker locker(&s_trialLock);
    if (auto it = s_trials.constFind(setup.key); it != s_trials.constEnd())
        return *it;
    const bool works = trial(setup.ffmpeg, encoder, setup.device, 10000);
    s_trials.insert(setup.key, works);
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

std::optional<bool> settledUsable(const QString& encoder)
{
    const TrialSetup setup = trialSetup(encoder);
    if (setup.answer)
        return setup.answer;
    // A trial under way holds the lock: its answer isn't settled yet.
    if (!s_trialLock.tryLock())
        return std::nullopt;
    std::optional<bool> answer;
    if (auto it = s_trials.constFind(setup.key); it != s_trials.constEnd())
        answer = *it;
    s_trialLock.unlock();
    return answer;
}

} // namespace HardwareEncoder
