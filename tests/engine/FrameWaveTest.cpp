/*
 * Checks that FrameGrabber returns one scaled picture, or a null image where it can't, and that
 * WaveformReader returns loudness peaks scaled so the loudest is 1. The inputs are real media
 * built on the spot, so both run against ffmpeg. Short WAV files written byte by byte give peaks
 * that can be worked out by hand, while a long one is compared with a plain reference calculation.
 * The tests change process-wide state, the current folder and the shared ffmpeg path, and put it
 * back before going on.
 */
#include "EngineTestUtil.h"

#include "Engine/preview/FrameGrabber.h"
#include "Engine/preview/WaveformReader.h"

#include <QElapsedTimer>
#include <QColor>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A mono 2000 Hz 16-bit WAV holding exactly these samples (ffmpeg passes them through).
QString wavWithSamples(const QString& name, const std::vector<qint16>& samples)
{
    // Each call gets a fresh folder, so equal names in different tests can't collide.
    const QString path = TestSupport::freshDir("wave") + "/" + name;
    QByteArray data;
    for (qint16 s : samples) {
        // WAV samples are little-endian. Going through quint16 keeps the shift free of sign bits:
        // -2 is stored as fe ff.
        data.append(char(quint16(s) & 0xff));
        data.append(char(quint16(s) >> 8));
    }
    auto u32 = [](quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
    auto u16 = [](quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; };
    // The size after "RIFF" counts what follows it: 36 header bytes plus the data. The format
    // block says PCM, one channel, 2000 samples a second, 4000 bytes a second (2000 x 2), 2 bytes
    // per sample frame and 16 bits.
    QByteArray wav = "RIFF" + u32(quint32(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(2000)
        + u32(4000) + u16(2) + u16(16) + "data" + u32(quint32(data.size())) + data;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(wav);
    return path;
}

// The reference answer: splits the samples into min(S, n) buckets, takes the largest magnitude in
// each and divides by the overall largest. With fewer samples than n it gives one value per
// sample, and with no samples or n = 0 an empty list.
QVector<float> exactPeaks(const std::vector<qint16>& s, int n)
{
    const qint64 S = qint64(s.size());
    const qint64 m = std::min<qint64>(S, n);
    QVector<float> v(m);
    float top = 0;
    for (qint64 i = 0; i < m; ++i) {
        // Multiplying before dividing spreads the remainder over the buckets: 10 samples in 4
        // buckets start at 0, 2, 5 and 7.
        const qint64 start = S * i / m;
        const qint64 end = std::min(S, std::max(start + 1, S * (i + 1) / m));
        int mx = 0;
        for (qint64 k = start; k < end; ++k)
            mx = std::max(mx, std::abs(int(s[size_t(k)])));
        v[i] = float(mx);
        top = std::max(top, v[i]);
    }
    // Silence has no peak to divide by and stays at zero.
    if (top > 0)
        for (float& x : v)
            x /= top;
    return v;
}

} // namespace

TEST(FrameGrabber, GrabsAScaledFrameOrNothing)
{
    const QImage frame = FrameGrabber::frame(TestSupport::sampleClip(), 1.0, 240);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.width(), 240);
    EXPECT_EQ(frame.height(), 180);

    // A time before the start must still give a picture. The odd width is kept as asked, while the
    // height comes out even.
    const QImage first = FrameGrabber::frame(TestSupport::sampleClip(), -2, 101);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.width(), 101);
    EXPECT_EQ(first.height() % 2, 0);

    EXPECT_TRUE(FrameGrabber::frame(TestSupport::sampleTone(), 0.5, 240).isNull());
    EXPECT_TRUE(FrameGrabber::frame("/nonexistent/file.mp4", 0, 240).isNull());
    {
        // The inner block ends the guard's life here, so the grabs further down find ffmpeg again.
        EngineTest::ScopedSetting missing("ffmpegPath", "/nonexistent/ffmpeg");
        EXPECT_TRUE(FrameGrabber::frame(TestSupport::sampleClip(), 0, 240).isNull());
    }
    // A name ffmpeg would otherwise take for an option.
    const QString dir = TestSupport::freshDir("dash");
    QFile::copy(TestSupport::sampleClip(), dir + "/-ss 5.mp4");
    const QString previous = QDir::currentPath();
    // Only a relative name puts the dash first in the argument; a full path would hide the case
    // being tested.
    QDir::setCurrent(dir);
    EXPECT_FALSE(FrameGrabber::frame("-ss 5.mp4", 0.5, 64).isNull());
    QDir::setCurrent(previous);
}

// "shot %d.png" is one picture, not a sequence that would start at a neighbouring "shot 1.png".
TEST(FrameGrabber, PercentNamesAreTheFileItself)
{
    const QString dir = TestSupport::freshDir("pct frames");
    const QString red = TestSupport::makeMedia("red.png", {"-f", "lavfi", "-i", "color=red:size=16x16", "-frames:v", "1"});
    const QString blue = TestSupport::makeMedia("blue.png", {"-f", "lavfi", "-i", "color=blue:size=16x16", "-frames:v", "1"});
    ASSERT_TRUE(QFile::copy(red, dir + "/shot %d.png"));
    ASSERT_TRUE(QFile::copy(blue, dir + "/shot 1.png"));
    const QImage frame = FrameGrabber::frame(dir + "/shot %d.png", 0, 16);
    ASSERT_FALSE(frame.isNull());
    // The red file carries the "%d" name, so a blue pixel would mean the neighbour was read. The
    // limits leave room for colour conversion.
    EXPECT_GT(QColor(frame.pixel(8, 8)).red(), 200);
    EXPECT_LT(QColor(frame.pixel(8, 8)).blue(), 50);
    // A video with '%' in its name still reads (the option is only for pictures).
    ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), dir + "/100% take %d.mp4"));
    EXPECT_FALSE(FrameGrabber::frame(dir + "/100% take %d.mp4", 0.5, 64).isNull());
}

TEST(WaveformReader, BucketsFollowTheSampleCountExactly)
{
    // 10 samples into 4 buckets: 0-1, 2-4, 5-6, 7-9.
    const std::vector<qint16> ten = {100, 200, 50, 50, 400, 10, 20, 30, -800, 5};
    // The bucket peaks are 200, 400, 20 and 800; divided by 800 they give the expected values.
    EXPECT_EQ(WaveformReader::peaks(wavWithSamples("ten.wav", ten), 4),
              QVector<float>({0.25f, 0.5f, 0.025f, 1.0f}));

    const QString three = wavWithSamples("three.wav", {1000, -2000, 500});
    // Asking for 600 buckets from three samples gives three values, not 600 padded ones.
    EXPECT_EQ(WaveformReader::peaks(three, 600), QVector<float>({0.5f, 1.0f, 0.25f}));
    EXPECT_TRUE(WaveformReader::peaks(three, 0).isEmpty());

    const QString loudest = wavWithSamples("min.wav", {100, -32768, 32767, 16384});
    // -32768 has magnitude 32768, one more than 32767 can reach, so it alone is exactly 1.
    EXPECT_EQ(WaveformReader::peaks(loudest, 4).value(1), 1.0f);
    EXPECT_LT(WaveformReader::peaks(loudest, 4).value(2), 1.0f);

    EXPECT_EQ(WaveformReader::peaks(wavWithSamples("silence.wav", std::vector<qint16>(50, 0)), 10),
              QVector<float>(10, 0.0f));
    EXPECT_TRUE(WaveformReader::peaks(TestSupport::freshDir("none") + "/missing.wav", 10).isEmpty());
    const QString silentVideo = TestSupport::makeMedia("no audio.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=64x64:duration=0.2", "-c:v", "libx264", "-preset", "ultrafast"});
    EXPECT_TRUE(WaveformReader::peaks(silentVideo, 10).isEmpty());
}

TEST(WaveformReader, LongInputsStayCloseToTheExactAnswer)
{
    // 3 million samples (25 minutes at 2 kHz): beyond the exact range.
    std::vector<qint16> s(3000000);
    // A fixed seed makes the samples, and so the count of differing buckets, the same on each run.
    quint32 seed = 12345;
    for (size_t i = 0; i < s.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The loudness climbs by 800 every 7919 samples, from 0 to 31200, then starts over, so
        // neighbouring buckets often differ.
        const int envelope = int((i / 7919) % 40) * 800;
        s[i] = qint16(int(seed >> 16) % (envelope + 1) - envelope / 2);
    }
    // The other samples stay within 15600 either way, so this one sets the scale for both results.
    // It lies 433 samples from the end of its 5000-sample bucket, well beyond the 1/64 (about 78)
    // by which a bucket may stray.
    s[1234567] = -32768;
    const QVector<float> exact = exactPeaks(s, 600);
    const QVector<float> got = WaveformReader::peaks(wavWithSamples("long.wav", s), 600);
    ASSERT_EQ(got.size(), 600);
    int differ = 0;
    for (int i = 0; i < 600; ++i) {
        // A bucket may take a neighbour's sample within 1/64 of its width; values are
        // then the neighbour's edge sample, so they only ever grow.
        EXPECT_GE(got[i], exact[i] - 1e-6f);
        if (std::abs(got[i] - exact[i]) > 1e-6f)
            ++differ;
    }
    EXPECT_LT(differ, 60);
    EXPECT_EQ(*std::max_element(got.begin(), got.end()), 1.0f);
}

TEST(WaveformReader, AStopRequestEndsTheDecode)
{
    const QString longTone = TestSupport::makeMedia("long tone.flac",
        {"-f", "lavfi", "-i", "sine=frequency=300:duration=1800:sample_rate=8000", "-c:a", "flac"});
    std::stop_source stop;
    // peaks() blocks this thread, so the stop has to come from another one.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    QElapsedTimer t;
    t.start();
    const QVector<float> peaks = WaveformReader::peaks(longTone, 600, stop.get_token());
    stopper.join();
    EXPECT_TRUE(peaks.isEmpty());
    EXPECT_LT(t.elapsed(), 1500);
    // Zombies are counted too, so ffmpeg must have been reaped, not just killed, by the time
    // peaks() returns.
    EXPECT_EQ(EngineTest::childProcessesNamed("ffmpeg"), 0);
}
