#include "Engine/analysis/DetectionPool.h"

#include "Engine/analysis/SubjectDetector.h"

#include <exception>

DetectionPool::DetectionPool(int workers, bool includeBodies, int width, int height, qsizetype count,
                             std::function<void(qsizetype)> onDone, std::stop_token stop)
    : m_width(width)
    , m_height(height)
    , m_onDone(std::move(onDone))
    , m_stop(std::move(stop))
    , m_capacity(size_t(std::max(1, workers)) * 2)
    , m_results(count)
    , m_finished(size_t(count), false)
{
    for (int i = 0; i < std::max(1, workers); ++i)
        m_detectors.push_back(std::make_unique<SubjectDetector>(includeBodies));
    for (auto& detector : m_detectors)
        m_threads.emplace_back([this, d = detector.get()] { work(*d); });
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
    m_space.notify_all();
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
}

void DetectionPool::submit(qsizetype index, const unsigned char* bgr)
{
    Frame frame {index, std::vector<unsigned char>(bgr, bgr + size_t(m_width) * size_t(m_height) * 3)};
    std::unique_lock lock(m_mutex);
    m_space.wait(lock, [&] { return m_queue.size() < m_capacity || m_closed; });
    if (m_closed)
        return;
    m_queue.push_back(std::move(frame));
    m_ready.notify_one();
}

void DetectionPool::work(SubjectDetector& detector)
{
    for (;;) {
        Frame frame;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return !m_queue.empty() || m_closed; });
            if (m_queue.empty())
                return; // closed and drained
            frame = std::move(m_queue.front());
            m_queue.pop_front();
            m_space.notify_one();
        }
        Reframer::Target target;
        if (!m_stop.stop_requested()) {
            try {
                target = detector.subject(frame.pixels.data(), m_width, m_height, qsizetype(m_width) * 3);
            } catch (const std::exception&) {
                // A detector failing on one frame leaves that sample without a subject.
            }
        }
        std::lock_guard lock(m_mutex);
        if (frame.index < 0 || frame.index >= m_results.size())
            continue;
        m_results[frame.index] = target;
        m_finished[size_t(frame.index)] = true;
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
    return m_results;
}
