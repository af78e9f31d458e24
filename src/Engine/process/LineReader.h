#pragma once
#include <QByteArray>
#include <QMutex>
#include <QStringList>

// Splits a byte stream into lines; the unfinished last line waits for the next chunk.
class LineReader {
public:
    QStringList feed(const QByteArray& chunk);

private:
    QMutex m_lock;
    QString m_buffer;
};
