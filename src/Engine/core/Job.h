#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <stop_token>

// A job's body: runs on a worker thread, reports fractions 0..1 through `progress`
// (callable from any thread), watches `stop` for cancellation, and throws to fail
// (ToolError, or CancelledError to end `cancelled`).
using ProgressCallback = std::function<void(double)>;
using JobWork = std::function<void(const ProgressCallback& progress, std::stop_token stop)>;

// One unit of queued work. Lives on the main thread; fields change only there.
class Job : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { queued, running, done, cancelled, failed };
        Kind kind = Kind::queued;
        QString message; // the failure text for `failed`; for `done`, the job's notes (may be empty)

        static Status queued() { return {Kind::queued, {}}; }
        static Status running() { return {Kind::running, {}}; }
        static Status done(const QString& note = {}) { return {Kind::done, note}; }
        static Status cancelled() { return {Kind::cancelled, {}}; }
        static Status failed(const QString& text) { return {Kind::failed, text}; }
        bool isFinished() const { return kind == Kind::done || kind == Kind::cancelled || kind == Kind::failed; }
        bool operator==(const Status& o) const
        {
            return kind == o.kind && ((kind != Kind::failed && kind != Kind::done) || message == o.message);
        }
    };

    // `output` is empty for jobs without one output file.
    Job(const QString& title, const QString& output, const QStringList& inputs, JobWork work);

    QUuid id() const { return m_id; }
    QString title() const { return m_title; }
    QString output() const { return m_output; }
    QStringList inputs() const { return m_inputs; }
    double progress() const { return m_progress; }
    Status status() const { return m_status; }
    const JobWork& work() const { return m_work; }

    // Where the finished file went: `output`, or the next free "(n)" name when another
    // program took that name while the job ran.
    QString finalOutput() const { return m_finalOutput.isEmpty() ? m_output : m_finalOutput; }

    // Used by the queue only.
    void setProgress(double p);
    void setStatus(const Status& s);
    void setFinalOutput(const QString& path) { m_finalOutput = path; }
    // A line the queue panel shows with the finished job, where the result differs from
    // what was asked (a cut that starts at an earlier keyframe). Called from a job's body,
    // on its worker thread; outside a body it does nothing.
    static void addNote(const QString& text);
    // Gathers the notes of the body that runs on this thread while it lives (the queue's worker).
    class NoteCollector {
    public:
        NoteCollector();
        ~NoteCollector();
        NoteCollector(const NoteCollector&) = delete;
        NoteCollector& operator=(const NoteCollector&) = delete;
        QString text() const { return m_notes.join(QLatin1Char(' ')); }

    private:
        QStringList m_notes;
        QStringList* m_previous;
    };

Q_SIGNALS:
    void progressChanged(double progress);
    void statusChanged();

private:
    QUuid m_id;
    QString m_title;
    QString m_output;
    QStringList m_inputs;
    double m_progress = 0;
    Status m_status;
    JobWork m_work;
    QString m_finalOutput;
};

using JobPtr = std::shared_ptr<Job>;
