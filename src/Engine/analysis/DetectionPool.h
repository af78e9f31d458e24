#pragma once
#include "Engine/analysis/Reframer.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// Runs subject detection for a tracking pass on a few threads at once, each with its own
// detector, so that detection keeps up with ffmpeg's decoding. Frames go in by sample
// index from one feeding thread; results come back in sample order.
//
// The first `steadyWorkers` take every frame; the others only help while frames pile up
// (a slow machine, or one busy with other work). Every busy detector slows the decode
// beside it, so no more run at once than keeping up needs.
class DetectionPool {
public:
    // Throws ToolError::message for a missing model at once; each worker loads its own
    // detector on its thread. `onDone` gets how many samples from the first on are
    // finished, in order and one step at a time, from a worker thread; never once `stop` is
    // requested.
    DetectionPool(int workers, int steadyWorkers, bool includeBodies, int width, int height, qsizetype count,
                  std::function<void(qsizetype finished)> onDone, std::stop_token stop);
    // Joins the workers; pending frames are dropped.
    ~DetectionPool();
    DetectionPool(const DetectionPool&) = delete;
    DetectionPool& operator=(const DetectionPool&) = delete;

    // Copies one packed BGR frame and queues it; blocks while every worker is busy and a
    // few frames wait already. Throws the error of a detector whose model can't be loaded.
    void submit(qsizetype index, const unsigned char* bgr);
    // Waits until every queued frame is done and stops the workers. One target per sample;
    // samples never submitted stay absent. Throws like submit().
    QList<Reframer::Target> finish();

private:
    struct Frame {
        qsizetype index;
        std::vector<unsigned char> pixels;
    };
    void work(bool includeBodies, bool steady);
    void fail(std::exception_ptr error);
    void shutDown();

    int m_width, m_height;
    std::function<void(qsizetype)> m_onDone;
    std::stop_token m_stop;
    std::vector<std::thread> m_threads;

    std::mutex m_mutex;
    std::condition_variable m_ready, m_backlog, m_space; // m_backlog wakes the helpers
    std::deque<Frame> m_queue;
    std::vector<std::vector<unsigned char>> m_spare; // pixel buffers done with, for reuse
    std::exception_ptr m_error;
    size_t m_capacity;
    bool m_closed = false;
    QList<Reframer::Target> m_results;
    std::vector<bool> m_finished;
    qsizetype m_prefix = 0;
};
