#pragma once
#include "Engine/core/ToolError.h"

#include <QString>

// Telling a full disk from other write failures, and saying it in one sentence.
namespace DiskSpace {
// Whether the disk holding `folder` has (next to) no room left for a file. Any thread.
bool isFull(const QString& folder);
// Whether a program's error output or a system message names a full disk.
bool mentionsFull(const QString& text);
// "The disk holding <folder> is full."
ToolError fullError(const QString& folder);
} // namespace DiskSpace
