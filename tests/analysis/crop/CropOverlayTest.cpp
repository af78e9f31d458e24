/*
 * Checks the crop box a user drags over a video picture, first through the static geometry
 * functions and then through a live widget. The box is kept in fractions of the picture, while
 * pointer positions are in widget points, so the picture's frame inside the widget is what
 * converts one to the other. The widget test is one continuous session: each step starts from the
 * box the previous step left, so its steps cannot be reordered freely.
 */
#include "TestSupport.h"
#include "Views/screens/video/CropOverlay.h"

#include <QPaintEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Corner = CropOverlay::Corner;
const QRectF unitFrame(0, 0, 1, 1); // pointer positions read directly in picture units

// Compares with a small tolerance, since dividing by the frame and adding back leaves rounding
// errors in the last digits.
void expectRect(const QRectF& got, const QRectF& want)
{
    EXPECT_NEAR(got.x(), want.x(), 1e-9);
    EXPECT_NEAR(got.y(), want.y(), 1e-9);
    EXPECT_NEAR(got.width(), want.width(), 1e-9);
    EXPECT_NEAR(got.height(), want.height(), 1e-9);
}

// Counts the overlay's paints and the area they cover.
class PaintCounter : public QObject {
public:
    int paints = 0;
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The cast is valid only after this check, as other event types reach the filter too.
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        // Returning false passes the event on, so the overlay still paints and reacts as usual.
        return false;
    }
};

} // namespace

TEST(CropOverlayTest, PictureFrameFitsByAspect)
{
    expectRect(CropOverlay::pictureFrame({680, 340}, {1920, 1080}), {37.77777777777777, 0, 604.4444444444445, 340});
    expectRect(CropOverlay::pictureFrame({680, 340}, {1080, 1920}), {244.375, 0, 191.25, 340});
    // Without a video size the frame is the whole area.
    expectRect(CropOverlay::pictureFrame({680, 340}, {0, 1080}), {0, 0, 680, 340});
    expectRect(CropOverlay::pictureFrame({0, 0}, {1920, 1080}), {0, 0, 0, 0});
}

TEST(CropOverlayTest, MovingStopsAtTheEdgesWithTheSizeKept)
{
    // The frame's origin is deliberately not zero: a translation is a distance, so only the
    // frame's size may affect the result.
    const QRectF frame(10, 20, 400, 200);
    const QRectF start(0.2, 0.3, 0.5, 0.4);
    struct Case {
        QPointF translation;
        QRectF expected;
    };
    // 40 of 400 points and 20 of 200 are both 0.1 of the picture. In the third row x stops at 1 -
    // 0.5 = 0.5 and y at 1 - 0.4 = 0.6.
    const Case cases[] = {
        {{40, 20}, {0.3, 0.4, 0.5, 0.4}},
        {{-1000, 0}, {0, 0.3, 0.5, 0.4}},
        {{1000, 1000}, {0.5, 0.6, 0.5, 0.4}},
        {{0, -1000}, {0.2, 0, 0.5, 0.4}},
    };
    for (const Case& c : cases)
        expectRect(CropOverlay::moved(start, c.translation, frame), c.expected);
}

TEST(CropOverlayTest, ResizingAroundTheOppositeCorner)
{
    // The ratio lock is reckoned in these video pixels, not in the shape of the frame, which is
    // square here.
    const QSizeF hd(1920, 1080);
    struct Case {
        const char* what;
        QRectF start;
        Corner corner;
        QPointF pointer;
        std::optional<double> ratio;
        QRectF expected;
    };
    // The corner opposite the dragged one stays put. In the first row it is (0.7, 0.7); the
    // pointer has crossed it, so the box keeps the minimum of 0.08 and starts at 0.62. With a
    // lock, k = 1920 / (1080 * ratio) is the normalized height that goes with a width of 1.
    const Case cases[] = {
        {"across the anchor gives the minimum",
         {0.2, 0.2, 0.5, 0.5},
         Corner::topLeft,
         {0.9, 0.9},
         {},
         {0.62, 0.62, 0.08, 0.08}},
        {"past the right edge stops there", {0.2, 0.2, 0.5, 0.5}, Corner::bottomRight, {1.4, 0.8}, {}, {0.2, 0.2, 0.8, 0.6}},
        {"free corners move independently", {0.2, 0.2, 0.5, 0.5}, Corner::topRight, {0.5, 0.1}, {}, {0.2, 0.1, 0.3, 0.6}},
        {"bottom-left", {0.2, 0.2, 0.5, 0.5}, Corner::bottomLeft, {0.1, 0.9}, {}, {0.1, 0.2, 0.6, 0.7}},
        // 16:9 on a 16:9 picture: k = 1, equal normalized sides.
        {"16:9 lock", {0.1, 0.1, 0.4, 0.4}, Corner::bottomRight, {0.6, 0.3}, 16.0 / 9.0, {0.1, 0.1, 0.5, 0.5}},
        // 9:16 on 1920x1080: k = 3.16; a width of 0.2 needs a height of 0.632.
        {"9:16 lock, the width leads",
         {0.1, 0.1, 0.1, 0.316},
         Corner::bottomRight,
         {0.3, 0.2},
         9.0 / 16.0,
         {0.1, 0.1, 0.2, 0.2 * 1920 / (1080 * 0.5625)}},
        // Too tall for the room: the room's height and the matching width.
        {"9:16 lock, out of room",
         {0.1, 0.1, 0.1, 0.316},
         Corner::bottomRight,
         {0.5, 0.2},
         9.0 / 16.0,
         {0.1, 0.1, 0.9 / (1920 / (1080 * 0.5625)), 0.9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The final argument is the smallest side allowed, as a fraction of the picture.
        expectRect(CropOverlay::resized(c.start, c.corner, c.pointer, unitFrame, hd, c.ratio, 0.08), c.expected);
    }
    // A video without a size applies no ratio lock.
    expectRect(CropOverlay::resized({0.2, 0.2, 0.5, 0.5}, Corner::bottomRight, {0.5, 0.9}, unitFrame, {0, 0}, 1.0, 0.08),
               {0.2, 0.2, 0.3, 0.7});
}

TEST(CropOverlayTest, AFrameWithoutAreaLeavesTheBoxAlone)
{
    const QRectF start(0.2, 0.2, 0.5, 0.5);
    // No width, no height and neither: each would make the conversion from points to fractions
    // divide by zero.
    for (const QRectF& frame : {QRectF(0, 0, 0, 200), QRectF(5, 5, 300, 0), QRectF()}) {
        EXPECT_EQ(CropOverlay::moved(start, {30, 30}, frame), start);
        EXPECT_EQ(CropOverlay::resized(start, Corner::topLeft, {3, 3}, frame, {1920, 1080}, 1.0, 0.08), start);
    }
    // A zero-sized overlay takes drags without dividing by zero.
    CropOverlay overlay;
    overlay.setVideoSize({1920, 1080});
    overlay.setRect(start);
    overlay.resize(0, 0);
    QTest::mousePress(&overlay, Qt::LeftButton, {}, QPoint(0, 0));
    QTest::mouseMove(&overlay, QPoint(20, 20));
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(overlay.rect(), start);
}

TEST(CropOverlayTest, MouseDragsMoveAndResizeAndRepaintOnlyTheBox)
{
    CropOverlay overlay;
    overlay.resize(680, 340);
    overlay.setVideoSize({1920, 1080});
    overlay.setRatio(9.0 / 16.0);
    overlay.setRect({0.341796875, 0, 0.31640625, 1});
    QList<QRectF> reported;
    // Connected after the setters above, so the list holds only what the mouse and keys cause.
    QObject::connect(&overlay, &CropOverlay::rectChanged, [&](const QRectF& r) { reported << r; });
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    // Lets the first full paint finish before the counter is installed; counted, it would cover
    // the whole overlay and fail the width check below.
    QCoreApplication::processEvents();

    PaintCounter counter;
    overlay.installEventFilter(&counter);
    const QRectF frame = CropOverlay::pictureFrame(overlay.size(), overlay.videoSize());
    const QPoint grab = overlay.boxOnScreen().center().toPoint();
    QTest::mousePress(&overlay, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&overlay, grab); // under the 1-point threshold: nothing moves
    EXPECT_TRUE(reported.isEmpty());
    // The distance is measured from the press, so ten moves of 6 points end at 60, or 60 / 604.4 =
    // 0.099 of the picture.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(&overlay, grab - QPoint(step * 6, 0));
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, grab - QPoint(60, 0));
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_NEAR(overlay.rect().x(), 0.341796875 - 60 / frame.width(), 1e-9);
    EXPECT_DOUBLE_EQ(overlay.rect().width(), 0.31640625);
    // Repaints are queued, so the event loop has to run before the counter is read.
    QCoreApplication::processEvents();
    // Each repaint covered the box's old and new places, never the whole overlay.
    EXPECT_GT(counter.paints, 0);
    // The box is about 191 points wide and travelled 60, so its places span some 251 points, under
    // the limit of 340.
    EXPECT_LT(counter.painted.boundingRect().width(), overlay.width() / 2);

    // The bottom-right handle, dragged left, keeps 9:16 in source pixels.
    const QRectF before = overlay.rect();
    const QPoint corner = overlay.handleCentre(Corner::bottomRight).toPoint();
    QTest::mousePress(&overlay, Qt::LeftButton, {}, corner);
    // Only the horizontal position changes, so the height has to follow the new width.
    QTest::mouseMove(&overlay, corner - QPoint(40, 0));
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, corner - QPoint(40, 0));
    const QRectF after = overlay.rect();
    EXPECT_LT(after.width(), before.width());
    EXPECT_DOUBLE_EQ(after.topLeft().x(), before.topLeft().x());
    // Normalized sides have different units, so both are turned back into pixels before they are
    // divided.
    EXPECT_NEAR(after.width() * 1920 / (after.height() * 1080), 9.0 / 16.0, 1e-9);
    EXPECT_EQ(reported.last(), after);

    // A press outside the box is left to the widgets below.
    const int before2 = int(reported.size());
    // The picture starts 37.8 points in, so this press lands on the empty strip beside it.
    QTest::mousePress(&overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&overlay, QPoint(50, 50));
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(reported.size(), before2);
    EXPECT_EQ(overlay.accessibleName(), "Crop box");

    // Arrow keys nudge the box a point at a time, ten with Shift, and stop at the edge.
    const QRectF placed = overlay.rect();
    QTest::keyClick(&overlay, Qt::Key_Right);
    EXPECT_NEAR(overlay.rect().x(), placed.x() + 1 / frame.width(), 1e-9);
    // The box already touches the top, so even a ten-point step leaves y at 0.
    QTest::keyClick(&overlay, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(overlay.rect().y(), 0);
    // A hundred steps of ten points are far more than the way to the left edge; the surplus must
    // not shrink the box.
    for (int i = 0; i < 100; ++i)
        QTest::keyClick(&overlay, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(overlay.rect().x(), 0);
    EXPECT_EQ(overlay.rect().size(), placed.size());
}
