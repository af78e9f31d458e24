#pragma once
#include <QtGlobal>

#include <functional>
#include <memory>
#include <stop_token>

// What native work (decoding, filtering, segmentation, encoding) polls while it runs: the
// job's stop request and its progress bar. A control stands for a share of the bar; each
// stage of an operation takes a part of that share (stage()), and work that goes by rows
// reports them (rows()). Cheap to copy. Any thread; the progress it reports only rises.
class WorkControl {
public:
    // No stop request and no bar: work run outside a job.
    WorkControl() = default;
    // A stop request alone converts: work that only needs to stop takes one as it is.
    WorkControl(std::stop_token stop, std::function<void(double)> progress = {});

    bool stopRequested() const { return m_stop.stop_requested(); }
    // Throws CancelledError once a stop was requested.
    void check() const;
    // Reports a fraction (0…1) of this control's share.
    void report(double fraction) const;
    // Checks for a stop, then reports `done` of `total` rows (or steps) of this share.
    void rows(qint64 done, qint64 total) const;
    // The part `from`…`to` (fractions of this control's share) of the bar, for one stage;
    // reports its start.
    WorkControl stage(double from, double to) const;

private:
    struct Bar;
    std::stop_token m_stop;
    std::shared_ptr<Bar> m_bar;
    double m_from = 0;
    double m_to = 1;
};
