#include "Engine/core/Job.h"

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
