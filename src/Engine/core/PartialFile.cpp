/*
 * Creates a hidden file for a job's output, keeps it open and locked while the object lives, and
 * moves it to a visible name on publish(). Unless m_published is set, the destructor deletes the
 * file, so a job that fails by throwing cleans up as the stack unwinds. The two folder sweeps rely
 * on the same lock: the system drops it when a process dies, which marks the file as abandoned.
 * The remaining methods turn failed writes into fixed sentences about the output folder or the
 * disk.
 */
#include "Engine/core/PartialFile.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/DiskSpace.h"
#include "Engine/core/ToolError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <utility>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A no-replace move: the kernel's atomic form, else a hard link (which fails on an existing
// name too), else, on file systems with neither, a checked rename.
int moveNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These codes mean that this kind of rename isn't supported here. Others, EEXIST included, are
    // the final answer, returned as an errno value.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
    // lstat doesn't follow links, so even a dangling symbolic link counts as a taken name.
    struct stat st;
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

} // namespace

PartialFile::PartialFile(const QString& finalPath, IfAbandoned ifAbandoned)
    : m_final(finalPath)
{
    const QFileInfo info(finalPath);
    const QString folder = info.absolutePath();
    // The output folder may have been deleted since the job was queued.
    QDir().mkpath(folder);
    // Comes after the folder is created because the length limit is asked of that folder.
    requireName(finalPath);
    // Only the last extension is kept: "clip.mp4" gives a hidden name ending in ".mp4", and a name
    // without an extension gets no dot.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Id128 gives 32 hex digits without dashes. recoverAbandoned() counts on exactly 16 of
        // them when it cuts the final name out.
        const QString id = QUuid::createUuid().toString(QUuid::Id128).left(16);
        const QString path = folder + QLatin1Char('/')
            + (ifAbandoned == IfAbandoned::recovered ? recoverablePrefix + id + QLatin1Char('-') + info.fileName()
                                                     : prefix + id + suffix);
        // O_EXCL makes sure the file is new. O_CLOEXEC keeps a program started by the job from
        // inheriting the descriptor, which would keep the lock alive after this process has gone.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (errno == ENOSPC || errno == EDQUOT)
                throw DiskSpace::fullError(folder);
            throw ToolError::message(QStringLiteral("Can't write to the folder ") + QFileInfo(folder).fileName()
                                     + QStringLiteral(": ") + systemText(errno) + QLatin1Char('.'));
        }
        // Held until the job ends: a later launch removes only files nobody holds.
        ::flock(fd, LOCK_EX | LOCK_NB);
        m_fd = fd;
        m_path = path;
        return;
    }
    throw ToolError::message(QStringLiteral("Can't write to the folder ") + QFileInfo(folder).fileName() + QLatin1Char('.'));
}

PartialFile::~PartialFile()
{
    if (!m_published && !m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    if (m_fd >= 0)
        ::close(m_fd);
}

QString PartialFile::publish()
{
    if (m_published)
        return m_final;
    const QByteArray from = QFile::encodeName(m_path);
    QString target = m_final;
    for (;;) {
        // The move itself tests whether the name is free, so a name taken after it was chosen only
        // leads to another round with the next alternative.
        const int error = moveNoReplace(from, QFile::encodeName(target));
        if (error == 0)
            break;
        // ENOENT could also mean that the hidden file is missing, so the folder is looked at
        // before it gets the blame.
        if (error == ENOENT && !QFileInfo::exists(QFileInfo(m_final).absolutePath()))
            throw folderRemovedError(QFileInfo(m_final).absolutePath());
        if (error == ENOSPC || error == EDQUOT)
            throw DiskSpace::fullError(QFileInfo(m_final).absolutePath());
        if (error != EEXIST)
            throw ToolError::message(QStringLiteral("Couldn't save ") + QFileInfo(m_final).fileName()
                                     + QStringLiteral(": ") + systemText(error) + QLatin1Char('.'));
        target = AppSettings::alternativeTo(target);
    }
    m_published = true;
    // Filed under the planned name, which is the one the queue knows when the job ends.
    if (target != m_final)
        AppSettings::recordPublished(m_final, target);
    return target;
}

ToolError PartialFile::explain(const ToolError& error) const
{
    if (const std::optional<ToolError> cause = knownCause())
        return *cause;
    // Tried second because a quota can run out while the disk itself still has free blocks; then
    // only the error's own words tell.
    if (DiskSpace::mentionsFull(error.errorDescription()))
        return DiskSpace::fullError(QFileInfo(m_final).absolutePath());
    return error;
}

std::optional<ToolError> PartialFile::knownCause() const
{
    const QString folder = QFileInfo(m_final).absolutePath();
    // Tested separately because isFull() answers false for a folder it can't examine.
    if (!QFileInfo(folder).isDir())
        return folderRemovedError(folder);
    if (DiskSpace::isFull(folder))
        return DiskSpace::fullError(folder);
    return std::nullopt;
}

bool PartialFile::isKnownCause(const ToolError& error)
{
    // Recognised by wording alone, so a change to the sentences in DiskSpace::fullError() or
    // folderRemovedError() has to be made here too.
    const QString text = error.errorDescription();
    return error.kind() == ToolError::Kind::message
        && ((text.startsWith(QLatin1String("The disk holding ")) && text.endsWith(QLatin1String(" is full.")))
            || (text.startsWith(QLatin1String("The output folder "))
                && text.endsWith(QLatin1String(" was removed while the job was running."))));
}

void PartialFile::requireName(const QString& finalPath)
{
    const QFileInfo info(finalPath);
    // The limit applies to encoded bytes, not characters: 200 letters "é" take 400 bytes in UTF-8
    // and don't fit a limit of 255.
    const QByteArray name = QFile::encodeName(info.fileName());
    long most = ::pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
    // pathconf gives -1 when it fails or knows no limit.
    if (most <= 0)
        most = NAME_MAX;
    if (name.size() > most)
        throw ToolError::message(QStringLiteral("The name ") + info.fileName()
                                 + QStringLiteral(" is too long for the file system of the output folder. "
                                                  "Give the source file a shorter name and try again."));
}

ToolError PartialFile::folderRemovedError(const QString& folder)
{
    return ToolError::message(QStringLiteral("The output folder ") + QDir::toNativeSeparators(folder)
                              + QStringLiteral(" was removed while the job was running."));
}

void PartialFile::leaveForRecovery()
{
    m_published = true; // not removed, and not published either
    // Closing releases the lock. The -1 keeps the destructor from closing the same number again
    // after it may have been reused for another file.
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

int PartialFile::removeAbandoned(const QString& folder)
{
    int removed = 0;
    // The hidden names start with a dot, so QDir::Hidden is needed. Recoverable files have another
    // prefix and don't match.
    const QStringList names = QDir(folder).entryList({prefix + QLatin1Char('*')},
                                                     QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The entry may be replaced after the lstat: O_NOFOLLOW refuses a link, and O_NONBLOCK
        // keeps a pipe from blocking the open.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A running job (of this or another Tarvel) holds its file locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

QStringList PartialFile::recoverAbandoned(const QString& folder, const std::function<bool(const QString&)>& worthKeeping)
{
    QStringList published;
    const QStringList names = QDir(folder).entryList({recoverablePrefix + QLatin1Char('*')},
                                                     QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // ".tarvel-unfinished-<16 hex>-<final name>"
        const qsizetype dash = recoverablePrefix.size() + 16;
        // The prefix has 19 characters, so the dash is expected at index 19 + 16 = 35 and the
        // final name from 36 on. A final name that is empty or starts with a dot is skipped, which
        // leaves the file untouched.
        if (name.size() <= dash + 1 || name.at(dash) != QLatin1Char('-') || name.at(dash + 1) == QLatin1Char('.'))
            continue;
        const QString finalName = name.mid(dash + 1);
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(path);
        struct stat st;
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A running recording (of this or another Tarvel) holds its file locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The callback gets the hidden path while the lock is held, and never sees an empty
            // file.
            if (st.st_size == 0 || !worthKeeping(path)) {
                ::unlink(encoded.constData());
            } else {
                QString target = folder + QLatin1Char('/') + finalName;
                int error;
                while ((error = moveNoReplace(encoded, QFile::encodeName(target))) == EEXIST)
                    target = AppSettings::alternativeTo(target);
                // After any other error the file keeps its hidden name, so a later sweep can try
                // again.
                if (error == 0)
                    published << target;
            }
        }
        ::close(fd);
    }
    return published;
}
