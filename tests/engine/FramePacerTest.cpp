#include "Engine/capture/FramePacer.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// One bgr0 frame of the raw output, as a picture.
QImage rawFrame(const QByteArray& bytes, QSize size, int index)
{
    const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 4;
    return QImage(reinterpret_cast<const uchar*>(bytes.constData()) + index * frameBytes, size.width(), size.height(),
                  QImage::Format_RGB32)
        .copy();
}

} // namespace

// ffmpeg reading the pipe gets a frame every 1/fps second of wall time, the newest picture
// each time, repeated while nothing new comes.
TEST(FramePacer, FeedsFfmpegTheNewestPictureAtTheWallClocksRate)
{
    const QSize size(64, 48);
    QElapsedTimer clock;
    // Red for the first second after the first request, then blue; nothing new in between.
    // The clock starts with the first request, since ffmpeg may take a while to start on a busy machine.
    auto pictures = [&clock, size](quint64* serial) {
        if (!clock.isValid())
            clock.start();
        const bool later = clock.elapsed() >= 1000;
        *serial = later ? 2 : 1;
        return solid(size, later ? Qt::blue : Qt::red);
    };
    QString error;
    std::unique_ptr<FramePacer> pacer = FramePacer::create(size, 25, pictures, &error);
    ASSERT_TRUE(pacer) << error.toStdString();
    const QString out = TestSupport::freshDir("pacer") + "/frames.raw";
    pacer->start();
    QElapsedTimer ran;
    ran.start();
    const TestSupport::ProcessOutput result
        = TestSupport::runFFmpeg({"-f", "rawvideo", "-pixel_format", "bgr0", "-video_size", "64x48", "-framerate", "25",
                                  "-i", "file:" + pacer->path(), "-t", "2", "-f", "rawvideo", out});
    const qint64 took = ran.elapsed();
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    pacer.reset(); // ffmpeg has gone: the thread ends by itself and the pipe goes
    const QByteArray bytes = TestSupport::readFile(out);
    ASSERT_EQ(bytes.size(), 50 * 64 * 48 * 4);
    // Fifty frames at 25 fps take about two seconds to arrive.
    EXPECT_GE(took, 1700);
    EXPECT_EQ(rawFrame(bytes, size, 0).pixelColor(32, 24), QColor(Qt::red));
    EXPECT_EQ(rawFrame(bytes, size, 49).pixelColor(32, 24), QColor(Qt::blue));
}

TEST(FramePacer, OtherSizesAreFittedAndThePipeGoesAway)
{
    const QSize size(64, 48);
    struct Case {
        QSize picture;
        QPoint black; // a pixel left black by the fitting
        QPoint filled;
    };
    const QList<Case> cases = {
        {QSize(63, 47), QPoint(63, 47), QPoint(62, 46)}, // odd sizes lose nothing but the last row and column
        {QSize(32, 12), QPoint(32, 2), QPoint(32, 24)}, // wider: scaled in, centred, bars above and below
    };
    for (const Case& c : cases) {
        QString error;
        auto pacer = FramePacer::create(
            size, 10,
            [&c](quint64* serial) {
                *serial = 1;
                return solid(c.picture, Qt::green);
            },
            &error);
        ASSERT_TRUE(pacer);
        const QString fifo = pacer->path();
        ASSERT_TRUE(QFile::exists(fifo));
        const QString out = TestSupport::freshDir("fit") + "/one.raw";
        pacer->start();
        const auto result
            = TestSupport::runFFmpeg({"-f", "rawvideo", "-pixel_format", "bgr0", "-video_size", "64x48", "-framerate", "10",
                                      "-i", "file:" + fifo, "-frames:v", "1", "-f", "rawvideo", out});
        ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        pacer.reset();
        EXPECT_FALSE(QFile::exists(fifo));
        const QImage frame = rawFrame(TestSupport::readFile(out), size, 0);
        EXPECT_EQ(frame.pixelColor(c.black), QColor(Qt::black)) << c.picture.width();
        EXPECT_EQ(frame.pixelColor(c.filled), QColor(Qt::green)) << c.picture.width();
    }
}

// Stopping while nobody reads the pipe returns at once.
TEST(FramePacer, StopsWithoutAReader)
{
    QString error;
    auto pacer = FramePacer::create(
        QSize(8, 8), 30,
        [](quint64* serial) {
            *serial = 1;
            return solid(QSize(8, 8), Qt::white);
        },
        &error);
    ASSERT_TRUE(pacer);
    pacer->start();
    QElapsedTimer t;
    t.start();
    pacer.reset();
    EXPECT_LT(t.elapsed(), 1000);
}

// ffmpeg stamps a frame when it has read it, and on a busy machine comes back for the next one
// late: the picture is the one of the moment it takes the frame, not of the tick that was due.
TEST(FramePacer, APictureIsPickedWhenTheReaderTakesItsFrame)
{
    const QSize size(64, 48);
    QElapsedTimer clock;
    clock.start();
    // Each picture carries the milliseconds at which it was asked for, in its colour.
    auto pictures = [&clock, size](quint64* serial) {
        const qint64 ms = clock.elapsed();
        *serial = quint64(ms) + 1;
        return solid(size, QColor(int(ms >> 16) & 255, int(ms >> 8) & 255, int(ms & 255)));
    };
    QString error;
    std::unique_ptr<FramePacer> pacer = FramePacer::create(size, 30, pictures, &error);
    ASSERT_TRUE(pacer) << error.toStdString();
    const int fd = ::open(QFile::encodeName(pacer->path()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fcntl(fd, F_SETFL, 0); // reads wait from here on
    pacer->start();
    QByteArray frame(qsizetype(size.width()) * size.height() * 4, Qt::Uninitialized);
    for (int i = 0; i < 6; ++i) {
        // Busy elsewhere for five ticks, then the whole frame.
        QThread::msleep(170);
        qsizetype got = 0;
        while (got < frame.size()) {
            const ssize_t n = ::read(fd, frame.data() + got, size_t(frame.size() - got));
            ASSERT_GT(n, 0);
            got += n;
        }
        const qint64 taken = clock.elapsed();
        // The last row: its picture was picked once the read began.
        const QColor picked = rawFrame(frame, size, 0).pixelColor(32, 47);
        const qint64 pickedAt = (qint64(picked.red()) << 16) | (qint64(picked.green()) << 8) | picked.blue();
        EXPECT_LT(taken - pickedAt, 60) << "frame " << i;
        EXPECT_GE(taken - pickedAt, 0) << "frame " << i;
    }
    ::close(fd);
}
