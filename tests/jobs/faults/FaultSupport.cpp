#include "FaultSupport.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

namespace FaultSupport {

Job::Status run(const JobPtr& job)
{
    JobQueue queue;
    queue.append({job});
    queue.start();
    // Waits for the queue to go idle too, so that the local queue isn't destroyed while it still
    // runs.
    EXPECT_TRUE(TestSupport::waitForSignal(
        &queue, &JobQueue::isRunningChanged, [&] { return job->status().isFinished() && !queue.isRunning(); }, 300000));
    return job->status();
}

ScopedSetting::ScopedSetting(const QString& key, const QVariant& value)
    : m_key(key)
{
    SettingsStore::shared().setValue(key, value);
}

ScopedSetting::~ScopedSetting()
{
    // Removes the key rather than restoring an earlier value, so guards on the same key don't
    // nest.
    SettingsStore::shared().remove(m_key);
}

namespace {
int runTool(const QString& program, const QStringList& arguments, QString* error = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    // A tool that can't start also ends here, with the same -1 as a timeout.
    if (!p.waitForFinished(60000))
        return -1;
    if (error)
        *error = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

qint64 freeBytes(const QString& path)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool appendZeros(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::Append))
        return false;
    const QByteArray block(64 * 1024, '\0');
    while (bytes > 0) {
        // The last block may be short: 100,000 bytes go out as 65,536 and then 34,464.
        const qint64 n = std::min<qint64>(bytes, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        bytes -= n;
    }
    return f.flush();
}
} // namespace

FullFolder::FullFolder(qint64 leave)
{
    m_path = QDir::cleanPath(TestSupport::freshDir("full"));
    // Leaves the output folder setting untouched, so callers must check ready() first.
    if (::geteuid() != 0) {
        m_why = "mounting a tmpfs needs root";
        return;
    }
    QString error;
    if (runTool("mount", {"-t", "tmpfs", "-o", "size=2m,mode=0777", "tmpfs", m_path}, &error) != 0) {
        m_why = "couldn't mount a tmpfs: " + error;
        return;
    }
    m_mounted = true;
    const qint64 room = freeBytes(m_path);
    EXPECT_TRUE(room > leave && appendZeros(m_path + "/" + fillerName, room - leave));
    EXPECT_LE(freeBytes(m_path), leave);
    SettingsStore::shared().setValue("outputDirectory", m_path);
    AppSettings::resetReservedForTesting();
}

FullFolder::~FullFolder()
{
    // A lazy unmount detaches the folder even if something still has a file open there.
    if (m_mounted)
        runTool("umount", {"-l", m_path});
    SettingsStore::shared().remove("outputDirectory");
}

// The exit status is saved before the extra commands run, so the caller still sees ffmpeg's own.
// The empty loop leaves the final argument in $last.
QString ffmpegThen(const QString& after)
{
    const QString path = TestSupport::freshDir("standIn") + "/ffmpeg";
    TestSupport::writeFile(path,
                           QString("#!/bin/sh\n\"%1\" \"$@\"\nstatus=$?\nfor last; do :; done\n%2\nexit $status\n")
                               .arg(TestSupport::systemFFmpeg(), after)
                               .toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Ignoring XFSZ, which the child inherits, turns the limit into a failed write instead of a killed
// process. Two blocks of 512 bytes make the 1 KB.
QString ffmpegCutShort()
{
    const QString path = TestSupport::freshDir("standIn") + "/ffmpeg";
    // dash counts the limit in 512-byte blocks; writes past it fail with "File too large".
    TestSupport::writeFile(
        path,
        QString("#!/bin/sh\ntrap '' XFSZ\nulimit -f 2\n\"%1\" \"$@\"\nexit 0\n").arg(TestSupport::systemFFmpeg()).toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace FaultSupport
