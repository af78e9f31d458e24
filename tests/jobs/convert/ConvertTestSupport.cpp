/*
 * Runs a job's work in the calling thread, turning a thrown exception into text, and measures
 * media files by running the probe or ffmpeg and parsing what comes back. A scratch output folder
 * is registered before the tests start, so jobs built without a folder of their own land there.
 */
#include "ConvertTestSupport.h"

#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace ConvertTest {

std::optional<QString> runWork(const JobPtr& job)
{
    try {
        // Progress is dropped, and a default stop token has no stop state, so the work can't be
        // cancelled from here.
        job->work()([](double) {}, std::stop_token());
    } catch (...) {
        return describeError(std::current_exception());
    }
    return std::nullopt;
}

ProbeResult probe(std::optional<double> duration, std::optional<QString> videoCodec, std::optional<QString> audioCodec,
                  std::optional<int> width, std::optional<int> height)
{
    ProbeResult p;
    p.duration = duration;
    p.videoCodec = videoCodec;
    p.audioCodec = audioCodec;
    p.width = width;
    p.height = height;
    return p;
}

int streamCount(const QString& path, const QString& kind)
{
    const QString out = TestSupport::probeEntry(path, "stream=index", kind);
    // Output "0\n1\n" counts as 2: the empty part after the last newline is skipped, and no output
    // gives 0.
    return int(out.split('\n', Qt::SkipEmptyParts).size());
}

QString frameSize(const QString& path)
{
    return TestSupport::probeEntry(path, "stream=width", "v:0").trimmed() + "x"
        + TestSupport::probeEntry(path, "stream=height", "v:0").trimmed();
}

double maxVolume(const QString& path)
{
    const QString log = QString::fromUtf8(
        TestSupport::runFFmpeg({"-i", path, "-map", "0:a:0", "-af", "volumedetect", "-f", "null", "-"}).standardError);
    const auto m = QRegularExpression(R"(max_volume: (-?[0-9.]+) dB)").match(log);
    EXPECT_TRUE(m.hasMatch()) << log.toStdString();
    // Without a match the check above fails but the code goes on, and the empty capture converts
    // to 0.
    return m.captured(1).toDouble();
}

unsigned pixelAt(const QString& path, int x, int y)
{
    const QImage image = QImage::fromData(TestSupport::runFFmpeg({"-loglevel", "error", "-i", path, "-frames:v", "1", "-f",
                                                                  "image2pipe", "-c:v", "png", "-"})
                                              .standardOutput,
                                          "PNG");
    EXPECT_FALSE(image.isNull());
    // Drops the alpha byte: opaque red 0xffff0000 becomes 0xff0000.
    return image.pixel(x, y) & 0xffffffu;
}

} // namespace ConvertTest

namespace {
// Outputs go to a scratch folder of this program, never the user's Videos folder.
class ScratchOutputFolder : public ::testing::Environment {
public:
    void SetUp() override { TestSupport::useFreshOutputFolder("output"); }
};
// Initialised before main, and googletest owns and deletes the environment.
const auto* const scratchOutput = ::testing::AddGlobalTestEnvironment(new ScratchOutputFolder);
} // namespace
