/*
 * Judges a path by its file mode alone, without opening it, and throws a sentence naming the kind
 * of special file found.
 */
#include "Engine/core/InputFile.h"

#include "Engine/core/ToolError.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace InputFile {

void requireRegular(const QString& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a pipe counts as a pipe.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode)
        || S_ISDIR(st.st_mode))
        return;
    QString kind = QStringLiteral("a special file");
    if (S_ISFIFO(st.st_mode))
        kind = QStringLiteral("a pipe");
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        kind = QStringLiteral("a device");
    else if (S_ISSOCK(st.st_mode))
        kind = QStringLiteral("a socket");
    throw ToolError::message(QFileInfo(path).fileName() + QStringLiteral(" is ") + kind
                             + QStringLiteral(", not a media file, so it can't be read."));
}

} // namespace InputFile
