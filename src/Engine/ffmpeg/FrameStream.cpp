/*
 * Runs one ffmpeg that writes raw pictures to a pipe, cuts its byte stream into frames of a fixed
 * size and hands them to a callback on a second thread. Bytes gather in a pending buffer, and
 * whole frames pass through a small bounded queue to the consumer, which returns the used buffers
 * for refilling. The queue ends in two ways: finish() lets the waiting frames be used up, close()
 * drops them and wakes both sides. Every path after the consumer has started must end or close the
 * queue before joining it, or the join would wait forever.
 */
#include "Engine/ffmpeg/FrameStream.h"

#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/process/ChildProcess.h"
#include "Engine/process/LineReader.h"
#include "Engine/process/LogBuffer.h"
#include "Engine/process/Tools.h"

#include <QFileInfo>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace FrameStream {

// Every name but "gray" counts as three bytes. A format of another size needs a case here, since
// read() cuts the stream by this number and would otherwise split pictures in the wrong places.
int Format::bytesPerPixel() const
{
    return pixelFormat == QLatin1String("gray") ? 1 : 3;
}

QStringList arguments(const QString& input, const QString& filter, const Format& format, bool withLog)
{
    QStringList a = {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
                     QStringLiteral("-loglevel"), withLog ? QStringLiteral("info") : QStringLiteral("error")};
    // An absolute path starts with a slash, so a file named "-x.mp4" isn't taken for an option,
    // nor "a:b.mp4" for a protocol.
    const QString path = QFileInfo(input).absoluteFilePath();
    // ffmpeg applies options to the next file named, so these two must come before "-i" to reach
    // the decoder.
    if (format.fastDecode)
        a << QStringLiteral("-skip_loop_filter") << QStringLiteral("all");
    if (format.decodeThreads > 0)
        a << QStringLiteral("-threads") << QString::number(format.decodeThreads);
    a << FFmpeg::literalInputOptions(path) << QStringLiteral("-i") << path;
    a << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-an") << QStringLiteral("-sn")
      << QStringLiteral("-dn");
    if (!filter.isEmpty())
        a << QStringLiteral("-vf") << filter;
    // Passthrough neither repeats nor drops frames to even out the rate, so the sink's index
    // counts exactly the frames that leave the filter.
    a << QStringLiteral("-fps_mode") << QStringLiteral("passthrough") << QStringLiteral("-pix_fmt") << format.pixelFormat
      << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("pipe:1");
    return a;
}

namespace {
// Frames handed from the pipe reader to the analysis thread; a few in flight keep both busy
// without holding a whole clip in memory.
class FrameQueue {
public:
    explicit FrameQueue(size_t capacity) : m_capacity(capacity) {}
    // False when the consumer has gone (stopped early or threw).
    bool push(std::vector<unsigned char>&& frame)
    {
        std::unique_lock lock(m_mutex);
        // Waiting here holds up the pipe reader, so a slow sink slows ffmpeg down instead of
        // filling memory. The closed flag is part of the condition because a consumer that has
        // gone will never make space.
        m_space.wait(lock, [&] { return m_queue.size() < m_capacity || m_closed; });
        if (m_closed)
            return false;
        m_queue.push_back(std::move(frame));
        m_ready.notify_one();
        return true;
    }
    bool pop(std::vector<unsigned char>& frame)
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_queue.empty() || m_finished || m_closed; });
        // After finish() the frames still queued are handed out first and only an empty queue
        // gives false; after close() the answer is false at once.
        if (m_queue.empty() || m_closed)
            return false;
        frame = std::move(m_queue.front());
        m_queue.pop_front();
        m_space.notify_one();
        return true;
    }
    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_ready.notify_all();
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_queue.clear();
        m_space.notify_all();
        m_ready.notify_all();
    }
    bool closed()
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    // Buffers go round between the reader and the consumer instead of being made for every
    // frame (a fresh one costs page faults as large as the frame).
    void recycle(std::vector<unsigned char>&& frame)
    {
        std::lock_guard lock(m_mutex);
        // With a capacity of 4 at most 6 spares are kept: enough for four queued frames, one being
        // filled and one at the sink. Further buffers are freed.
        if (m_spare.size() < m_capacity + 2)
            m_spare.push_back(std::move(frame));
    }
    std::vector<unsigned char> spare()
    {
        std::lock_guard lock(m_mutex);
        std::vector<unsigned char> frame;
        if (!m_spare.empty()) {
            frame = std::move(m_spare.back());
            m_spare.pop_back();
        }
        // Clearing keeps the allocated memory, so the reserve() in read() costs nothing for a
        // recycled buffer. With no spare the result is a new, empty vector.
        frame.clear();
        return frame;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_space, m_ready;
    std::deque<std::vector<unsigned char>> m_queue;
    std::vector<std::vector<unsigned char>> m_spare;
    size_t m_capacity;
    bool m_finished = false, m_closed = false;
};
} // namespace

qsizetype read(const QString& input, const QString& filter, const Format& format, const FrameSink& onFrame,
               std::stop_token stop, const LogSink& onLog)
{
    const auto ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        throw ToolError::missing(QStringLiteral("ffmpeg"));
    if (stop.stop_requested())
        throw CancelledError();
    const qsizetype frameBytes = format.frameBytes();
    // A frame size of 0 would make onOutput take 0 bytes a turn and never get through its input.
    if (frameBytes <= 0)
        throw ToolError::message(QFileInfo(input).fileName() + QStringLiteral(" has no picture size to analyse."));

    FrameQueue queue(4);
    std::exception_ptr sinkError;
    // Written by the consumer thread alone and read here only after the join, so neither this nor
    // sinkError needs a lock.
    qsizetype delivered = 0;
    // The consumer stops ffmpeg by itself when it is done early or fails.
    std::stop_source consumerStop;
    std::thread consumer([&] {
        std::vector<unsigned char> frame;
        try {
            while (queue.pop(frame)) {
                // A frame the sink refuses isn't counted: returning false for index 5 makes read()
                // return 5.
                if (!onFrame(delivered, frame.data())) {
                    queue.close();
                    consumerStop.request_stop();
                    return;
                }
                ++delivered;
                queue.recycle(std::move(frame));
            }
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept and
            // rethrown on the calling thread.
            sinkError = std::current_exception();
            queue.close();
            consumerStop.request_stop();
        }
    });

    // Either the caller's stop or the consumer's ends ffmpeg.
    std::stop_callback forward(stop, [&] {
        consumerStop.request_stop();
        queue.close();
    });

    std::vector<unsigned char> pending;
    pending.reserve(size_t(frameBytes));
    // Pipe chunks don't line up with frames. With frames of 8 bytes, chunks of 5 and 7 give one
    // frame (5 + 3) and leave 4 bytes pending. A partial frame left at the end is never delivered.
    const auto onOutput = [&](const char* data, qsizetype size) {
        while (size > 0) {
            const qsizetype take = std::min(size, frameBytes - qsizetype(pending.size()));
            pending.insert(pending.end(), data, data + take);
            data += take;
            size -= take;
            if (qsizetype(pending.size()) == frameBytes) {
                std::vector<unsigned char> frame = queue.spare();
                frame.reserve(size_t(frameBytes));
                // The full buffer moves to the queue and the empty one becomes pending, without
                // copying pixels.
                frame.swap(pending);
                if (!queue.push(std::move(frame)))
                    return; // consumer gone: the stop request ends ffmpeg
            }
        }
    };
    LineReader lines;
    LogBuffer log;
    const auto onError = [&](const char* data, qsizetype size) {
        const QByteArray bytes(data, size);
        log.append(bytes);
        if (onLog)
            for (const QString& line : lines.feed(bytes))
                onLog(line);
    };

    ChildProcess::Result result;
    try {
        result = ChildProcess::run(ffmpeg->url, arguments(input, filter, format, bool(onLog)), onOutput, onError,
                                   consumerStop.get_token());
    } catch (...) {
        // Destroying a thread that wasn't joined would end the program, so the consumer is
        // released and joined before the error goes on.
        queue.close();
        consumer.join();
        throw;
    }
    queue.finish();
    consumer.join();
    // The order of these checks matters: a sink that threw also stopped ffmpeg, so its exception
    // comes before the stop and exit results, which would hide it.
    if (sinkError)
        std::rethrow_exception(sinkError);
    if (stop.stop_requested())
        throw CancelledError();
    if (result.stopped) // the sink asked to stop early
        return delivered;
    if (!result.ok()) {
        if (!result.exited)
            throw ToolError::failed(QStringLiteral("ffmpeg stopped unexpectedly (signal %1).\n").arg(result.signal) +
                                    log.tail());
        throw ToolError::failed(log.tail());
    }
    return delivered;
}

} // namespace FrameStream
