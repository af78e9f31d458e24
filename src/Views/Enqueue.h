#pragma once
#include "Engine/Job.h"

#include <QList>

class FileListBox;
class JobQueue;

// A screen's enqueue step ends the same way everywhere: the whole batch goes into the
// queue in one change, the queue starts, and (for screens that empty their list after
// queueing) the file list is cleared.
namespace Enqueue {
// Appends the batch in one change and starts the queue. An empty batch does nothing.
void submit(JobQueue& queue, const QList<JobPtr>& jobs);
// The same, then clears `files` when it is given and the batch was not empty.
void submit(JobQueue& queue, const QList<JobPtr>& jobs, FileListBox* files);
} // namespace Enqueue
