/*
 * Stores a job's progress and status, and carries notes from a running body to the collector alive
 * on the same thread.
 */
#include "Engine/core/Job.h"

namespace {
thread_local QStringList* t_notes = nullptr;
} // namespace

void Job::addNote(const QString& text)
{
    if (t_notes && !text.isEmpty())
        t_notes->append(text);
}

Job::NoteCollector::NoteCollector()
    : m_previous(t_notes)
{
    // Collectors can nest: the newest one gets the notes until its destructor puts the previous
    // one back.
    t_notes = &m_notes;
}

Job::NoteCollector::~NoteCollector()
{
    t_notes = m_previous;
}

Job::Job(const QString& title, const QString& output, const QStringList& inputs, JobWork work)
    : m_id(QUuid::createUuid())
    , m_title(title)
    , m_output(output)
    , m_inputs(inputs)
    , m_work(std::move(work))
{
}

void Job::setProgress(double p)
{
    if (p == m_progress)
        return;
    m_progress = p;
    Q_EMIT progressChanged(p);
}

void Job::setStatus(const Status& s)
{
    if (s == m_status)
        return;
    m_status = s;
    Q_EMIT statusChanged();
}
