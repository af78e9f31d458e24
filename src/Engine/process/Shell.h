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
QByteArray capture(const QString& executable, const QStringList& arguments, std::stop_token stop);
} // namespace Shell
