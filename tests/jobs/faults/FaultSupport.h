#pragma once
#include "Engine/core/Job.h"

#include <QString>
#include <QVariant>

// Faults for the finished-job tests: full disks, an ffmpeg whose writes are cut short.
namespace FaultSupport {

// Runs one job through a queue of its own to its end and returns its status.
Job::Status run(const JobPtr& job);

// Sets a key of the shared settings for the life of the guard.
class ScopedSetting {
public:
    ScopedSetting(const QString& key, const QVariant& value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    QString m_key;
};

// A small tmpfs mounted as the output folder, filled (but for `freeBytes`); unmounted
// when the guard goes. Needs root (CI and the dev machines run as root); else not ready.
class FullFolder {
public:
    static inline const QString fillerName = QStringLiteral("filler.bin");
    explicit FullFolder(qint64 freeBytes = 0);
    ~FullFolder();
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool ready() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_path; }

private:
    QString m_path;
    QString m_why;
    bool m_mounted = false;
};

// A stand-in ffmpeg: the real one, whose file writes stop at 1 KB (as on a full disk), and
// which exits 0 whatever happened.
QString ffmpegCutShort();
// A stand-in ffmpeg that runs the real one, then runs `after` (sh; $last is the output).
QString ffmpegThen(const QString& after);

} // namespace FaultSupport
