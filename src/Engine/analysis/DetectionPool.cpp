/*
 * Frames pass from submit() through one bounded queue to the worker threads, which store a target
 * per sample index under a single mutex. Steady workers wake on m_ready for any frame, helpers on
 * m_backlog once more than two wait, and submit() sleeps on m_space while the queue is full.
 * Setting m_closed ends all three waits: shutDown() then lets the workers empty the queue, while
 * fail() clears it and keeps the first error for submit() and finish() to rethrow.
 */
#include "Engine/analysis/DetectionPool.h"

#include "Engine/analysis/SubjectDetector.h"
#include "Engine/core/ToolError.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {
// Waiting frames beyond which the helpers join in.
constexpr size_t backlog = 2;
} // namespace

DetectionPool::DetectionPool(int workers, int steadyWorkers, bool includeBodies, int width, int height, qsizetype count,
                             std::function<void(qsizetype)> onDone, std::stop_token stop)
    : m_width(width),
      m_height(height),
      m_onDone(std::move(onDone)),
      m_stop(std::move(stop)),
      m_capacity(size_t(std::max(1, workers)) * 2),
      m_results(count),
      m_finished(size_t(count), false)
{
    // A missing model is said at once; the networks load in the workers, while ffmpeg starts.
    SubjectDetector::requireModels(includeBodies);
    // At least one worker is steady: with helpers alone, one or two queued frames would wait until
    // the pool closes. With workers 4 and steadyWorkers 2, threads 0 and 1 are steady, 2 and 3
    // help, and the queue holds 8 frames.
    const int threads = std::max(1, workers);
    const int steady = std::clamp(steadyWorkers, 1, threads);
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, includeBodies, steady = i < steady] { work(includeBodies, steady); });
}

DetectionPool::~DetectionPool()
{
    shutDown();
}

void DetectionPool::shutDown()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
    m_backlog.notify_all();
    m_space.notify_all();
    // The joinable() test lets the destructor run this again after finish() has joined the
    // threads.
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
}

void DetectionPool::fail(std::exception_ptr error)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_error)
            m_error = error;
        m_closed = true;
        m_queue.clear();
    }
    m_ready.notify_all();
    m_backlog.notify_all();
    m_space.notify_all();
}

void DetectionPool::submit(qsizetype index, const unsigned char* bgr)
{
    const size_t bytes = size_t(m_width) * size_t(m_height) * 3;
    std::unique_lock lock(m_mutex);
    m_space.wait(lock, [&] { return m_queue.size() < m_capacity || m_closed; });
    if (m_error)
        std::rethrow_exception(m_error);
    if (m_closed)
        return;
    // Buffers go round between the feeder and the workers instead of being made anew.
    Frame frame {index, {}};
    if (!m_spare.empty()) {
        frame.pixels = std::move(m_spare.back());
        m_spare.pop_back();
    }
    // The copy runs unlocked so that workers can take frames and store results meanwhile. A worker
    // may fail in that time, hence the second look at m_closed.
    lock.unlock();
    frame.pixels.resize(bytes);
    std::memcpy(frame.pixels.data(), bgr, bytes);
    lock.lock();
    if (m_closed)
        return;
    m_queue.push_back(std::move(frame));
    m_ready.notify_one();
    if (m_queue.size() > backlog)
        m_backlog.notify_one();
}

void DetectionPool::work(bool includeBodies, bool steady)
{
    std::unique_ptr<SubjectDetector> detector;
    try {
        detector = std::make_unique<SubjectDetector>(includeBodies);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    for (;;) {
        Frame frame;
        {
            std::unique_lock lock(m_mutex);
            if (steady)
                m_ready.wait(lock, [&] { return !m_queue.empty() || m_closed; });
            else
                m_backlog.wait(lock, [&] { return m_queue.size() > backlog || m_closed; });
            if (m_queue.empty())
                return; // closed and drained
            frame = std::move(m_queue.front());
            m_queue.pop_front();
            m_space.notify_one();
        }
        Reframer::Target target;
        // After a stop request frames are still taken and marked finished, only without detection,
        // so the queue empties quickly.
        if (!m_stop.stop_requested()) {
            try {
                target = detector->subject(frame.pixels.data(), m_width, m_height, qsizetype(m_width) * 3);
            } catch (const ToolError&) {
                // A model that can't be loaded (the body model is loaded when first needed).
                fail(std::current_exception());
                return;
            } catch (const std::exception&) {
                // A detector failing on one frame leaves that sample without a subject.
            }
        }
        std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(frame.pixels));
        if (frame.index < 0 || frame.index >= m_results.size())
            continue;
        m_results[frame.index] = target;
        m_finished[size_t(frame.index)] = true;
        // Samples may finish out of order: if 1 and 2 are done before 0, nothing is reported until
        // 0 is, then 1, 2 and 3 in turn. m_onDone runs with m_mutex held, so it must not call back
        // into the pool.
        while (m_prefix < m_results.size() && m_finished[size_t(m_prefix)]) {
            ++m_prefix;
            if (m_onDone && !m_stop.stop_requested())
                m_onDone(m_prefix);
        }
    }
}

QList<Reframer::Target> DetectionPool::finish()
{
    shutDown();
    if (m_error)
        std::rethrow_exception(m_error);
    return m_results;
}
