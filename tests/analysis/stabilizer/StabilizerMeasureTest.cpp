/*
 * Checks the motion that Stabilizer::measure reads from a clip against motion that is known in
 * advance. Clips are generated with a window moving by a formula, and the same formula in C++
 * gives the expected step for each pair of frames. Further cases cover signs, rotated storage,
 * uneven frame times, flat pictures, bad files, stopping and progress. The clips have 30 frames a
 * second and are 320 by 180 upright, unless a case makes its own.
 */
#include "ShakyClip.h"
#include "TestSupport.h"

#include "Engine/analysis/Stabilizer.h"
#include "Engine/core/ToolError.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>

namespace {

// The C++ twin of the x expression in the cases below; the two must be changed together. For n = 1
// it gives 80 + round(7.83 + 4.47) = 92, so against 80 at n = 0 the window moves 12 px right and
// the picture 12 px left.
double shiftX(int n)
{
    return 80 + std::round(10 * std::sin(n * 0.9) + 6 * std::sin(n * 2.3));
}
// Twin of the y expression: 77 at n = 0 and 76 at n = 1, a step of one pixel up for the window.
double shiftY(int n)
{
    return 70 + std::round(8 * std::sin(n * 1.3 + 1));
}
// Twin of the angle expression, in radians. At its peak of 0.02 a point 160 px from the centre
// moves by about 3 px.
double wobble(int n)
{
    return 0.02 * std::sin(n * 1.1);
}
double fixedX(int)
{
    return 80;
}
double fixedY(int)
{
    return 70;
}
double level(int)
{
    return 0;
}

// One camera path in two forms: camera is rendered into the clip, known computes the expected
// steps. They must describe the same path, or a correct measurement fails.
struct Case {
    // Goes into the clip's file name and the test's name, so it must be unique and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    ShakyClip::Camera camera;
    ShakyClip::Known known;
};

// Other tests take the shift case as cases[1], so its place in the list matters.
const Case cases[] = {
    {"still", {}, {fixedX, fixedY, level}},
    {"shift", {"80+round(10*sin(n*0.9)+6*sin(n*2.3))", "70+round(8*sin(n*1.3+1))", "0"}, {shiftX, shiftY, level}},
    {"rotation", {"80", "70", "0.02*sin(n*1.1)"}, {fixedX, fixedY, wobble}},
    {"combined",
     {"80+round(10*sin(n*0.9)+6*sin(n*2.3))", "70+round(8*sin(n*1.3+1))", "0.02*sin(n*1.1)"},
     {shiftX, shiftY, wobble}},
};

// GoogleTest finds this by its name and prints the case's name with it instead of the raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class MeasureKnownMotion : public ::testing::TestWithParam<Case> { };

TEST_P(MeasureKnownMotion, RecoversEveryFramePair)
{
    const Case& c = GetParam();
    const QString clip = ShakyClip::make(QStringLiteral("known-%1.mp4").arg(c.name), c.camera, 1.0);
    const Stabilizer::Motion motion = Stabilizer::measure(clip, {});
    // Asserted before the loop, which indexes the lists up to 29.
    ASSERT_EQ(motion.dx.size(), 30);
    EXPECT_EQ(motion.size, QSizeF(320, 180));
    ASSERT_EQ(motion.times.size(), 30);
    EXPECT_EQ(motion.times[0], 0.0);
    EXPECT_NEAR(motion.times[29], 29 / 30.0, 1e-3);
    // Entry n is the step from frame n - 1 to frame n. The first frame has nothing before it, so
    // its entry is exactly zero.
    EXPECT_EQ(motion.dx[0], 0.0);
    EXPECT_EQ(motion.dy[0], 0.0);
    EXPECT_EQ(motion.da[0], 0.0);
    double worstShift = 0, worstTurn = 0;
    for (int n = 1; n < 30; ++n) {
        const ShakyClip::Step step = ShakyClip::expected(c.known, n);
        // dx and dy are fractions of the width and height: a measured dx of 0.0125 is 4 px of 320.
        // The angle is in radians already.
        const double ex = motion.dx[n] * 320 - step.dx, ey = motion.dy[n] * 180 - step.dy, ea = motion.da[n] - step.da;
        worstShift = std::max(worstShift, std::hypot(ex, ey));
        worstTurn = std::max(worstTurn, std::abs(ea));
        EXPECT_LT(std::hypot(ex, ey), 0.25) << "frame " << n << " measured " << motion.dx[n] * 320 << ", "
                                            << motion.dy[n] * 180 << " expected " << step.dx << ", " << step.dy;
        // At the picture's side edge, 160 px from the centre, this allows an error of 0.16 px.
        EXPECT_LT(std::abs(ea), 0.001) << "frame " << n << " measured " << motion.da[n] << " expected " << step.da;
    }
    // Written to the test report, so a slow loss of accuracy shows before a limit is passed.
    RecordProperty("worst_shift_px", std::to_string(worstShift));
    RecordProperty("worst_turn_rad", std::to_string(worstTurn));
}

INSTANTIATE_TEST_SUITE_P(Clips, MeasureKnownMotion, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The picture steps right, down and counter-clockwise in every frame: all three come out
// positive (the window moves left and up, the turn is anticlockwise, which rotate calls negative).
TEST(Measure, SignsAreRightDownAndCounterClockwise)
{
    // At n = 1 the window stands at 116, 97, so the picture has moved 4 px right and 3 px down.
    // Half a second makes 15 frames and keeps the window's position positive, ending at x = 64 and
    // y = 58.
    const QString clip = ShakyClip::make("signs.mp4", {"120-4*n", "100-3*n", "-0.01*n"}, 0.5);
    const Stabilizer::Motion motion = Stabilizer::measure(clip, {});
    ASSERT_EQ(motion.dx.size(), 15);
    const ShakyClip::Known known {[](int n) { return 120.0 - 4 * n; }, [](int n) { return 100.0 - 3 * n; },
                                  [](int n) { return -0.01 * n; }};
    for (int n = 1; n < 15; ++n) {
        const ShakyClip::Step step = ShakyClip::expected(known, n);
        EXPECT_GT(motion.dx[n], 0) << n;
        EXPECT_GT(motion.dy[n], 0) << n;
        EXPECT_GT(motion.da[n], 0) << n;
        EXPECT_NEAR(motion.dx[n] * 320, step.dx, 0.2) << n;
        EXPECT_NEAR(motion.dy[n] * 180, step.dy, 0.2) << n;
        EXPECT_NEAR(motion.da[n], 0.01, 0.001) << n;
    }
}

// A clip stored sideways is measured upright: the same shake stored turned a quarter with
// rotation metadata gives the upright size and the same motion as the upright original.
TEST(Measure, SidewaysClipIsMeasuredUpright)
{
    const Case& shift = cases[1];
    const QString upright = ShakyClip::make("upright.mp4", shift.camera, 1.0);
    // Stored turned clockwise; the metadata asks players to turn it back.
    const QString turned = TestSupport::makeMedia("turned-stored.mp4",
                                                  {"-i", upright, "-vf", "transpose=clock", "-c:v", "libx264", "-crf", "8"});
    // Copying the stream leaves the pixels sideways and adds just the tag.
    const QString sideways
        = TestSupport::makeMedia("sideways.mp4", {"-i", turned, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    // Proves that the stored picture is still 180 wide; had it been turned back, the test would
    // pass without testing the rotation.
    ASSERT_EQ(TestSupport::probeEntry(sideways, "stream=width", "v:0"), "180");

    const Stabilizer::Motion motion = Stabilizer::measure(sideways, {});
    EXPECT_EQ(motion.size, QSizeF(320, 180));
    ASSERT_EQ(motion.dx.size(), 30);
    for (int n = 1; n < 30; ++n) {
        const ShakyClip::Step step = ShakyClip::expected(shift.known, n);
        // A little looser than for the upright clips, because this picture has been encoded twice.
        EXPECT_NEAR(motion.dx[n] * 320, step.dx, 0.3) << n;
        EXPECT_NEAR(motion.dy[n] * 180, step.dy, 0.3) << n;
        EXPECT_NEAR(motion.da[n], 0.0, 0.001) << n;
    }
}

// Here the upright size is the tall one: a 320x180 picture tagged with a quarter turn must be
// reported as 180x320.
TEST(Measure, PortraitRecordingReportsItsUprightSize)
{
    const QString stored = TestSupport::makeMedia(
        "portrait-stored.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=0.5", "-c:v", "libx264"});
    const QString portrait
        = TestSupport::makeMedia("portrait.mp4", {"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    const Stabilizer::Motion motion = Stabilizer::measure(portrait, {});
    EXPECT_EQ(motion.size, QSizeF(180, 320));
    EXPECT_EQ(motion.dx.size(), 15);
}

// Frame times are the frames' own, not a guessed rate: a clip whose frames come at
// uneven intervals keeps them.
TEST(Measure, VariableFrameRateKeepsRealTimes)
{
    const QString even = ShakyClip::make("even.mp4", {}, 1.0);
    // Every third frame dropped and the rest kept at their times: gaps of 1/30 and 2/30 s.
    const QString uneven = TestSupport::makeMedia(
        "uneven.mp4", {"-i", even, "-vf", "select='not(eq(mod(n,3),1))'", "-fps_mode", "vfr", "-c:v", "libx264"});
    const Stabilizer::Motion motion = Stabilizer::measure(uneven, {});
    ASSERT_EQ(motion.times.size(), 20);
    for (qsizetype i = 0; i < motion.times.size(); ++i) {
        // Kept are the frames 0, 2, 3, 5, 6, 8 and so on, two out of every three. The whole-number
        // division picks the group: i = 3 gives 3 / 2 * 3 + 2 = 5, and i = 4 gives 6.
        const int frame = int(i / 2 * 3 + (i % 2 ? 2 : 0));
        EXPECT_NEAR(motion.times[i], frame / 30.0, 2e-3) << i;
    }
}

// Nothing to hold on to (a flat picture): every frame's motion is none, not noise.
TEST(Measure, FeaturelessFramesGiveNoMotion)
{
    const QString flat = TestSupport::makeMedia(
        "flat.mp4", {"-f", "lavfi", "-i", "color=c=gray:size=320x180:rate=30:duration=0.5", "-c:v", "libx264"});
    const Stabilizer::Motion motion = Stabilizer::measure(flat, {});
    ASSERT_EQ(motion.dx.size(), 15);
    for (int n = 0; n < 15; ++n) {
        // Compared exactly, since even a tiny invented step would add up over a long clip.
        EXPECT_EQ(motion.dx[n], 0.0);
        EXPECT_EQ(motion.dy[n], 0.0);
        EXPECT_EQ(motion.da[n], 0.0);
    }
}

// A file to generate and the full error text it must lead to, which begins with the file's name.
struct BadInput {
    const char* name;
    QStringList args;
    const char* message;
};

TEST(Measure, BadInputsGiveClearMessages)
{
    const BadInput inputs[] = {
        {"one-frame.mp4",
         {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-frames:v", "1", "-c:v", "libx264"},
         "one-frame.mp4 is too short to stabilize."},
        {"tone only.m4a",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"},
         "tone only.m4a has no video."},
    };
    for (const BadInput& input : inputs) {
        const QString path = TestSupport::makeMedia(input.name, input.args);
        EXPECT_EQ(TestSupport::toolErrorOf([&] { Stabilizer::measure(path, {}); }), QString::fromUtf8(input.message));
    }
    const QString garbage = TestSupport::writeFile(TestSupport::freshDir() + "/broken.mp4", QByteArray(4096, 'x'));
    // For bytes that are no video at all, some message is enough; its wording isn't fixed here.
    EXPECT_FALSE(TestSupport::toolErrorOf([&] { Stabilizer::measure(garbage, {}); }).isEmpty());
}

// A stop request ends the measurement before the next frame: no progress (one per
// frame) comes after it, and the call throws the cancellation.
TEST(Measure, StopsBeforeTheNextFrame)
{
    const QString clip = ShakyClip::make("long.mp4", cases[1].camera, 6.0);
    std::stop_source stop;
    std::atomic<int> calls {0}, afterStop {0};
    bool cancelled = false;
    try {
        Stabilizer::measure(
            clip,
            [&](double) {
                // Checked before the request below, so the fifth call itself isn't counted as
                // coming after the stop.
                if (stop.stop_requested())
                    ++afterStop;
                if (++calls == 5)
                    stop.request_stop();
            },
            stop.get_token());
    } catch (const CancelledError&) {
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    // The clip has about 180 frames, so exactly five calls mean that the stop ended the work and
    // not the end of the clip.
    EXPECT_EQ(calls.load(), 5);
    EXPECT_EQ(afterStop.load(), 0);
}

TEST(Measure, ProgressRisesToOne)
{
    const QString clip = ShakyClip::make("progress.mp4", {}, 1.0);
    QVector<double> seen;
    Stabilizer::measure(clip, [&](double f) { seen << f; });
    ASSERT_EQ(seen.size(), 30);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The last value may fall just short of 1, but it mustn't go beyond it.
    EXPECT_GT(seen.last(), 0.9);
    EXPECT_LE(seen.last(), 1.0);
}

} // namespace
