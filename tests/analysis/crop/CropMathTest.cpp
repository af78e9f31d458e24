/*
 * Checks the crop arithmetic from a chosen shape to the ffmpeg text that carries it out. Shapes
 * and fit methods are looked up from their stored texts, a ratio becomes a centred rectangle in
 * fractions of the frame, that becomes an even pixel box, and a plan joins the box with an output
 * size before it is turned into a filter graph. Most tests walk a local table of cases, with a
 * trace naming the case that failed. The expected values are written out by hand, so a change in
 * rounding order shows up as a difference of two pixels.
 */
#include "Engine/analysis/AspectPreset.h"
#include "Engine/analysis/CropMath.h"
#include "Engine/ffmpeg/ProbeResult.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

// googletest finds this by argument-dependent lookup when a CropBox comparison fails, so it has to
// stand in CropBox's own namespace; inside the anonymous namespace below it would not be found.
static void PrintTo(const CropBox& b, std::ostream* os)
{
    *os << b.width << "x" << b.height << "@(" << b.x << "," << b.y << ")";
}

namespace {

// Ratios are width over height, so values below 1 are upright shapes.
constexpr double wide = 16.0 / 9.0;
constexpr double vertical = 9.0 / 16.0;
constexpr double cinema = 21.0 / 9.0;

} // namespace

// Pins the order of the shapes and the texts that stand for them. The raw texts are read back from
// storage, so changing one would turn an already stored choice into the default.
TEST(AspectPresetTest, ShapesInTileOrderWithRatiosAndCaptions)
{
    struct Case {
        AspectPreset preset;
        const char* raw;
        std::optional<double> ratio;
        const char* caption;
    };
    const Case cases[] = {
        {AspectPreset::free, "Free", std::nullopt, "Any shape"},
        {AspectPreset::wide, "16:9", 1.7777777777777777, "YouTube, TV"},
        {AspectPreset::vertical, "9:16", 0.5625, "Reels, TikTok"},
        {AspectPreset::square, "1:1", 1.0, "Square posts"},
        {AspectPreset::portrait, "4:5", 0.8, "Instagram feed"},
        {AspectPreset::classic, "4:3", 1.3333333333333333, "Older TV, iPad"},
        {AspectPreset::cinema, "21:9", 2.3333333333333335, "Widescreen"},
    };
    // Has to stop the test on a mismatch, because the loop below indexes the preset list by the
    // table's length.
    ASSERT_EQ(allAspectPresets().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allAspectPresets()[int(i)], c.preset);
        EXPECT_EQ(rawValue(c.preset), c.raw);
        EXPECT_EQ(ratio(c.preset), c.ratio); // exact quotients
        EXPECT_EQ(caption(c.preset), c.caption);
        // Square is the fallback here, so a failed lookup shows up for each shape except square
        // itself.
        EXPECT_EQ(aspectPresetFromRawValue(c.raw, AspectPreset::square), c.preset);
    }
    // Stored texts that name no shape read as the default.
    for (const char* text : {"", "9:16 ", "free", "9x16"})
        EXPECT_EQ(aspectPresetFromRawValue(text, AspectPreset::vertical), AspectPreset::vertical) << text;
}

// The label doubles as the stored text, so rewording a label also changes what can be read back.
TEST(FitMethodTest, RawValuesAreTheLabels)
{
    const QStringList raws {"Crop", "Fit with bars", "Blurred fill"};
    ASSERT_EQ(allFitMethods().size(), raws.size());
    for (int i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(rawValue(allFitMethods()[i]), raws[i]);
        EXPECT_EQ(fitMethodFromRawValue(raws[i], FitMethod::bars), allFitMethods()[i]);
    }
    EXPECT_EQ(fitMethodFromRawValue("crop", FitMethod::crop), FitMethod::crop);
    // The start of a label is not enough: "Blur" is not taken for "Blurred fill", and the fallback
    // comes back.
    EXPECT_EQ(fitMethodFromRawValue("Blur", FitMethod::crop), FitMethod::crop);
}

// Even numbers matter because video with halved chroma needs even sides. evenDown drops the
// fraction and then any odd unit, so 607.5 gives 606 and 1.9 gives 0. nearestEven sends an odd
// number, which lies midway between two even ones, upwards: 721 gives 722 and 719 gives 720.
TEST(CropMathTest, Roundings)
{
    EXPECT_EQ(CropMath::evenDown(1081.7), 1080);
    EXPECT_EQ(CropMath::evenDown(607.5), 606);
    EXPECT_EQ(CropMath::evenDown(1.9), 0);
    EXPECT_EQ(CropMath::nearestEven(1350), 1350);
    EXPECT_EQ(CropMath::nearestEven(721), 722);
    EXPECT_EQ(CropMath::nearestEven(719), 720);
}

// The result is in fractions of the frame. For 9:16 in 1920x1080 the full height allows 1080 *
// 0.5625 = 607.5 pixels of width, which is 607.5 / 1920 = 0.31640625, and half of the remainder,
// 0.341796875, is the left margin.
TEST(CropMathTest, CenteredIsTheLargestRectangleOfTheRatio)
{
    struct Case {
        double ratio, width, height;
        QRectF expected;
    };
    const Case cases[] = {
        {vertical, 1920, 1080, {0.341796875, 0, 0.31640625, 1}},
        {1, 1080, 1080, {0, 0, 1, 1}}, // equal ratios take the full-width branch
        {wide, 1080, 1920, {0, (1 - 0.31640625) * 0.5, 1, 0.31640625}},
        {1, 0, 1080, {0, 0, 1, 1}}, // no area: the whole frame
        {1, 1920, -1, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " in " << c.width << "x" << c.height);
        const QRectF r = CropMath::centered(c.ratio, c.width, c.height);
        EXPECT_DOUBLE_EQ(r.x(), c.expected.x());
        EXPECT_DOUBLE_EQ(r.y(), c.expected.y());
        EXPECT_DOUBLE_EQ(r.width(), c.expected.width());
        EXPECT_DOUBLE_EQ(r.height(), c.expected.height());
    }
}

TEST(CropMathTest, PixelsAreEvenAndInsideTheFrame)
{
    struct Case {
        const char* what;
        QRectF rect;
        int width, height;
        CropBox expected;
    };
    // Sizes are rounded down to even with a floor of 2, and offsets are then limited to the room
    // left. In the first row 607.5 becomes 606 and 656.25 becomes 656. In the second, x = 1728 is
    // pulled back to 1920 - 960 = 960. With a negative size the rectangle is turned round first:
    // 0.75 - 0.5 = 0.25, so x is 480.
    const Case cases[] = {
        {"centred 9:16", {0.341796875, 0, 0.31640625, 1}, 1920, 1080, {606, 1080, 656, 0}},
        {"past the corner is pushed back", {0.9, 0.9, 0.5, 0.5}, 1920, 1080, {960, 540, 960, 540}},
        {"tiny grows to 2x2", {0, 0, 0.001, 0.001}, 1920, 1080, {2, 2, 0, 0}},
        {"whole odd frame", {0, 0, 1, 1}, 1921, 1081, {1920, 1080, 0, 0}},
        // Clamp, then round: x = even-down(min(1921 - 1920, 960)) = 0, never 2.
        {"odd frame, box pushed left", {0.5, 0.5, 1, 1}, 1921, 1081, {1920, 1080, 0, 0}},
        {"odd offsets drop to even", {0.1, 0.1, 0.5, 0.5}, 333, 211, {166, 104, 32, 20}},
        {"negative size counts by magnitude", {0.75, 0.75, -0.5, -0.5}, 1920, 1080, {960, 540, 480, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CropBox box = CropMath::pixels(c.rect, c.width, c.height);
        EXPECT_EQ(box, c.expected);
        // Holds for each row whatever its expected box says: ffmpeg's crop filter rejects a box
        // larger than its input.
        EXPECT_LE(box.x + box.width, c.width);
        EXPECT_LE(box.y + box.height, c.height);
    }
}

TEST(CropMathTest, ScaledSizesAreEven)
{
    struct Case {
        double ratio;
        int shortSide;
        QSize expected;
    };
    // The long side is worked out from the short side as given, not from its rounded value: 721 /
    // 0.5625 = 1281.8 gives 1282, while starting from 720 would give 1280. A short side of 1
    // rounds down to 0 and is raised to 2.
    const Case cases[] = {
        {0.8, 1080, {1080, 1350}}, {wide, 720, {1280, 720}},       {cinema, 1080, {2520, 1080}},
        {1, 721, {722, 720}}, // long side to the nearest even, short side down to even
        {vertical, 1, {2, 2}},     {vertical, 1080, {1080, 1920}}, {vertical, 721, {720, 1282}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " short " << c.shortSide);
        EXPECT_EQ(CropMath::scaled(c.ratio, c.shortSide), c.expected);
    }
}

// A crop plan carries a box and scales it only when a short side is asked for; bars and blur keep
// the whole picture, leave the box empty and need a ratio.
TEST(CropMathTest, Plans)
{
    struct Case {
        const char* what;
        int width, height;
        FitMethod method;
        // Empty means a free shape, where the rectangle alone decides the ratio.
        std::optional<double> ratio;
        std::optional<QRectF> rect;
        // Zero means no requested size: a crop then comes out at the size of its box, while bars
        // and blur use the shorter side of the source.
        int shortSide;
        std::optional<CropPlan> expected;
    };
    // Two rows worked through: 21:9 in 1280x720 gives a height of 1280 / 2.333 = 548.6, so 548,
    // and an offset of 85.7, so 84. The free crop has a box of 3456x1944, whose ratio of 16:9
    // turns a short side of 1080 into 1920x1080.
    const Case cases[] = {
        {"9:16 crop at source size",
         1920,
         1080,
         FitMethod::crop,
         vertical,
         {},
         0,
         CropPlan {{606, 1080, 656, 0}, false, 606, 1080}},
        {"9:16 crop to 1080p",
         1920,
         1080,
         FitMethod::crop,
         vertical,
         {},
         1080,
         CropPlan {{606, 1080, 656, 0}, false, 1080, 1920}},
        {"bars take the short side from the source",
         1920,
         1080,
         FitMethod::bars,
         vertical,
         {},
         0,
         CropPlan {{}, true, 1080, 1920}},
        {"blur to 720p ignores a hand rectangle", 1920, 1080, FitMethod::blur, 0.8, QRectF(0.1, 0.1, 0.2, 0.2), 720,
         CropPlan {{}, true, 720, 900}},
        {"free crop follows the box's ratio", 3840, 2160, FitMethod::crop, std::nullopt, QRectF(0.05, 0.05, 0.9, 0.9), 1080,
         CropPlan {{3456, 1944, 192, 108}, false, 1920, 1080}},
        {"free crop without a rectangle keeps the whole frame",
         1921,
         1081,
         FitMethod::crop,
         std::nullopt,
         {},
         0,
         CropPlan {{1920, 1080, 0, 0}, false, 1920, 1080}},
        {"21:9 letterbox crop", 1280, 720, FitMethod::crop, cinema, {}, 0, CropPlan {{1280, 548, 0, 84}, false, 1280, 548}},
        // A portrait phone clip (stored 1920x1080, rotated 90) is planned on 1080x1920.
        {"rotated source to 16:9",
         1080,
         1920,
         FitMethod::crop,
         wide,
         {},
         0,
         CropPlan {{1080, 606, 0, 656}, false, 1080, 606}},
        {"rotated source, bars to 16:9", 1080, 1920, FitMethod::bars, wide, {}, 0, CropPlan {{}, true, 1920, 1080}},
        {"odd source, square fit", 641, 359, FitMethod::bars, 1.0, {}, 0, CropPlan {{}, true, 360, 358}},
        {"odd source, 4:5 crop", 641, 359, FitMethod::crop, 0.8, {}, 0, CropPlan {{286, 358, 176, 0}, false, 286, 358}},
        {"fit needs a ratio", 1920, 1080, FitMethod::bars, std::nullopt, {}, 0, std::nullopt},
        {"blur needs a ratio", 1920, 1080, FitMethod::blur, std::nullopt, {}, 720, std::nullopt},
        {"no width", 0, 1080, FitMethod::crop, vertical, {}, 0, std::nullopt},
        {"one pixel high", 1920, 1, FitMethod::bars, vertical, {}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = CropMath::plan(c.width, c.height, c.method, c.ratio, c.rect, c.shortSide);
        // Once both sides agree on having a value, an empty plan means an empty expectation too,
        // so the dereferences after the check below are valid for both.
        ASSERT_EQ(p.has_value(), c.expected.has_value());
        if (!p)
            continue;
        EXPECT_EQ(p->box, c.expected->box);
        EXPECT_EQ(p->keepsWholePicture, c.expected->keepsWholePicture);
        EXPECT_EQ(p->outputSize(), c.expected->outputSize());
        EXPECT_EQ(p->outputWidth % 2, 0);
        EXPECT_EQ(p->outputHeight % 2, 0);
    }
}

// The plan knows nothing of rotation, so it must be given the size as shown. A quarter turn either
// way swaps 1920x1080 to 1080x1920; a half turn leaves it.
TEST(CropMathTest, DisplayedSizeOfRotatedClipsFeedsThePlan)
{
    for (const int rotation : {90, -90, 270, 180, 0}) {
        ProbeResult probe;
        probe.width = 1920;
        probe.height = 1080;
        probe.rotation = rotation;
        const QSize shown = *probe.displayedSize();
        const auto p = CropMath::plan(shown.width(), shown.height(), FitMethod::crop, vertical, {}, 0);
        ASSERT_TRUE(p);
        // The remainder keeps the sign in C++, so -90 gives -90; comparing with zero covers both
        // directions.
        const bool upright = rotation % 180 != 0;
        SCOPED_TRACE(rotation);
        // Upright the whole 1080x1920 picture already is 9:16.
        EXPECT_EQ(p->box, (upright ? CropBox {1080, 1920, 0, 0} : CropBox {606, 1080, 656, 0}));
    }
}

// The graph is compared as exact text, so the order of filters counts.
TEST(CropMathTest, Filters)
{
    struct Case {
        CropPlan plan;
        FitMethod method;
        const char* color;
        const char* option;
        const char* graph;
    };
    // Scaling is left out when the box already has the output size, as in the second row. Bars
    // shrink the picture to fit and pad around it. Blur splits the stream: one copy is enlarged to
    // cover the frame, cropped and blurred, the other is fitted and laid over its centre. That
    // graph names its input and its output [v], hence -filter_complex, and it makes no use of the
    // colour.
    const Case cases[] = {
        {{{606, 1080, 656, 0}, false, 1080, 1920},
         FitMethod::crop,
         "black",
         "-vf",
         "crop=606:1080:656:0,scale=1080:1920,setsar=1"},
        {{{606, 1080, 656, 0}, false, 606, 1080}, FitMethod::crop, "black", "-vf", "crop=606:1080:656:0,setsar=1"},
        {{{}, true, 1080, 1920},
         FitMethod::bars,
         "white",
         "-vf",
         "scale=1080:1920:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=1080:1920:(ow-iw)/2:(oh-ih)/"
         "2:color=white,setsar=1"},
        {{{}, true, 1080, 1920},
         FitMethod::blur,
         "black",
         "-filter_complex",
         "[0:v:0]split[a][b];[a]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,gblur=sigma=40[bg];"
         "[b]scale=1080:1920:force_original_aspect_ratio=decrease:force_divisible_by=2[fg];"
         "[bg][fg]overlay=(W-w)/2:(H-h)/2,setsar=1[v]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.graph);
        const CropMath::Filter f = CropMath::filter(c.plan, c.method, c.color);
        EXPECT_EQ(f.option, c.option);
        EXPECT_EQ(f.graph, c.graph);
    }
}
