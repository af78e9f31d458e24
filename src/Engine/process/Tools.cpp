/*
 * Resolves a tool name to an executable by trying places in order: the path set for that tool, for
 * ffprobe the folder of the custom ffmpeg, then the Helpers folder. Each candidate is made
 * absolute and tested on disk before it is returned, along with whether it came from the settings
 * or the bundle.
 */
#include "Engine/process/Tools.h"
#include "Engine/core/GlobalKeys.h"

#include "Engine/core/Blanks.h"

#include "Engine/core/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file (after links) that the current user may execute.
bool isExecutableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // stat follows links, so a link to a program passes. The regular file test is needed because a
    // directory can also have execute permission.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::access(native.constData(), X_OK) == 0;
}

QString absolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

namespace Tools {

QString helpersDirectory()
{
    const QString fromEnv = qEnvironmentVariable("TARVEL_HELPERS_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Helpers");
}

std::optional<Located> locate(const QString& name)
{
    const SettingsStore& settings = SettingsStore::shared();
    const QString custom = Blanks::trimmed(settings.stringValue(name + QStringLiteral("Path")));
    // A custom path that doesn't work ends the search with nothing, instead of quietly running the
    // bundled copy in place of the user's choice.
    if (!custom.isEmpty()) {
        const QString path = absolute(custom);
        if (isExecutableFile(path))
            return Located{path, Source::custom};
        return std::nullopt;
    }
    // ffprobe without a path of its own is looked for beside the custom ffmpeg: /opt/ff/ffmpeg
    // leads to /opt/ff/ffprobe. If none is there, the search goes on to the bundled copy.
    if (name == QLatin1String("ffprobe")) {
        const QString ffmpeg = Blanks::trimmed(settings.stringValue(GlobalKeys::ffmpegPath));
        if (!ffmpeg.isEmpty()) {
            const QString sibling = QFileInfo(absolute(ffmpeg)).absolutePath() + QStringLiteral("/ffprobe");
            if (isExecutableFile(sibling))
                return Located{sibling, Source::custom};
        }
    }
    const QString bundled = absolute(helpersDirectory() + QLatin1Char('/') + name);
    if (isExecutableFile(bundled))
        return Located{bundled, Source::bundled};
    return std::nullopt;
}

} // namespace Tools
