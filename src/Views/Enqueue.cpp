/*
 * Puts a finished batch into the queue and starts it, with an overload that also empties the
 * source list.
 */
#include "Views/Enqueue.h"

#include "Engine/JobQueue.h"
#include "Views/FileListBox.h"

namespace Enqueue {

void submit(JobQueue& queue, const QList<JobPtr>& jobs)
{
    if (jobs.isEmpty())
        return;
    queue.append(jobs);
    queue.start();
}

void submit(JobQueue& queue, const QList<JobPtr>& jobs, FileListBox* files)
{
    // The check is repeated here because the inner call returns silently on an empty batch, and
    // the list must then stay as it is.
    if (jobs.isEmpty())
        return;
    submit(queue, jobs);
    if (files)
        files->clear();
}

} // namespace Enqueue
