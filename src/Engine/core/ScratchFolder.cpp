#include "Engine/core/ScratchFolder.h"

#include "Engine/core/DiskSpace.h"
#include "Engine/core/ToolError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr char lockName[] = ".lock";

// Made under a name the cleaner ignores, locked, then renamed: a folder under the scanned
// name is always locked while its app lives.
QString makeFolder()
{
    const QString temp = QDir::tempPath();
    QByteArray pattern = QFile::encodeName(temp + QStringLiteral("/.") + QLatin1String(ScratchFolder::prefix)
                                           + QStringLiteral("new-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return temp;
    const QString made = QFile::decodeName(pattern);
    const int fd = ::open(QFile::encodeName(made + QLatin1Char('/') + QLatin1String(lockName)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            ::close(fd);
        QDir(made).removeRecursively();
        return temp;
    }
    const QString folder = temp + QLatin1Char('/') + QLatin1String(ScratchFolder::prefix) + made.right(6);
    if (::rename(pattern.constData(), QFile::encodeName(folder).constData()) != 0) {
        ::close(fd);
        QDir(made).removeRecursively();
        return temp;
    }
    // The descriptor stays open, and the lock held, for the life of the process.
    return folder;
}

} // namespace

namespace ScratchFolder {

QString path()
{
    static QMutex mutex;
    static QString folder;
    QMutexLocker locker(&mutex);
    // Made again if something removed it while the app runs.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = makeFolder();
    return folder;
}

int removeAbandoned(const QString& parent)
{
    const QString root = parent.isEmpty() ? QDir::tempPath() : parent;
    int removed = 0;
    const QFileInfoList folders = QDir(root).entryInfoList({QLatin1String(prefix) + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : folders) {
        if (info.isSymLink())
            continue;
        const int fd = ::open(QFile::encodeName(info.filePath() + QLatin1Char('/') + QLatin1String(lockName)).constData(),
                              O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue; // not one of ours, or not ours to remove
        // A running app holds its folder's lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && QDir(info.filePath()).removeRecursively())
            ++removed;
        ::close(fd);
    }
    return removed;
}

void write(const QString& file, const QByteArray& bytes, const QString& what)
{
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
        return;
    const QString folder = QFileInfo(file).absolutePath();
    const QString reason = out.errorString();
    if (DiskSpace::mentionsFull(reason) || DiskSpace::isFull(folder))
        throw DiskSpace::fullError(folder);
    throw ToolError::message(QStringLiteral("Couldn't write ") + what + QStringLiteral(": ") + reason
                             + (reason.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")));
}

} // namespace ScratchFolder
