#pragma once
#include "Engine/core/Job.h"

#include <QList>
#include <QObject>
#include <memory>

// The app's one list of jobs, run strictly one at a time in list order on worker
// threads. Every member is used on the main thread only.
class JobQueue : public QObject {
    Q_OBJECT
public:
    explicit JobQueue(QObject* parent = nullptr);
    ~JobQueue() override; // cancels and waits for a running body

    const QList<JobPtr>& jobs() const { return m_jobs; }
    // Appends a batch in one change (jobsChanged, then jobsAppended). Call start() after.
    void append(const QList<JobPtr>& batch);

    bool isRunning() const { return m_isRunning; }
    bool hasPending() const;
    bool hasFinished() const;

    void start();
    void cancelAll();
    void retryFailed();
    void clearFinished();

Q_SIGNALS:
    void jobsChanged();
    void jobsAppended(int count);
    void isRunningChanged(bool running);
    // Any job's status or progress changed (for views that only need counts).
    void jobUpdated(Job* job);

private:
    struct Runner;
    void runNext(const std::shared_ptr<Runner>& runner);
    void setRunning(bool running);

    QList<JobPtr> m_jobs;
    bool m_isRunning = false;
    std::shared_ptr<Runner> m_runner;
};
