/*
 * Collects raw bytes under a lock and decodes them when the tail is asked for, so a writer and a
 * reader may be on different threads.
 */
#include "Engine/process/LogBuffer.h"

#include <QMutexLocker>
#include <QStringList>

namespace {
constexpr qsizetype kLimit = 32768;
constexpr qsizetype kKeep = 16384;
constexpr int kTailLines = 6;
} // namespace

void LogBuffer::append(const QByteArray& chunk)
{
    QMutexLocker locker(&m_lock);
    m_data.append(chunk);
    // Cutting to half the limit spaces the copies out: 32769 bytes shrink to the last 16384,
    // leaving room for as many again.
    if (m_data.size() > kLimit)
        m_data = m_data.right(kKeep);
}

QString LogBuffer::tail() const
{
    QMutexLocker locker(&m_lock);
    const QStringList lines = QString::fromUtf8(m_data).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList kept;
    for (qsizetype i = lines.size() - 1; i >= 0 && kept.size() < kTailLines; --i) {
        QString line = lines.at(i);
        // A line holding just a carriage return survives the split, so it is emptied here and then
        // not counted among the six.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            kept.prepend(line);
    }
    return kept.join(QLatin1Char('\n'));
}

QByteArray LogBuffer::data() const
{
    QMutexLocker locker(&m_lock);
    return m_data;
}
