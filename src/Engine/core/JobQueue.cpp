/*
 * Runs the queued jobs as a chain: start() makes a runner, runNext() gives the first queued job a
 * worker thread, and the worker posts its outcome to the main thread, which records it and calls
 * runNext() again. Job status drives the chain, so retrying a job is just a change of status that
 * the next scan notices. The chain ends when no job is queued or the runner's stop has been
 * requested.
 */
#include "Engine/core/JobQueue.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/ToolError.h"

#include <QCoreApplication>
#include <QPointer>
#include <thread>

// One runner per start(): its stop source is what "Cancel all" requests, and the
// worker thread of the job it is running.
struct JobQueue::Runner {
    std::stop_source stop;
    std::thread worker;
};

namespace {
struct Outcome {
    enum class Kind { done, cancelled, failed } kind = Kind::done;
    QString message;
};
} // namespace

JobQueue::JobQueue(QObject* parent)
    : QObject(parent)
{
}

JobQueue::~JobQueue()
{
    if (m_runner) {
        // The request comes before the join so that a body watching its token can end early; one
        // that ignores it delays destruction until it returns.
        m_runner->stop.request_stop();
        if (m_runner->worker.joinable())
            m_runner->worker.join();
    }
}

void JobQueue::append(const QList<JobPtr>& batch)
{
    if (batch.isEmpty())
        return;
    for (const JobPtr& job : batch) {
        Job* raw = job.get();
        // The raw pointer is safe to capture because the job is also the sender: the connection
        // goes when the job does.
        connect(raw, &Job::statusChanged, this, [this, raw] { Q_EMIT jobUpdated(raw); });
        connect(raw, &Job::progressChanged, this, [this, raw] { Q_EMIT jobUpdated(raw); });
    }
    m_jobs.append(batch);
    Q_EMIT jobsChanged();
    Q_EMIT jobsAppended(int(batch.size()));
}

bool JobQueue::hasPending() const
{
    for (const JobPtr& j : m_jobs)
        if (j->status().kind == Job::Status::Kind::queued)
            return true;
    return false;
}

bool JobQueue::hasFinished() const
{
    for (const JobPtr& j : m_jobs)
        if (j->status().isFinished())
            return true;
    return false;
}

void JobQueue::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged(running);
}

void JobQueue::start()
{
    if (m_isRunning || !hasPending())
        return;
    if (m_runner && m_runner->worker.joinable())
        m_runner->worker.join();
    setRunning(true);
    m_runner = std::make_shared<Runner>();
    runNext(m_runner);
}

void JobQueue::runNext(const std::shared_ptr<Runner>& runner)
{
    // The last worker has already posted its outcome, so this wait is short. Assigning a new
    // thread over one that is still joinable would terminate the process.
    if (runner->worker.joinable())
        runner->worker.join();
    JobPtr job;
    if (!runner->stop.stop_requested()) {
        for (const JobPtr& j : m_jobs) {
            if (j->status().kind == Job::Status::Kind::queued) {
                job = j;
                break;
            }
        }
    }
    if (!job) {
        if (runner == m_runner) {
            setRunning(false);
            // Jobs added after "Cancel all" while the cancelled runner was finishing would
            // otherwise wait with nothing to run them.
            if (runner->stop.stop_requested() && hasPending())
                start();
        }
        return;
    }

    // Set before the thread starts: progress reports count only while the status is running, and
    // the next scan must not pick this job again.
    job->setStatus(Job::Status::running());
    job->setProgress(0);

    std::weak_ptr<Job> weak = job;
    QPointer<JobQueue> self(this);
    ProgressCallback progress = [weak](double p) {
        QMetaObject::invokeMethod(qApp, [weak, p] {
            // Reports that arrive after the job ended are dropped: a done job stays at 1.
            if (auto j = weak.lock(); j && j->status().kind == Job::Status::Kind::running)
                j->setProgress(p);
        }, Qt::QueuedConnection);
    };

        // The worker holds the runner only weakly: the runner owns the worker thread.
    std::weak_ptr<Runner> weakRunner = runner;
    // The body is copied out of the job, so the thread needs no access to the job itself and a
    // retry can run the same body again.
    runner->worker = std::thread([work = job->work(), progress, token = runner->stop.get_token(), weak, self, weakRunner] {
        Outcome outcome;
        try {
            Job::NoteCollector notes;
            if (work)
                work(progress, token);
            // Read while the collector is still alive. A body that throws skips this line, so its
            // notes are dropped.
            outcome.message = notes.text();
        } catch (const CancelledError&) {
            outcome.kind = Outcome::Kind::cancelled;
        } catch (...) {
            outcome.kind = Outcome::Kind::failed;
            outcome.message = describeError(std::current_exception());
        }
        QMetaObject::invokeMethod(qApp, [weak, self, weakRunner, outcome] {
            if (auto j = weak.lock()) {
                if (!j->output().isEmpty()) {
                    if (outcome.kind == Outcome::Kind::done)
                        j->setFinalOutput(AppSettings::takePublished(j->output()));
                    else
                        AppSettings::release(j->output()); // nothing was written under it
                }
                switch (outcome.kind) {
                case Outcome::Kind::done:
                    j->setProgress(1);
                    j->setStatus(Job::Status::done(outcome.message));
                    break;
                case Outcome::Kind::cancelled:
                    j->setStatus(Job::Status::cancelled());
                    break;
                case Outcome::Kind::failed:
                    j->setStatus(Job::Status::failed(outcome.message));
                    break;
                }
            }
            // Outside the check on the job, so the chain goes on even when the job no longer
            // exists.
            if (auto r = weakRunner.lock(); r && self)
                self->runNext(r);
        }, Qt::QueuedConnection);
    });
}

void JobQueue::cancelAll()
{
    // The running job keeps its status until its body ends. If the body completes in spite of the
    // request, the job is still recorded as done.
    if (m_runner)
        m_runner->stop.request_stop();
    for (const JobPtr& j : m_jobs)
        if (j->status().kind == Job::Status::Kind::queued)
            j->setStatus(Job::Status::cancelled());
}

void JobQueue::retryFailed()
{
    for (const JobPtr& j : m_jobs) {
        const auto k = j->status().kind;
        if (k == Job::Status::Kind::failed || k == Job::Status::Kind::cancelled) {
            j->setProgress(0);
            j->setStatus(Job::Status::queued());
        }
    }
    // During a run this returns at once and the retried jobs wait for the next scan, which starts
    // at the top of the list: with A failed, B running and C queued, A runs again before C.
    start();
}

void JobQueue::clearFinished()
{
    QList<JobPtr> kept;
    for (const JobPtr& j : m_jobs) {
        if (!j->status().isFinished())
            kept.append(j);
        else
            disconnect(j.get(), nullptr, this, nullptr); // a view may still hold it
    }
    // Jobs are only ever left out, so an equal size means nothing changed.
    if (kept.size() == m_jobs.size())
        return;
    m_jobs = kept;
    Q_EMIT jobsChanged();
}
