#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stop_token>

namespace Shell {
// Runs an executable to completion (argument list, no shell) and returns its standard
// output. Blocking: call it off the main thread. Throws ToolError::message
// ("<name> couldn't read this file.") on a non-zero exit, or a launch error.
QByteArray capture(const QString& executable, const QStringList& arguments);
// The same, ended early by a stop request (the child is terminated; throws CancelledError).
// When `standardError` is given it receives the tail of the child's error output (also
// when the call throws), for callers that show what the program said.
QByteArray capture(const QString& executable, const QStringList& arguments, std::stop_token stop,
                   QByteArray* standardError = nullptr);
} // namespace Shell
