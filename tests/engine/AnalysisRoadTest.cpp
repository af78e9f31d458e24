/*
 * Checks frame-by-frame reading of a video through ffmpeg, and the jobs that analyse a clip before
 * encoding it. The FrameStream tests feed a generated clip to a sink callback and look at order,
 * size, decoder options and each way a read can end early. The AnalysisRoad tests run a job
 * through a JobQueue: its callback reports progress, makes a scratch file and returns the command
 * to encode with. One job runs to the end and one is cancelled during analysis; in both cases the
 * scratch file has to be gone afterwards.
 */
#include "EngineTestUtil.h"

#include "Engine/core/JobQueue.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FrameStream.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using Kind = Job::Status::Kind;
using TestSupport::waitUntil;

namespace {

// 24 frames of 64x48 whose brightness rises frame by frame.
QString rampClip()
{
    // Static, so the clip is encoded once and shared by the tests in this process. Luma starts at
    // 40 and rises by 8 a frame, reaching 40 + 23 * 8 = 224 at the last one, which still fits in a
    // byte. With -qp 0 the encode is lossless, so the steps stay even.
    static const QString path = TestSupport::makeMedia(
        "ramp2.mp4", {"-f", "lavfi", "-i", "color=c=black:size=64x48:rate=24:duration=1", "-vf",
                     "geq=lum='40+N*8':cb=128:cr=128", "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"});
    return path;
}

// Average byte value of one frame. The size must be above zero, since an empty buffer would give
// 0/0.
double meanOf(const unsigned char* data, qsizetype size)
{
    double sum = 0;
    for (qsizetype i = 0; i < size; ++i)
        sum += data[i];
    return sum / double(size);
}

} // namespace

TEST(FrameStream, EveryFrameInOrderAtTheAskedSize)
{
    const FrameStream::Format gray {32, 24, "gray"};
    QList<double> means;
    QStringList times;
    const qsizetype n = FrameStream::read(
        rampClip(), "scale=32:24,showinfo", gray,
        [&](qsizetype index, const unsigned char* data) {
            // The index has to equal the number of frames collected so far: it starts at 0 and
            // neither skips nor repeats.
            EXPECT_EQ(index, means.size());
            means.append(meanOf(data, gray.frameBytes()));
            return true;
        },
        {}, [&](const QString& line) {
            // showinfo logs a line for each frame. The first section() drops everything up to the
            // label and the second cuts at the next space, so "pts_time:0.5 duration" gives "0.5".
            if (line.contains("pts_time:"))
                times.append(line.section("pts_time:", 1).section(' ', 0, 0));
        });
    EXPECT_EQ(n, 24);
    ASSERT_EQ(means.size(), 24);
    for (int i = 1; i < means.size(); ++i)
        EXPECT_GT(means[i], means[i - 1] + 5) << i; // the frames came in decoding order
    ASSERT_EQ(times.size(), 24);
    // At 24 frames a second the last frame, number 23, starts at 23/24, about 0.958 s.
    EXPECT_NEAR(times.last().toDouble(), 23.0 / 24.0, 0.002);

    const FrameStream::Format bgr {16, 12, "bgr24"};
    // Three bytes a pixel with no row padding: 192 pixels make 576 bytes.
    EXPECT_EQ(bgr.frameBytes(), 16 * 12 * 3);
    EXPECT_EQ(FrameStream::read(rampClip(), "scale=16:12", bgr, [](qsizetype, const unsigned char*) { return true; }, {}),
              24);
}

// Decoder options only reach the decoder before the input; after it, ffmpeg takes them for
// the output and the decode runs as before.
TEST(FrameStream, DecoderOptionsGoBeforeTheInputAndKeepTheFrames)
{
    FrameStream::Format tuned {32, 24, "gray"};
    tuned.fastDecode = true;
    tuned.decodeThreads = 3;
    const QStringList a = FrameStream::arguments(rampClip(), "scale=32:24", tuned, false);
    const qsizetype input = a.indexOf("-i");
    ASSERT_GT(input, 0);
    const qsizetype threads = a.indexOf("-threads");
    ASSERT_GE(threads, 0);
    EXPECT_LT(threads, input);
    EXPECT_EQ(a.value(threads + 1), "3");
    EXPECT_LT(a.indexOf("-skip_loop_filter"), input);
    EXPECT_FALSE(FrameStream::arguments(rampClip(), "scale=32:24", FrameStream::Format {32, 24, "gray"}, false)
                     .contains("-threads"));

    // The clip is lossless and its frames flat: skipping the loop filter changes nothing.
    const auto means = [](const FrameStream::Format& format) {
        QList<double> m;
        FrameStream::read(rampClip(), "scale=32:24", format, [&](qsizetype, const unsigned char* data) {
            m.append(meanOf(data, format.frameBytes()));
            return true;
        }, {});
        return m;
    };
    const QList<double> plain = means(FrameStream::Format {32, 24, "gray"});
    ASSERT_EQ(plain.size(), 24);
    // Compared exactly, without a tolerance: identical bytes add up to identical sums.
    EXPECT_EQ(means(tuned), plain);
}

TEST(FrameStream, StopsEarlyOnCancelAndOnBadInput)
{
    const FrameStream::Format gray {32, 24, "gray"};
    // The sink has seen enough.
    int seen = 0;
    // The fifth call returns false, and the frame it turned down isn't counted. The sink has
    // therefore seen 5 frames while read() returns 4.
    EXPECT_EQ(FrameStream::read(rampClip(), "scale=32:24", gray, [&](qsizetype, const unsigned char*) { return ++seen < 5; }, {}),
              4);
    EXPECT_EQ(seen, 5);

    // Cancelled from outside between frames: no further frame, CancelledError, no ffmpeg left.
    std::stop_source stop;
    int delivered = 0;
    EXPECT_THROW(FrameStream::read(rampClip(), "scale=32:24", gray,
                                   [&](qsizetype index, const unsigned char*) {
                                       ++delivered;
                                       // The sink still returns true after asking for the stop, so
                                       // the read can only end through the token. Index 2 is the
                                       // third frame, hence 3 delivered.
                                       if (index == 2)
                                           stop.request_stop();
                                       return true;
                                   },
                                   stop.get_token()),
                 CancelledError);
    EXPECT_EQ(delivered, 3);
    EXPECT_EQ(EngineTest::childProcessesNamed("ffmpeg"), 0);

    // A sink that fails passes its error on.
    EXPECT_THROW(FrameStream::read(rampClip(), "scale=32:24", gray,
                                   [](qsizetype, const unsigned char*) -> bool { throw ToolError::message("no."); }, {}),
                 ToolError);

    // Not a video: ffmpeg's own failure.
    const QString text = TestSupport::writeFile(TestSupport::freshDir("fs") + "/notes.mp4", "just text");
    EXPECT_THROW(FrameStream::read(text, "scale=32:24", gray, [](qsizetype, const unsigned char*) { return true; }, {}),
                 ToolError);
}

// The weight 0.45 splits one progress scale: the analysis fills 0 to 0.45 and the encode goes on
// from there to 1.
TEST(AnalysisRoad, AnalysisTakesItsShareThenTheEncodeTheRest)
{
    const QString folder = TestSupport::useFreshOutputFolder("road");
    const QString output = folder + "/ramp-out.mp4";
    QString scratch;
    std::mutex lock;
    QList<double> seen;
    JobQueue queue;
    JobPtr job = ToolJob::makeAnalysing("Analyse", output, {rampClip()}, 0.45, [&](ToolJob::AnalysisContext& context) {
        EXPECT_EQ(context.probe.width, 64);
        // Progress is given as a fraction of the analysis alone. The last step reports 1.0, which
        // has to show up on the job as exactly 0.45.
        for (int i = 1; i <= 4; ++i) {
            context.throwIfCancelled();
            context.progress(i / 4.0);
        }
        const QString file = context.scratchFile("txt");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0.0000 crop@x w 10;");
        f.close();
        {
            std::lock_guard guard(lock);
            scratch = file;
        }
        FFmpegCommand c;
        c.arguments = QStringList {"-i", rampClip(), "-c:v", "libx264", "-pix_fmt", "yuv420p", output};
        c.duration = context.probe.duration;
        return c;
    });
    QObject::connect(job.get(), &Job::progressChanged, [&](double p) { seen.append(p); });
    queue.append({job});
    queue.start();
    ASSERT_TRUE(waitUntil([&] { return job->status().isFinished(); }, 60000));
    EXPECT_EQ(job->status().kind, Kind::done) << job->status().message.toStdString();
    EXPECT_TRUE(QFileInfo(output).size() > 0);
    EXPECT_FALSE(scratch.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(scratch)); // the command file goes with the job
    ASSERT_FALSE(seen.isEmpty());
    // Repeated values are fine, but progress must never step back, not even where the encode takes
    // over.
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_TRUE(seen.contains(0.45));
    EXPECT_NEAR(seen.last(), 1.0, 1e-9);
}

// The analysis blocks in its loop while the test thread waits and then cancels, so the two run on
// different threads. That is why the flags they share are atomic.
TEST(AnalysisRoad, CancelDuringAnalysisStartsNoEncodeAndLeavesNoScratch)
{
    const QString folder = TestSupport::useFreshOutputFolder("road-cancel");
    const QString output = folder + "/never.mp4";
    std::atomic<bool> analysing = false;
    std::atomic<bool> built = false;
    QString scratch;
    std::mutex lock;
    JobQueue queue;
    JobPtr job = ToolJob::makeAnalysing("Analyse", output, {rampClip()}, 0.4, [&](ToolJob::AnalysisContext& context) {
        {
            std::lock_guard guard(lock);
            scratch = context.scratchFile("txt");
        }
        QFile f(scratch);
        // Creates the file on disk, so that its absence at the end shows it was removed and not
        // merely never made.
        f.open(QIODevice::WriteOnly);
        f.close();
        // Set only once the scratch file exists, so the cancel can't come before there is
        // something to clean up.
        analysing = true;
        // The only way out is the exception from throwIfCancelled(), asked about every 5 ms. If
        // the analysis ever got past it, built would be set and the test would fail.
        for (;;) { // a long analysis, frame by frame
            context.throwIfCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        built = true;
        return FFmpegCommand {};
    });
    queue.append({job});
    queue.start();
    // Cancelling sooner could hit a job that is still waiting in the queue, and the analysis would
    // never be tested.
    ASSERT_TRUE(waitUntil([&] { return analysing.load(); }, 30000));
    queue.cancelAll();
    ASSERT_TRUE(waitUntil([&] { return job->status().isFinished(); }, 30000));
    EXPECT_EQ(job->status().kind, Kind::cancelled);
    EXPECT_FALSE(built);
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_FALSE(QFileInfo::exists(scratch));
    EXPECT_EQ(EngineTest::childProcessesNamed("ffmpeg"), 0);
}
