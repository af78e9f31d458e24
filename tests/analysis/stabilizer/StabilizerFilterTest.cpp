/*
 * Checks how measured camera motion becomes an ffmpeg filter graph and the commands that steer it.
 * Hand-made motions (still, shaky or a single jolt) go into Stabilizer::corrections for the
 * numbers per frame, into build for the graph and commands as text, or into filter, which writes
 * the commands to a file and returns a graph that reads it. Shifts are fractions of the frame's
 * width and height, turns are radians. frameMotion, which turns a registration matrix into one
 * frame's motion, is checked on its own.
 */
#include "TestSupport.h"

#include "Engine/analysis/Stabilizer.h"
#include "Engine/core/ToolError.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <clocale>
#include <cmath>
#include <limits>

namespace {

// n frames at 30 fps, still, of this size.
Stabilizer::Motion stillMotion(int n, double width = 1920, double height = 1080)
{
    Stabilizer::Motion m;
    for (int i = 0; i < n; ++i) {
        m.times << i / 30.0;
        m.dx << 0;
        m.dy << 0;
        m.da << 0;
    }
    m.size = QSizeF(width, height);
    return m;
}

// A hand's shake: alternating jolts on every axis.
Stabilizer::Motion shaky(int n)
{
    Stabilizer::Motion m = stillMotion(n);
    // Frame 0 keeps no motion, since there is no frame before it to move from.
    for (int i = 1; i < n; ++i) {
        // The factor 1 + i % 3 varies the size as well as the sign: 0.02, -0.03, 0.01, -0.02 and
        // so on, as fractions of the width.
        m.dx[i] = (i % 2 ? 0.01 : -0.01) * (1 + i % 3);
        m.dy[i] = (i % 2 ? -0.008 : 0.008);
        m.da[i] = (i % 2 ? 0.004 : -0.004);
    }
    return m;
}

struct GraphCase {
    const char* name;
    QSizeF size;
    double margin;
    bool zoom;
    const char* graph;
};

class FilterGraph : public ::testing::TestWithParam<GraphCase> { };

TEST_P(FilterGraph, SteadyFootageGivesTheCentredWindow)
{
    const GraphCase& c = GetParam();
    Stabilizer::Motion motion = stillMotion(40, c.size.width(), c.size.height());
    // The settings are the smoothing in seconds and the margin as a fraction of each side.
    const Stabilizer::Graph built = Stabilizer::build(motion, {0.8, c.margin}, c.zoom);
    EXPECT_EQ(built.graph, QString::fromUtf8(c.graph));
    // With no commands the graph has no sendcmd part either; the window stays where the crop
    // filter's own numbers put it.
    EXPECT_EQ(built.commands, QString());
    const Stabilizer::Corrections k = Stabilizer::corrections(motion, {0.8, c.margin});
    for (qsizetype i = 0; i < 40; ++i) {
        EXPECT_EQ(k.x[i], 0.0);
        EXPECT_EQ(k.y[i], 0.0);
        EXPECT_EQ(k.a[i], 0.0);
    }
}

// Each side grows by the margin at both ends and goes to the nearest even number: 1920 × 1.16 =
// 2227.2 gives 2228, 1080 × 1.16 = 1252.8 gives 1252. The window starts at half the difference,
// (2228 - 1920) / 2 = 154. Odd input sides are first cut to even ones, 1279 × 719 to 1278 × 718.
// Without zoom, pad adds a black border; with zoom, scale enlarges the picture instead. The angle
// is the negated correction, so zero prints as -0.00000.
const GraphCase graphCases[] = {
    {"borders",
     {1920, 1080},
     0.08,
     false,
     "scale=1920:1080,rotate@st=angle=-0.00000:ow=iw:oh=ih:bilinear=1,pad=2228:1252:154:86:black,"
     "crop@st=1920:1080:154:86:exact=1,setsar=1"},
    {"zoom",
     {1920, 1080},
     0.08,
     true,
     "scale=1920:1080,rotate@st=angle=-0.00000:ow=iw:oh=ih:bilinear=1,scale=2228:1252,"
     "crop@st=1920:1080:154:86:exact=1,setsar=1"},
    {"strong",
     {1920, 1080},
     0.11,
     true,
     "scale=1920:1080,rotate@st=angle=-0.00000:ow=iw:oh=ih:bilinear=1,scale=2342:1318,"
     "crop@st=1920:1080:211:119:exact=1,setsar=1"},
    {"noMargin",
     {1920, 1080},
     0.0,
     false,
     "scale=1920:1080,rotate@st=angle=-0.00000:ow=iw:oh=ih:bilinear=1,pad=1920:1080:0:0:black,"
     "crop@st=1920:1080:0:0:exact=1,setsar=1"},
    {"oddSize",
     {1279, 719},
     0.05,
     true,
     "scale=1278:718,rotate@st=angle=-0.00000:ow=iw:oh=ih:bilinear=1,scale=1406:790,"
     "crop@st=1278:718:64:36:exact=1,setsar=1"},
    {"portrait",
     {1080, 1920},
     0.08,
     false,
     "scale=1080:1920,rotate@st=angle=-0.00000:ow=iw:oh=ih:bilinear=1,pad=1252:2228:86:154:black,"
     "crop@st=1080:1920:86:154:exact=1,setsar=1"},
};

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores and needs each one to be unique.
INSTANTIATE_TEST_SUITE_P(Graphs, FilterGraph, ::testing::ValuesIn(graphCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One jolt at frame 3, lightly smoothed (sigma of half a frame: one neighbour each side),
// so the corrections can be checked by hand: frames 2 and 3 lean 0.1065 of the jolt
// either way, everything else is 0.
Stabilizer::Motion jolt()
{
    Stabilizer::Motion m = stillMotion(8);
    m.dx[3] = 0.05;
    m.dy[3] = -0.03;
    m.da[3] = 0.02;
    return m;
}
// At 30 fps, 1/60 s is a sigma of exactly half a frame, the smallest that still smooths.
const Stabilizer::Settings halfFrame {1.0 / 60, 0.08};
// Frame 2 is commanded at 1.5 / 30 = 0.05 s. Its x correction, 0.05 × 0.1065 × 2228 = 11.9 px,
// moves the window from 154 to 142, and its y correction, -0.03 × 0.1065 × 1252 = -4.0 px, from 86
// to 90. Frame 3 mirrors this, and frame 4 returns to the centre; later frames repeat it and need
// no command.
const char* joltCommands = "0.0500 rotate@st angle -0.00213, crop@st x 142, crop@st y 90;\n"
                           "0.0833 rotate@st angle 0.00213, crop@st x 166, crop@st y 82;\n"
                           "0.1167 rotate@st angle -0.00000, crop@st x 154, crop@st y 86;";

TEST(StabilizerCommands, ByteForByteUnderAGermanLocale)
{
    // Held as a std::string because the next setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_FAIL() << "de_DE.UTF-8 is not installed (scripts/bootstrap.sh test makes it)";
    // A default-constructed QLocale is the current default, so this keeps it for restoring.
    const QLocale previousDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const QString file = TestSupport::freshDir("commands") + "/commands.txt";
    // Both the C library's locale and Qt's default are German during this call. A decimal comma
    // would spoil the numbers, and in a command file a comma also separates commands.
    const QString graph = Stabilizer::filter(jolt(), halfFrame, false, file);
    QLocale::setDefault(previousDefault);
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(TestSupport::readFile(file), QByteArray(joltCommands));
    // The file's path stands between the two parts checked here and changes with the test folder,
    // so the whole text isn't compared.
    EXPECT_TRUE(graph.startsWith("sendcmd=f=")) << graph.toStdString();
    EXPECT_TRUE(graph.endsWith(",scale=1920:1080,rotate@st=angle=-0.00000:ow=iw:oh=ih:bilinear=1,"
                               "pad=2228:1252:154:86:black,crop@st=1920:1080:154:86:exact=1,setsar=1"))
        << graph.toStdString();
}

TEST(StabilizerCommands, CorrectionsLeanAgainstTheJolt)
{
    const Stabilizer::Corrections c = Stabilizer::corrections(jolt(), halfFrame);
    // A neighbour one frame away weighs exp(-1 / (2 × 0.5²)) = exp(-2) = 0.1353 against 1 for the
    // frame itself, so its share is 0.1353 / 1.2707 = 0.1065. The smoothed path starts moving by
    // that share at frame 2 and falls short by it at frame 3, hence the opposite signs.
    const double share = std::exp(-2.0) / (1 + 2 * std::exp(-2.0));
    EXPECT_NEAR(c.x[2], 0.05 * share, 1e-12);
    EXPECT_NEAR(c.x[3], -0.05 * share, 1e-12);
    EXPECT_NEAR(c.y[2], -0.03 * share, 1e-12);
    EXPECT_NEAR(c.a[3], -0.02 * share, 1e-12);
    // Away from the jolt, a frame and its neighbours lie at the same point of the path, so
    // smoothing changes nothing beyond rounding.
    for (int i : {0, 1, 4, 5, 6, 7}) {
        EXPECT_NEAR(c.x[i], 0, 1e-15) << i;
        EXPECT_NEAR(c.a[i], 0, 1e-15) << i;
    }
}

TEST(StabilizerCommands, SmoothingBelowHalfAFrameCorrectsNothing)
{
    // 0.4 s at one frame a second: sigma 0.4 frames.
    Stabilizer::Motion m = shaky(20);
    for (int i = 0; i < 20; ++i)
        m.times[i] = i;
    const Stabilizer::Corrections c = Stabilizer::corrections(m, {0.4, 0.05});
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(c.x[i], 0.0);
        EXPECT_EQ(c.a[i], 0.0);
    }
    EXPECT_EQ(Stabilizer::build(m, {0.4, 0.05}, true).commands, QString());
}

// Strong shake against a small margin: the window stops at the shift limit, inside the
// enlarged frame, and
// times that never increase count as 30 fps, with the first command at 0.
TEST(StabilizerCommands, OffsetsStayInsideTheEnlargedFrame)
{
    // Multiplied by 20, the sideways jolts reach 0.6 of the width, far beyond what a margin of
    // 0.05 can absorb.
    Stabilizer::Motion m = shaky(90);
    for (int i = 1; i < 90; ++i)
        m.dx[i] *= 20;
    for (double& t : m.times)
        t = 0;
    const Stabilizer::Graph built = Stabilizer::build(m, {1.2, 0.05}, false);
    ASSERT_FALSE(built.commands.isEmpty());
    const QStringList lines = built.commands.split('\n');
    EXPECT_TRUE(lines.first().startsWith("0.0000 ")) << lines.first().toStdString();
    // The optional minus sign lets a negative offset match and fail the range check instead of
    // being passed over.
    static const QRegularExpression crop("crop@st ([xy]) (-?\\d+)");
    // Both start outside the valid range, so the first x offset replaces them. The limits expected
    // at the end come from 0.65 × 0.05 × 1920 = 62.4, rounded to 62, around the centre at 192 / 2
    // = 96: 34 and 158.
    int leftmost = 1 << 30, rightmost = -1;
    for (const QString& line : lines) {
        EXPECT_TRUE(line.endsWith(';')) << line.toStdString();
        for (auto it = crop.globalMatch(line); it.hasNext();) {
            const auto match = it.next();
            const int value = match.captured(2).toInt();
            // The room on each axis: a margin of 0.05 at both ends enlarges 1920 × 1080 to 2112 ×
            // 1188, which leaves 192 and 108 pixels.
            const int extra = match.captured(1) == "x" ? 2112 - 1920 : 1188 - 1080;
            EXPECT_GE(value, 0) << line.toStdString();
            EXPECT_LE(value, extra) << line.toStdString();
            if (match.captured(1) == "x") {
                leftmost = std::min(leftmost, value);
                rightmost = std::max(rightmost, value);
            }
        }
    }
    // The shift limit (0.65 of the margin) holds the window 62 px either side of the centre.
    EXPECT_EQ(leftmost, 96 - 62);
    EXPECT_EQ(rightmost, 96 + 62);
}

TEST(StabilizerCommands, NonFiniteMotionCountsAsNone)
{
    // Each axis gets its bad value in a different frame, so each has to be caught by itself. One
    // NaN left in the running path would spread to the frames after it.
    Stabilizer::Motion m = stillMotion(30);
    m.dx[5] = std::numeric_limits<double>::quiet_NaN();
    m.dy[6] = std::numeric_limits<double>::infinity();
    m.da[7] = -std::numeric_limits<double>::infinity();
    const Stabilizer::Graph built = Stabilizer::build(m, {}, true);
    EXPECT_EQ(built.commands, QString());
    // The default settings give the same centred window as a margin of 0.08.
    EXPECT_TRUE(built.graph.endsWith("crop@st=1920:1080:154:86:exact=1,setsar=1")) << built.graph.toStdString();

    const double degenerate[9] = {std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1};
    const Stabilizer::FrameMotion fm = Stabilizer::frameMotion(degenerate, 480, 270);
    EXPECT_EQ(fm.dx, 0.0);
    EXPECT_EQ(fm.dy, 0.0);
    EXPECT_EQ(fm.da, 0.0);
}

// The outlier rule and the projected centre's weight drop the whole frame's motion.
TEST(StabilizerCommands, ImplausibleRegistrationsGiveNoMotion)
{
    struct Row {
        double m[9];
        bool kept;
    };
    // Matrices are written row by row, with the shift in pixels in the third column. The reported
    // motion has the opposite sign: -12 becomes 12 / 480 = 0.025 of the width. A quarter of 480 ×
    // 270 is 120 and 67.5 px, so 130 and 70 lie just beyond the limits.
    const Row rows[] = {
        {{1, 0, -12, 0, 1, 6, 0, 0, 1}, true}, // 12 px right, 6 up
        {{1, 0, -130, 0, 1, 0, 0, 0, 1}, false}, // more than a quarter of the width
        {{1, 0, 0, 0, 1, 70, 0, 0, 1}, false}, // more than a quarter of the height
        {{std::cos(0.3), -std::sin(0.3), 0, std::sin(0.3), std::cos(0.3), 0, 0, 0, 1}, false}, // > 0.2 rad
        {{1, 0, 0, 0, 1, 0, 0, 0, 0.05}, false}, // centre at infinity
    };
    for (const Row& row : rows) {
        const Stabilizer::FrameMotion fm = Stabilizer::frameMotion(row.m, 480, 270);
        if (row.kept) {
            EXPECT_NEAR(fm.dx, 12.0 / 480, 1e-12);
            EXPECT_NEAR(fm.dy, -6.0 / 270, 1e-12);
            EXPECT_EQ(fm.da, 0.0);
        } else {
            EXPECT_EQ(fm.dx, 0.0);
            EXPECT_EQ(fm.dy, 0.0);
            EXPECT_EQ(fm.da, 0.0);
        }
    }
}

// The command file's path enters the graph escaped: a temporary folder with ':', ',', '\''
// and '\\' in its name still gives a graph ffmpeg runs.
TEST(StabilizerCommands, OddTemporaryFolderStillRuns)
{
    // In a filter graph a colon separates options, a comma separates filters, and quotes and
    // backslashes escape, so each of them would cut or change an unescaped path.
    const QString dir = TestSupport::freshDir("odd") + "/tmp: a,b 'c' \\d";
    ASSERT_TRUE(QDir().mkpath(dir));
    Stabilizer::Motion m = shaky(30);
    m.size = QSizeF(320, 240);
    const QString graph = Stabilizer::filter(m, {}, true, dir + "/commands.txt");
    ASSERT_TRUE(graph.startsWith("sendcmd=")) << graph.toStdString();
    // The null output makes ffmpeg decode and filter the clip without writing a file. Exit code 0
    // shows that it parsed the graph and could open the command file through the escaped path.
    const auto run
        = TestSupport::runFFmpeg({"-v", "error", "-i", TestSupport::sampleClip(), "-vf", graph, "-f", "null", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
}

TEST(StabilizerCommands, UnwritableCommandFileFailsBeforeAnyGraph)
{
    // The folder "missing" is never created, so the file can't be opened for writing.
    const QString file = TestSupport::freshDir("gone") + "/missing/commands.txt";
    const QString text = TestSupport::toolErrorOf([&] { Stabilizer::filter(shaky(10), {}, true, file); });
    // Only the beginning and the final full stop are compared, which leaves the wording in between
    // free.
    EXPECT_TRUE(text.startsWith("Couldn't write the stabilizing commands to commands.txt")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(".")) << text.toStdString();
}

} // namespace
