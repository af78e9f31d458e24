/*
 * Hands out output paths that no file and no other running job holds. A name is checked against
 * the disk and against a set of reserved names, then added to that set under the same lock, so two
 * threads can't get the same one. A reservation lasts until release() is called with the same
 * path. A second table, under the same lock, maps a reserved path to the one really used until it
 * is asked for.
 */
#include "Engine/core/AppSettings.h"
#include "Engine/core/GlobalKeys.h"

#include "Engine/core/ScratchFolder.h"
#include "Engine/core/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

namespace {

// Guards both containers below. Like them it is created on first use, so it is ready however early
// another static object calls in.
QMutex& lock()
{
    static QMutex m;
    return m;
}

QSet<QString>& reserved()
{
    static QSet<QString> set;
    return set;
}

QHash<QString, QString>& published()
{
    static QHash<QString, QString> map;
    return map;
}

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The name without its last extension; a dot-file such as ".profile" keeps its name.
QString baseName(const QString& fileName)
{
    // Only the last extension goes: "clip.tar.gz" becomes "clip.tar".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

bool occupied(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link is taken too
}

bool sameFile(const QString& candidate, const QString& source, const QString& sourceCanonical)
{
    if (candidate == source)
        return true;
    if (sourceCanonical.isEmpty())
        return false;
    // Compares with links resolved. The canonical path is empty for a file that doesn't exist, and
    // two empty paths must not count as a match.
    const QString canonical = QFileInfo(candidate).canonicalFilePath();
    return !canonical.isEmpty() && canonical == sourceCanonical;
}

} // namespace

namespace AppSettings {

QString outputDirectory()
{
    QString folder = SettingsStore::shared().stringValue(GlobalKeys::outputDirectory);
    if (folder.isEmpty()) {
        QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        if (movies.isEmpty())
            movies = QDir::homePath() + QStringLiteral("/Videos");
        folder = movies + QStringLiteral("/Tarvel");
    }
    folder = cleanAbsolute(folder);
    QDir().mkpath(folder);
    return folder;
}

QString outputURL(const QString& source, const QString& suffix, const QString& ext)
{
    // The folder is read before the lock: the settings store has a lock of its own.
    const QString folder = outputDirectory();
    QMutexLocker locker(&lock());
    QString name = baseName(QFileInfo(source).fileName());
    if (!suffix.isEmpty())
        name += QLatin1Char('-') + suffix;
    const QString sourcePath = source.isEmpty() ? QString() : cleanAbsolute(source);
    const QString sourceCanonical = source.isEmpty() ? QString() : QFileInfo(source).canonicalFilePath();

    // For "clip.mov" with suffix "small" and extension "mp4" this tries "clip-small.mp4", then
    // "clip-small (1).mp4", and so on until one is free.
    for (qint64 n = 0;; ++n) {
        const QString candidate = folder + QLatin1Char('/') + name
            + (n == 0 ? QString() : QStringLiteral(" (%1)").arg(n)) + QLatin1Char('.') + ext;
        if (occupied(candidate) || reserved().contains(candidate) || sameFile(candidate, sourcePath, sourceCanonical))
            continue;
        reserved().insert(candidate);
        return candidate;
    }
}

void release(const QString& path)
{
    QMutexLocker locker(&lock());
    reserved().remove(path);
}

QString alternativeTo(const QString& taken)
{
    const QFileInfo info(taken);
    const QString folder = info.absolutePath();
    const QString fileName = info.fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 ? fileName.mid(dot) : QString();
    QString name = dot > 0 ? fileName.left(dot) : fileName;
    qint64 n = 1;
    // "clip (3).mp4" goes on with "clip (4).mp4", while "clip.mp4" starts at "clip (1).mp4". The
    // limit of nine digits keeps the number well within range; a longer one is treated as part of
    // the name.
    static const QRegularExpression counted(QStringLiteral("^(.*) \\((\\d{1,9})\\)$"));
    if (const QRegularExpressionMatch m = counted.match(name); m.hasMatch()) {
        name = m.captured(1);
        n = m.captured(2).toLongLong() + 1;
    }
    QMutexLocker locker(&lock());
    for (;; ++n) {
        const QString candidate = folder + QLatin1Char('/') + name + QStringLiteral(" (%1)").arg(n) + ext;
        if (occupied(candidate) || reserved().contains(candidate))
            continue;
        reserved().insert(candidate);
        return candidate;
    }
}

void recordPublished(const QString& reserved, const QString& actual)
{
    QMutexLocker locker(&lock());
    published().insert(reserved, actual);
}

QString takePublished(const QString& reserved)
{
    QMutexLocker locker(&lock());
    // Taking removes the entry, so a second call for the same path returns an empty string.
    return published().take(reserved);
}

QString temporaryFile(const QString& ext)
{
    // The random UUID keeps names apart without a reservation or a look at the disk.
    return ScratchFolder::path() + QStringLiteral("/quorvane-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + ext;
}

void resetReservedForTesting()
{
    QMutexLocker locker(&lock());
    reserved().clear();
}

} // namespace AppSettings
