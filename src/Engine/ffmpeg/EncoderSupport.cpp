#include "Engine/ffmpeg/EncoderSupport.h"

#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/process/Shell.h"
#include "Engine/process/Tools.h"

#include <QMutexLocker>
#include <QStringList>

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
    QByteArray output;
    try {
        output = Shell::capture(ffmpeg->url, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    } catch (...) {
        return;
    }
    const QSet<QString> found = parse(output);
    if (found.isEmpty())
        return;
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
