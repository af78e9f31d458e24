#include "Engine/core/AppSettings.h"
#include "Engine/core/GlobalKeys.h"

#include "Engine/core/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

namespace {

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

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The name without its last extension; a dot-file such as ".profile" keeps its name.
QString baseName(const QString& fileName)
{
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

    for (qint64 n = 0;; ++n) {
        const QString candidate = folder + QLatin1Char('/') + name
            + (n == 0 ? QString() : QStringLiteral(" (%1)").arg(n)) + QLatin1Char('.') + ext;
        if (occupied(candidate) || reserved().contains(candidate) || sameFile(candidate, sourcePath, sourceCanonical))
            continue;
        reserved().insert(candidate);
        return candidate;
    }
}

QString temporaryFile(const QString& ext)
{
    return QDir::tempPath() + QStringLiteral("/quorvane-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + ext;
}

void resetReservedForTesting()
{
    QMutexLocker locker(&lock());
    reserved().clear();
}

} // namespace AppSettings
