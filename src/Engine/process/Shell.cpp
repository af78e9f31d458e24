/*
 * Turns a child process run into a plain function call: standard output is gathered in memory and
 * returned, and any other ending becomes an exception. The short overload passes a stop token that
 * can never fire.
 */
#include "Engine/process/Shell.h"

#include "Engine/process/ChildProcess.h"
#include "Engine/core/ToolError.h"

#include <QFileInfo>

namespace Shell {

QByteArray capture(const QString& executable, const QStringList& arguments)
{
    return capture(executable, arguments, std::stop_token {});
}

QByteArray capture(const QString& executable, const QStringList& arguments, std::stop_token stop, QByteArray* standardError)
{
    QByteArray output;
    ChildProcess::Sink errors;
    // Without a buffer the sink stays empty, which sends the error stream to /dev/null.
    if (standardError) {
        standardError->clear();
        errors = [standardError](const char* data, qsizetype size) {
            standardError->append(data, size);
            constexpr qsizetype keep = 16 * 1024; // the end says what went wrong
            // Trimming waits until the text passes 32768 bytes, then keeps the last 16384, so
            // small chunks don't each shift the whole buffer.
            if (standardError->size() > 2 * keep)
                standardError->remove(0, standardError->size() - keep);
        };
    }
    const ChildProcess::Result result = ChildProcess::run(
        executable, arguments, [&output](const char* data, qsizetype size) { output.append(data, size); }, errors, stop);
    // This test comes first because a child ended by a signal is also not ok, and a cancelled run
    // would otherwise be reported as an unreadable file.
    if (result.stopped)
        throw CancelledError();
    if (!result.ok())
        throw ToolError::message(QFileInfo(executable).fileName() + QStringLiteral(" couldn't read this file."));
    return output;
}

} // namespace Shell
