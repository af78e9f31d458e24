#pragma once
#include "Engine/core/Job.h"

#include <QList>
#include <QStringList>
#include <functional>

class AddToQueueButton;
class FileListBox;
class JobQueue;
class SectionSource;

// A screen's enqueue step ends the same way everywhere: the whole batch goes into the
// queue in one change, the queue starts, and (for screens that empty their list after
// queueing) the file list is cleared.
namespace Enqueue {
// Appends the batch in one change and starts the queue. An empty batch does nothing.
void submit(JobQueue& queue, const QList<JobPtr>& jobs);
// The same, then clears `files` when it is given and the batch was not empty.
void submit(JobQueue& queue, const QList<JobPtr>& jobs, FileListBox* files);

// The screens that queue a batch of listed files: the button counts the list; a press
// queues the jobs `make` builds from the files (nothing when it builds none), and the list
// empties.
using BatchMaker = std::function<QList<JobPtr>(const QStringList& files)>;
void bindBatch(AddToQueueButton* action, FileListBox* files, JobQueue& queue, BatchMaker make);

// The screens that queue one section of one file: the button counts the source's files
// and is enabled while it has a section; a press queues the job `make` builds from the
// file and the selection (nothing when it builds none). The file and selection stay.
using SectionMaker = std::function<JobPtr(const QString& file, double start, double end)>;
void bindSection(AddToQueueButton* action, SectionSource* source, JobQueue& queue, SectionMaker make);
} // namespace Enqueue
