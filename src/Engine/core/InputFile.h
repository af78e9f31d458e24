#pragma once
#include <QString>

// Checks on a user's input before any child process or decoder opens it.
namespace InputFile {
// Throws ToolError::message when the path names a pipe, a device or a socket: reading
// those can block forever or never end. A plain file, a folder or a path that doesn't
// exist passes; the reader reports those in its own words.
void requireRegular(const QString& path);
} // namespace InputFile
