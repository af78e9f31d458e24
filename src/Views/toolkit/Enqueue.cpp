/*
 * Connects a screen's action button to its input and passes the jobs built from that input to the
 * queue. Both bind functions set the button's state once and again on each change signal, and
 * build jobs only when triggered() arrives. The queue is captured by reference, so it must outlive
 * the connected widgets.
 */
#include "Views/toolkit/Enqueue.h"

#include "Engine/core/JobQueue.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SectionSource.h"

namespace Enqueue {

void submit(JobQueue& queue, const QList<JobPtr>& jobs)
{
    // Returning here keeps an empty batch from starting an idle queue.
    if (jobs.isEmpty())
        return;
    queue.append(jobs);
    queue.start();
}

void submit(JobQueue& queue, const QList<JobPtr>& jobs, FileListBox* files)
{
    if (jobs.isEmpty())
        return;
    submit(queue, jobs);
    if (files)
        files->clear();
}

void bindBatch(AddToQueueButton* action, FileListBox* files, JobQueue& queue, BatchMaker make)
{
    const auto refresh = [action, files] { action->setCount(int(files->files().size())); };
    // With the button as context object, Qt drops the connection when either side is destroyed.
    QObject::connect(files, &FileListBox::filesChanged, action, refresh);
    refresh();
    QObject::connect(action, &AddToQueueButton::triggered, files, [files, &queue, make = std::move(make)] {
        // The jobs are built before the list is cleared. Clearing emits filesChanged(), which
        // takes the button's count to 0 and disables it.
        submit(queue, make(files->files()), files);
    });
}

void bindSection(AddToQueueButton* action, SectionSource* source, JobQueue& queue, SectionMaker make)
{
    const auto refresh = [action, source] {
        action->setCount(source->fileCount());
        action->setActionEnabled(source->hasSection());
    };
    QObject::connect(source, &SectionSource::changed, action, refresh);
    refresh();
    QObject::connect(action, &AddToQueueButton::triggered, source, [source, &queue, make = std::move(make)] {
        if (!source->hasSection())
            return;
        if (const JobPtr job = make(source->file(), source->start(), source->end()))
            submit(queue, {job});
    });
}

} // namespace Enqueue
