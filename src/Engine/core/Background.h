#pragma once
#include "Engine/core/ToolError.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs blocking work (probes, frames, waveforms) on the thread pool and hands the
// outcome to `done` on the main thread, only while `context` still exists.
namespace Background {

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool ok() const { return value.has_value(); }
    QString errorText() const { return error ? describeError(error) : QString(); }
};

// On a pool of the caller's own.
template <class Work, class Done>
void run(QThreadPool& pool, QObject* context, Work work, Done done)
{
    using T = std::decay_t<std::invoke_result_t<Work&>>;
    QPointer<QObject> guard(context);
    pool.start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto outcome = std::make_shared<Outcome<T>>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(), [guard, done = std::move(done), outcome]() mutable {
                if (guard)
                    done(std::move(*outcome));
            },
            Qt::QueuedConnection);
    });
}

// On the global pool.
template <class Work, class Done>
void run(QObject* context, Work work, Done done)
{
    run(*QThreadPool::globalInstance(), context, std::move(work), std::move(done));
}

} // namespace Background
