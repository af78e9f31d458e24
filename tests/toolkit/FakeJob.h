#pragma once
#include "TestSupport.h"
#include "Engine/core/Job.h"
#include "Engine/core/ToolError.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// A job whose body the test steers: it reports `progress` at the start, then waits until
// the test ends it (done, failed with a text) or the queue cancels it.
struct FakeJob {
    enum class End { none, done, fail };
    struct Control {
        std::atomic<End> end{End::none};
        std::atomic<bool> started{false};
        double progress = 0;
        QString failure = "ffmpeg failed.";
    };

    static JobPtr make(const QString& title, const QString& output, std::shared_ptr<Control> control)
    {
        return std::make_shared<Job>(title, output, QStringList{}, [control](const ProgressCallback& report, std::stop_token stop) {
            control->started = true;
            report(control->progress);
            while (control->end == End::none) {
                if (stop.stop_requested())
                    throw CancelledError();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (control->end == End::fail)
                throw ToolError::failed(control->failure);
        });
    }
};
