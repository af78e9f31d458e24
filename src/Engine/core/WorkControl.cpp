#include "Engine/core/WorkControl.h"

#include "Engine/core/ToolError.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// The job's callback and the last value sent, shared by every stage of one run. Steps
// smaller than a quarter percent are not sent: each report is one event on the main thread.
struct WorkControl::Bar {
    std::function<void(double)> progress;
    std::atomic<double> sent {0};
};

WorkControl::WorkControl(std::stop_token stop, std::function<void(double)> progress)
    : m_stop(std::move(stop))
{
    if (progress) {
        m_bar = std::make_shared<Bar>();
        m_bar->progress = std::move(progress);
    }
}

void WorkControl::check() const
{
    if (m_stop.stop_requested())
        throw CancelledError();
}

void WorkControl::report(double fraction) const
{
    if (!m_bar || !std::isfinite(fraction))
        return;
    const double value = m_from + (m_to - m_from) * std::clamp(fraction, 0.0, 1.0);
    double sent = m_bar->sent.load();
    while (value >= sent + 0.0025 || (value >= 1.0 && sent < 1.0)) {
        if (m_bar->sent.compare_exchange_weak(sent, value)) {
            m_bar->progress(value);
            return;
        }
    }
}

void WorkControl::rows(qint64 done, qint64 total) const
{
    check();
    if (total > 0)
        report(double(done) / double(total));
}

WorkControl WorkControl::stage(double from, double to) const
{
    WorkControl part = *this;
    const double span = m_to - m_from;
    part.m_from = m_from + span * std::clamp(from, 0.0, 1.0);
    part.m_to = m_from + span * std::clamp(std::max(from, to), 0.0, 1.0);
    part.report(0);
    return part;
}
