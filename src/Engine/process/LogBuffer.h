#pragma once
#include <QByteArray>
#include <QMutex>
#include <QString>

// Keeps a bounded tail of a child's error output for the failure message.
class LogBuffer {
public:
    void append(const QByteArray& chunk);
    QString tail() const;   // last 6 non-empty lines
    QByteArray data() const;

private:
    mutable QMutex m_lock;
    QByteArray m_data;
};
