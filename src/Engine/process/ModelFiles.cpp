/*
 * Builds a model's path from the folder in force at the time of the call and checks the file on
 * disk. Nothing is cached, so a model installed while the app runs is found by the next call.
 */
#include "Engine/process/ModelFiles.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ModelFiles {

QString directory()
{
    const QString fromEnvironment = qEnvironmentVariable("TARVEL_MODELS_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Models");
}

std::optional<QString> locate(const QString& fileName)
{
    const QFileInfo info(directory() + QLatin1Char('/') + fileName);
    // An empty file counts as missing, so a caller never gets the path of a zero-byte model.
    if (!info.isFile() || info.size() == 0)
        return std::nullopt;
    return info.absoluteFilePath();
}

QString missingMessage(const QString& what)
{
    return QStringLiteral("The %1 model isn't installed. Run Tarvel's set-up again to install it.").arg(what);
}

} // namespace ModelFiles
