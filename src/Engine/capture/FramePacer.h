#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Feeds a screen cast's pictures to ffmpeg as raw video (bgr0), through a named pipe that
// ffmpeg opens as its video input: at every tick of the frame rate the newest picture, again
// while the screen stands still. ffmpeg stamps the frames by the wall clock as it reads them,
// and the picture is picked once it has begun to read, so each frame keeps the time it was on
// the screen; a tick missed while ffmpeg was busy leaves the picture before up for longer,
// and costs no time. A picture of another size (a resized window) is fitted into the first
// size.
//
// Runs a thread of its own from start() until stop() or the destructor, which also removes
// the pipe. Writing never blocks stop() for more than a moment: ffmpeg going away or not
// reading ends the thread.
class FramePacer {
public:
    using Pictures = std::function<QImage(quint64* serial)>;

    // Makes the pipe in a private folder of the temporary folder; nullptr with `error` set
    // when that fails.
    static std::unique_ptr<FramePacer> create(QSize size, int fps, Pictures pictures, QString* error);
    ~FramePacer();

    // The pipe ffmpeg reads.
    QString path() const { return m_path; }
    QSize size() const { return m_size; }
    int fps() const { return m_fps; }
    void start();
    void stop();
    // Frames written so far (any thread).
    quint64 framesWritten() const { return m_written; }

    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

private:
    FramePacer(QSize size, int fps, Pictures pictures, QString folder);
    void run(std::stop_token stop);
    QImage fitted(const QImage& picture) const;

    QSize m_size;
    int m_fps;
    Pictures m_pictures;
    QString m_folder;
    QString m_path;
    std::atomic<quint64> m_written {0};
    std::jthread m_thread;
};
