#include "Engine/core/DiskSpace.h"

#include "Engine/core/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

namespace DiskSpace {

bool isFull(const QString& folder)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    // A write fails with a block or a buffer still free: less than a mebibyte is full.
    const unsigned long long available = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    return available < 1024ULL * 1024ULL;
}

bool mentionsFull(const QString& text)
{
    return text.contains(QLatin1String("No space left on device")) || text.contains(QLatin1String("Disk quota exceeded"));
}

ToolError fullError(const QString& folder)
{
    // A scratch folder is the app's own business: name the temporary folder it lives in.
    QString shown = folder;
    if (QFileInfo(folder).fileName().startsWith(QLatin1String(ScratchFolder::prefix)))
        shown = QFileInfo(folder).absolutePath();
    return ToolError::message(QStringLiteral("The disk holding ") + QDir::toNativeSeparators(shown)
                              + QStringLiteral(" is full."));
}

} // namespace DiskSpace
