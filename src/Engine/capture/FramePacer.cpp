#include "Engine/capture/FramePacer.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits until `fd` takes more bytes or `ms` pass; false when the reader has gone.
bool waitWritable(int fd, int ms)
{
    pollfd p {fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, ms);
    return !(n > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT));
}

} // namespace

std::unique_ptr<FramePacer> FramePacer::create(QSize size, int fps, Pictures pictures, QString* error)
{
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray pattern = base + "/tarvel-cast-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        if (error)
            *error = QStringLiteral("Couldn't make a temporary folder for the recording.");
        return nullptr;
    }
    const QString folder = QFile::decodeName(pattern);
    std::unique_ptr<FramePacer> pacer(new FramePacer(size, fps, std::move(pictures), folder));
    if (::mkfifo(QFile::encodeName(pacer->m_path).constData(), 0600) != 0) {
        if (error)
            *error = QStringLiteral("Couldn't make a pipe for the recording.");
        return nullptr;
    }
    return pacer;
}

FramePacer::FramePacer(QSize size, int fps, Pictures pictures, QString folder)
    : m_size(size),
      m_fps(fps > 0 ? fps : 30),
      m_pictures(std::move(pictures)),
      m_folder(std::move(folder)),
      m_path(m_folder + QStringLiteral("/frames"))
{ }

FramePacer::~FramePacer()
{
    stop();
    QFile::remove(m_path);
    QDir().rmdir(m_folder);
}

void FramePacer::start()
{
    if (!m_thread.joinable())
        m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

void FramePacer::stop()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

QImage FramePacer::fitted(const QImage& picture) const
{
    if (picture.size() == m_size && picture.format() == QImage::Format_RGB32)
        return picture;
    QImage frame(m_size, QImage::Format_RGB32);
    frame.fill(Qt::black);
    if (picture.isNull())
        return frame;
    // Odd sizes lose their last row or column; anything else is scaled in, centred.
    if (std::abs(picture.width() - m_size.width()) <= 1 && std::abs(picture.height() - m_size.height()) <= 1) {
        QPainter(&frame).drawImage(0, 0, picture);
        return frame;
    }
    const QSize scaled = picture.size().scaled(m_size, Qt::KeepAspectRatio);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint((m_size.width() - scaled.width()) / 2, (m_size.height() - scaled.height()) / 2), scaled),
                      picture);
    return frame;
}

void FramePacer::run(std::stop_token stop)
{
    // A write after ffmpeg has gone fails with EPIPE here instead of ending the app.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    const QByteArray path = QFile::encodeName(m_path);
    int fd = -1;
    // Opening for writing succeeds only once ffmpeg has opened the pipe for reading.
    while (!stop.stop_requested()) {
        fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0)
        return;

    // The frame's first bytes go first; once ffmpeg has taken them, it is reading this frame,
    // and only then is the picture picked: ffmpeg stamps a frame by the wall clock when it
    // has read it, so a picture picked while it was still busy would be stamped later than it
    // was on the screen. (Those bytes, under a row of pixels, come from the tick's picture.)
    using Clock = std::chrono::steady_clock;
    const auto frameTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_fps));
    auto next = Clock::now();
    quint64 serial = ~quint64(0);
    QImage frame = fitted({});
    const qsizetype frameBytes = frame.sizeInBytes();
    const qsizetype head = std::min<qsizetype>(4096, frameBytes / 4);
    // The rest goes at once: in the pipe's usual 64 KiB a frame takes dozens of turns of
    // writer and reader, each of which may wait for the processor on a busy machine, and
    // ffmpeg stamps the frame only once it has all of it. (Above the limit for other users
    // the pipe gets as much as it may.)
    if (::fcntl(fd, F_SETPIPE_SZ, int(std::min<qsizetype>(frameBytes, 64 << 20))) < 0)
        ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    // Whether the pipe is empty: ffmpeg has read everything written so far.
    const auto drained = [fd] {
        int waiting = 0;
        return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
    };
    bool broken = false;
    const auto pickNewest = [&] {
        quint64 latestSerial = 0;
        const QImage picture = m_pictures(&latestSerial);
        if (latestSerial != serial && !picture.isNull()) {
            serial = latestSerial;
            frame = fitted(picture);
        }
    };
    // Writes bytes [from, to) of the frame; false once ffmpeg has gone or a stop came.
    const auto send = [&](qsizetype from, qsizetype to) {
        const char* bytes = reinterpret_cast<const char*>(frame.constBits()) + from;
        qsizetype left = to - from;
        while (left > 0 && !stop.stop_requested()) {
            const ssize_t n = ::write(fd, bytes, size_t(left));
            if (n > 0) {
                bytes += n;
                left -= n;
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!waitWritable(fd, 100)) {
                    broken = true;
                    break;
                }
            } else {
                broken = true; // EPIPE: ffmpeg has gone
                break;
            }
        }
        return left == 0;
    };
    while (!stop.stop_requested() && !broken) {
        pickNewest();
        if (head > 0) {
            if (!send(0, head))
                break;
            while (!stop.stop_requested() && !drained())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pickNewest();
        }
        if (!send(head, frameBytes))
            break;
        ++m_written;
        // One frame per tick at most. Ticks missed while ffmpeg was busy are not made up
        // here: ffmpeg stamps each frame as it reads it, and the picture before lasts until
        // the next.
        next += frameTime;
        if (const auto now = Clock::now(); next < now)
            next = now;
        std::this_thread::sleep_until(next);
    }
    ::close(fd);
    // Take the pending SIGPIPE, if any, while it is still blocked here.
    timespec none {0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);
}
