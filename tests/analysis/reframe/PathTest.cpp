/*
 * Checks the arithmetic between detection and cropping, with no model or video involved. Boxes
 * become one target, path turns a series of targets into one crop centre per output frame, and
 * commands turns those centres into a start position and timed pixel moves. The steps median,
 * hold, gaussian and limit are also checked alone. Positions are fractions of the frame until
 * commands scales them to pixels.
 */
#include "Engine/analysis/Reframer.h"

#include <QLocale>
#include <QRandomGenerator>
#include <clocale>
#include <gtest/gtest.h>

using Reframer::Box;
using Reframer::Point;
using Reframer::Target;

namespace {
const Reframer::Motion still {0, 0, 1e9}; // no dead zone, no smoothing, no speed limit

QList<double> xs(const QList<Point>& points)
{
    QList<double> out;
    for (const Point& p : points)
        out << p.x;
    return out;
}

// A size mismatch leaves this helper before an index is used, but the calling test carries on,
// because ASSERT returns only from the function it stands in.
void expectSeries(const QList<double>& actual, const QList<double>& expected, double tolerance = 1e-9)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "index " << i;
}
} // namespace

TEST(ReframePath, SubjectFromBoxes)
{
    struct Case {
        const char* name;
        QList<Box> faces, bodies;
        bool includeBodies;
        Target expected;
    };
    // A box is left, top, width, height. A face's target is its centre, 0.3 + 0.2 / 2 = 0.4. A
    // body's is its centre across but a quarter of its height down, 0.2 + 0.6 / 4 = 0.35, which
    // lies nearer the head.
    const Case cases[] = {
        {"one face: its centre", {{0.3, 0.3, 0.2, 0.2}}, {}, false, Point {0.4, 0.4}},
        {"the bigger face wins, wherever it is", {{0.45, 0.45, 0.1, 0.1}, {0.0, 0.1, 0.3, 0.3}}, {}, false,
         Point {0.15, 0.25}},
        {"equal areas: the earlier one", {{0.1, 0.1, 0.2, 0.2}, {0.6, 0.6, 0.2, 0.2}}, {}, false, Point {0.2, 0.2}},
        {"a small face beats a large body", {{0.7, 0.1, 0.05, 0.05}}, {{0.1, 0.1, 0.5, 0.8}}, true,
         Point {0.725, 0.125}},
        {"no face, bodies allowed: a quarter below the top", {}, {{0.4, 0.2, 0.2, 0.6}}, true, Point {0.5, 0.35}},
        {"the largest body", {}, {{0.0, 0.0, 0.1, 0.1}, {0.5, 0.4, 0.4, 0.4}}, true, Point {0.7, 0.5}},
        {"no face, bodies not allowed", {}, {{0.4, 0.2, 0.2, 0.6}}, false, std::nullopt},
        {"nothing at all", {}, {}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const Target t = Reframer::subjectFromBoxes(c.faces, c.bodies, c.includeBodies);
        // Must come first and end the test on a mismatch: below, the expected point is read
        // whenever t has a value.
        ASSERT_EQ(t.has_value(), c.expected.has_value()) << c.name;
        if (t) {
            EXPECT_NEAR(t->x, c.expected->x, 1e-12) << c.name;
            EXPECT_NEAR(t->y, c.expected->y, 1e-12) << c.name;
        }
    }
}

TEST(ReframePath, FrameCountAndNobodyInView)
{
    struct Case {
        double duration, rate;
        qsizetype frames;
    };
    // The frames at both ends count: 10 × 30 + 1 = 301. A part frame adds one more, so 0.05 × 30 =
    // 1.5 gives 3, and a zero duration still gives one frame.
    for (const Case& c : {Case {10, 30, 301}, Case {0.05, 30, 3}, Case {0, 30, 1}}) {
        for (const QList<Target>& targets : {QList<Target> {}, QList<Target> {std::nullopt, std::nullopt}}) {
            const QList<Point> centres = Reframer::path(targets, 5, c.duration, c.rate, {}, 0.3, 1);
            ASSERT_EQ(centres.size(), c.frames) << c.duration;
            for (const Point& p : centres)
                EXPECT_EQ(p, (Point {0.5, 0.5}));
            const Reframer::Commands cmd = Reframer::commands(centres, c.rate, 3422, 1920, 1080, 1920);
            EXPECT_EQ(cmd.text, "");
            // The middle of the scaled picture less half the output width: 0.5 × 3422 - 540 =
            // 1171. The height already equals the output's, so y has no room to move.
            EXPECT_EQ(cmd.startX, 1171);
            EXPECT_EQ(cmd.startY, 0);
        }
    }
}

TEST(ReframePath, GapsTakeTheFirstDetectionThenHoldTheLast)
{
    // One sample per frame, no median, no smoothing: the filled series comes straight through.
    const QList<Target> targets {std::nullopt, std::nullopt, Point {0.3, 0.4}, std::nullopt, Point {0.7, 0.4}};
    // Four seconds at one frame a second give five frames, one per target. The box of 0.1 allows
    // centres from 0.05 to 0.95, so the margins don't alter the series either.
    expectSeries(xs(Reframer::path(targets, 1, 4, 1, still, 0.1, 0.1)), {0.3, 0.3, 0.3, 0.3, 0.7});
}

// The second argument of median is the reach to each side: in the first series the start sees {1,
// 5} and gives 5, the next value sees {1, 5, 2} and gives 2. In hold it is half the zone's width:
// with 0.05, a subject at 0.6 pulls the aim from 0.5 to 0.55, and one at 0.45 later pulls it back
// to 0.5.
TEST(ReframePath, SeriesSteps)
{
    // Median: the upper middle for even windows at the ends.
    expectSeries(Reframer::median({1, 5, 2, 8, 3}, 1), {5, 2, 5, 3, 8});
    expectSeries(Reframer::median({1, 5, 2}, 0), {1, 5, 2});
    // Dead zone: the aim moves only to keep the subject at the zone's edge.
    expectSeries(Reframer::hold({0.5, 0.52, 0.48, 0.6, 0.55, 0.45}, 0.05), {0.5, 0.5, 0.5, 0.55, 0.55, 0.5});
    expectSeries(Reframer::hold({0.5, 0.9}, 0), {0.5, 0.9});
    // Gaussian: normalised by the full kernel, ends repeated, nothing below half a frame.
    expectSeries(Reframer::gaussian({0, 0, 1, 0, 0}, 1), {0.0539909665, 0.2419707245, 0.3989422804, 0.2419707245,
                                                          0.0539909665},
                 2e-3);
    expectSeries(Reframer::gaussian({0.2, 0.8, 0.2}, 0.49), {0.2, 0.8, 0.2});
    // With a sigma of 5 the kernel reaches far past these four values. Counting zeros there
    // instead of repeating the ends would pull a constant series down.
    expectSeries(Reframer::gaussian({0.4, 0.4, 0.4, 0.4}, 5), {0.4, 0.4, 0.4, 0.4});
    // Speed limit: each step from the already limited value.
    expectSeries(Reframer::limit({0, 1, 1, 1, 1, 0.9}, 0.25), {0, 0.25, 0.5, 0.75, 1, 0.9});
    expectSeries(Reframer::limit({0.7}, 0.01), {0.7});
}

TEST(ReframePath, AWobbleInsideTheDeadZoneNeverMovesTheCrop)
{
    QList<Target> targets;
    for (int i = 0; i < 50; ++i)
        targets << Point {0.5 + (i % 2 ? 0.02 : -0.02), 0.5};
    // The dead zone is a share of the crop's width: 0.18 × 0.315625 = 0.057 either side of the
    // aim. The subject swings by 0.04 in all, so it stays inside wherever in the swing the aim
    // starts.
    const QList<Point> centres = Reframer::path(targets, 5, 10, 30, {0.18, 0.5, 0.5}, 0.315625, 1);
    EXPECT_EQ(Reframer::commands(centres, 30, 3422, 1920, 1080, 1920).text, "");
}

TEST(ReframePath, SpeedLimitAndMarginsHoldWhateverTheSubjectDoes)
{
    // The fixed seed gives the same targets on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    QList<Target> targets;
    for (int i = 0; i < 200; ++i) {
        // A missing detection at samples 3, 20, 37 and so on makes the filled gaps obey the limits
        // too.
        if (i % 17 == 3)
            targets << std::nullopt;
        else
            targets << Point {random.generateDouble(), random.generateDouble()};
    }
    struct Case {
        Reframer::Motion motion;
        double boxWidth, boxHeight;
    };
    for (const Case& c : {Case {{0.18, 0.5, 0.5}, 0.3, 0.6}, Case {{0.08, 0.25, 0.9}, 0.5625, 1},
                          Case {{0.28, 1.0, 0.3}, 0.8, 0.45}, Case {{0, 0, 0.5}, 0.3, 0.3}}) {
        const QList<Point> centres = Reframer::path(targets, 5, 40, 30, c.motion, c.boxWidth, c.boxHeight);
        ASSERT_EQ(centres.size(), 1201);
        // The limit is in frame widths or heights per second, so 0.5 allows 0.5 / 30 = 0.0167 per
        // frame; 1e-12 leaves room for rounding.
        const double step = c.motion.maxSpeed / 30 + 1e-12;
        for (qsizetype i = 0; i < centres.size(); ++i) {
            const Point& p = centres[i];
            if (c.boxWidth / 2 >= 0.5)
                EXPECT_EQ(p.x, 0.5);
            EXPECT_GE(p.x, c.boxWidth / 2 - 1e-12);
            EXPECT_LE(p.x, 1 - c.boxWidth / 2 + 1e-12);
            // A box as tall as the frame fits in one place only, with its centre in the middle.
            // The second case, with height 1, comes here.
            if (c.boxHeight >= 1)
                EXPECT_EQ(p.y, 0.5);
            EXPECT_GE(p.y, c.boxHeight / 2 - 1e-12);
            EXPECT_LE(p.y, 1 - c.boxHeight / 2 + 1e-12);
            if (i > 0) {
                ASSERT_LE(std::abs(p.x - centres[i - 1].x), step) << i;
                ASSERT_LE(std::abs(p.y - centres[i - 1].y), step) << i;
            }
        }
    }
    // A jump becomes a pan at no more than the limit: from the left margin to the dead zone's
    // edge short of the right margin takes at least (0.85 - 0.054 - 0.15) / (0.5 / 30) = 38 frames.
    QList<Target> jump;
    for (int i = 0; i < 50; ++i)
        jump << Point {i < 25 ? 0.0 : 1.0, 0.5};
    const QList<Point> pan = Reframer::path(jump, 5, 10, 30, {0.18, 0.5, 0.5}, 0.3, 1);
    qsizetype moving = 0;
    for (qsizetype i = 1; i < pan.size(); ++i)
        moving += pan[i].x != pan[i - 1].x;
    EXPECT_GE(moving, 38);
    EXPECT_NEAR(pan.front().x, 0.15, 1e-9);
    // The subject at 1.0 is first brought to the right margin, 0.85, and the aim stops 0.18 × 0.3
    // = 0.054 short of it, at 0.796. Applying the margins after the dead zone instead would end at
    // 0.85.
    EXPECT_NEAR(pan.back().x, 0.85 - 0.18 * 0.3, 1e-6);
}

TEST(ReframePath, CommandFileTextByteForByteUnderAGermanLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because the next setlocale call may overwrite the string the pointer refers to.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    // Pixel positions straight from centres: x = centre × 3422 − 540, y = centre × 2000 − 960.
    const auto at = [](int x, int y) { return Point {(x + 540) / 3422.0, (y + 960) / 2000.0}; };
    QList<Point> centres {at(1171, 0)};
    for (int i = 1; i < 75; ++i)
        centres << at(1174, 0);
    centres << at(1169, 12) << at(1169, 13) << at(1169, 13);
    const Reframer::Commands cmd = Reframer::commands(centres, 30, 3422, 2000, 1080, 1920);
    EXPECT_EQ(cmd.startX, 1171);
    EXPECT_EQ(cmd.startY, 0);
    // A command is timed half a frame before the frame it is for, so it is in force when that
    // frame arrives: frame 1 at 0.5 / 30 = 0.0167, frame 75 at 74.5 / 30 = 2.4833. Only the axes
    // that changed are written, and the repeated last position writes nothing.
    EXPECT_EQ(cmd.text.toUtf8(), QByteArray("0.0167 crop@rf x 1174;\n"
                                            "2.4833 crop@rf x 1169, crop@rf y 12;\n"
                                            "2.5167 crop@rf y 13;"));

    const Reframer::Commands small = Reframer::commands({at(1171, 0), at(1171, 0), at(1172, 0), at(1172, 0)}, 30, 3422,
                                                        2000, 1080, 1920);
    // One pixel is enough for a command. Frame 2 is the first to differ, at 1.5 / 30 = 0.05.
    EXPECT_EQ(small.text, "0.0500 crop@rf x 1172;");
    // Positions are clamped into the scaled picture; a scaled side equal to the output is 0.
    const Reframer::Commands edges = Reframer::commands({{0.0, 0.0}, {1.0, 1.0}}, 30, 3422, 1920, 1080, 1920);
    EXPECT_EQ(edges.startX, 0);
    EXPECT_EQ(edges.startY, 0);
    // Unclamped, x would be 3422 - 540 = 2882, but the last position with a full window is 3422 -
    // 1080 = 2342. No y command appears, because y is 0 in both frames.
    EXPECT_EQ(edges.text, "0.0167 crop@rf x 2342;");
    // A single centre is covered by the start position, so there is nothing to send.
    EXPECT_TRUE(Reframer::commands({{0.4, 0.4}}, 30, 3422, 1920, 1080, 1920).text.isEmpty());

    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
}
