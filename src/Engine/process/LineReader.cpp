/*
 * Joins each chunk to the held text under a lock, then returns the pieces that a newline has
 * ended.
 */
#include "Engine/process/LineReader.h"

#include <QMutexLocker>

QStringList LineReader::feed(const QByteArray& chunk)
{
    QMutexLocker locker(&m_lock);
    m_buffer += QString::fromUtf8(chunk);
    QStringList pieces = m_buffer.split(QLatin1Char('\n'));
    // "a\nb" returns "a" and holds "b"; text ending in a newline holds an empty string.
    m_buffer = pieces.takeLast();
    return pieces;
}
