#pragma once
#include <QObject>
#include <QStringList>

// The screenshots saved in this run, newest first, at most 12. Kept in memory only and
// shared by every Screenshot page. Main thread.
class CaptureHistory : public QObject {
    Q_OBJECT
public:
    static CaptureHistory& shared();
    static constexpr int limit = 12;

    QStringList items() const { return m_items; }
    // Puts the file at the front (moving it there when listed already).
    void add(const QString& path);
    // Tests: start from an empty list.
    void clearForTesting();

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;
    QStringList m_items;
};
