#include "Engine/ffmpeg/EncoderSupport.h"

#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/process/Shell.h"
#include "Engine/process/Tools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

namespace {
// What tells one ffmpeg binary from another without running it: the file it resolves to,
// its size and its modification time. An upgraded or replaced binary differs in one of them.
QJsonObject fingerprint(const QString& path)
{
    const QFileInfo info(path); // size and time of the link's target
    return QJsonObject {{QStringLiteral("target"), info.canonicalFilePath()},
                        {QStringLiteral("size"), double(info.size())},
                        {QStringLiteral("modified"), double(info.lastModified().toMSecsSinceEpoch())}};
}

QJsonObject readCache()
{
    QFile file(EncoderSupport::cacheFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::optional<QSet<QString>> remembered(const QJsonObject& cache, const QString& path, const QJsonObject& print)
{
    const QJsonObject entry = cache.value(path).toObject();
    for (auto it = print.begin(); it != print.end(); ++it)
        if (entry.value(it.key()) != it.value())
            return std::nullopt;
    QSet<QString> names;
    for (const QJsonValue& name : entry.value(QStringLiteral("encoders")).toArray())
        names.insert(name.toString());
    if (names.isEmpty())
        return std::nullopt;
    return names;
}

// Best effort: a cache that can't be written only means asking again next launch.
void remember(QJsonObject cache, const QString& path, QJsonObject print, const QSet<QString>& names)
{
    // Binaries that are gone are forgotten, so the file stays small.
    for (const QString& key : cache.keys())
        if (!QFileInfo::exists(key))
            cache.remove(key);
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    print.insert(QStringLiteral("encoders"), QJsonArray::fromStringList(sorted));
    cache.insert(path, print);
    const QString file = EncoderSupport::cacheFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(cache).toJson(QJsonDocument::Compact));
        out.commit();
    }
}
} // namespace

EncoderSupport& EncoderSupport::shared()
{
    static EncoderSupport* instance = new EncoderSupport;
    return *instance;
}

void EncoderSupport::refresh()
{
    const auto ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        return;
    // Running ffmpeg at every launch costs more than the rest of starting up together.
    const QJsonObject cache = readCache();
    const QJsonObject print = fingerprint(ffmpeg->url);
    std::optional<QSet<QString>> known = remembered(cache, ffmpeg->url, print);
    if (!known) {
        QByteArray output;
        try {
            output = Shell::capture(ffmpeg->url, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
        } catch (...) {
            return;
        }
        known = parse(output);
        if (known->isEmpty())
            return;
        // A binary changed while it ran would be remembered under its new time: look again.
        if (fingerprint(ffmpeg->url) == print)
            remember(cache, ffmpeg->url, print, *known);
    }
    const QSet<QString> found = *known;
    {
        QMutexLocker locker(&m_lock);
        m_encoders = found;
    }
    // Settle now, off the main thread, whether the hardware encoders really work here, so
    // building a job later never waits for the trial.
    if (HardwareEncoder::renderDevice())
        for (const QString& encoder : {QStringLiteral("h264_vaapi"), QStringLiteral("hevc_vaapi")})
            if (found.contains(encoder))
                HardwareEncoder::isUsable(encoder);
}

bool EncoderSupport::isAvailable(const QString& encoder) const
{
    QMutexLocker locker(&m_lock);
    return !m_encoders || m_encoders->contains(encoder);
}

std::optional<QSet<QString>> EncoderSupport::encoders() const
{
    QMutexLocker locker(&m_lock);
    return m_encoders;
}

void EncoderSupport::setEncoders(const std::optional<QSet<QString>>& encoders)
{
    QMutexLocker locker(&m_lock);
    m_encoders = encoders;
}

QString EncoderSupport::cacheFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tarvel/encoders.json");
}

QSet<QString> EncoderSupport::parse(const QByteArray& output)
{
    QSet<QString> found;
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList tokens = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (tokens.size() < 2)
            continue;
        const QString& flags = tokens.at(0);
        if (flags.size() != 6)
            continue;
        const QChar first = flags.at(0);
        if (first == u'V' || first == u'A' || first == u'S')
            found.insert(tokens.at(1));
    }
    return found;
}
