#include "Engine/process/Shell.h"

#include "Engine/process/ChildProcess.h"
#include "Engine/core/ToolError.h"

#include <QFileInfo>

namespace Shell {

QByteArray capture(const QString& executable, const QStringList& arguments)
{
    return capture(executable, arguments, std::stop_token {});
}

QByteArray capture(const QString& executable, const QStringList& arguments, std::stop_token stop)
{
    QByteArray output;
    const ChildProcess::Result result = ChildProcess::run(
        executable, arguments, [&output](const char* data, qsizetype size) { output.append(data, size); }, {},
        stop);
    if (result.stopped)
        throw CancelledError();
    if (!result.ok())
        throw ToolError::message(QFileInfo(executable).fileName() + QStringLiteral(" couldn't read this file."));
    return output;
}

} // namespace Shell
