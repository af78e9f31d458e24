/*
 * Turns a wanted shape into whole, even pixel sizes and then into an ffmpeg filter graph. plan()
 * makes the decisions: methods that keep the whole picture need only an output size from scaled(),
 * while a crop goes through centered() or a hand-placed rectangle to pixels(). filter() then
 * writes the graph from the finished plan, and must be given the same method the plan was made
 * with.
 */
#include "Engine/analysis/CropMath.h"

#include <algorithm>
#include <cmath>

namespace CropMath {

namespace {
int atLeastTwoEven(double value)
{
    return std::max(2, evenDown(value));
}

QString number(int value)
{
    return QString::number(value);
}
} // namespace

int evenDown(double value)
{
    const auto n = static_cast<long long>(std::trunc(value));
    // The remainder has the sign of n, so negative values also move toward zero: -3.5 becomes -3,
    // then -2.
    return static_cast<int>(n - n % 2);
}

int nearestEven(double value)
{
    return static_cast<int>(2 * std::llround(value * 0.5));
}

QRectF centered(double ratio, double width, double height)
{
    if (width <= 0 || height <= 0)
        return {0, 0, 1, 1};
    const double source = width / height;
    // The frame is wider than the shape, so the full height stays and the sides go. For 9:16 in
    // 1920 × 1080, w is 0.3164 and the left edge 0.3418, which pixels() turns into 606 × 1080 at x
    // 656.
    if (source > ratio) {
        const double w = ratio / source;
        return {(1 - w) * 0.5, 0, w, 1};
    }
    const double h = source / ratio;
    return {0, (1 - h) * 0.5, 1, h};
}

CropBox pixels(const QRectF& rect, int width, int height)
{
    // A rectangle with a negative width or height is flipped to the same area with positive sides.
    const QRectF r = rect.normalized();
    CropBox box;
    // The second limit is the frame's own even size: a full-width crop of a 1081-pixel frame is
    // 1080 wide.
    box.width = std::min(atLeastTwoEven(r.width() * width), atLeastTwoEven(width));
    box.height = std::min(atLeastTwoEven(r.height() * height), atLeastTwoEven(height));
    // Clamp first, round to even second: the box stays inside an odd-sized frame.
    box.x = evenDown(std::min<double>(width - box.width, std::max(0.0, std::trunc(r.x() * width))));
    // A crop half as high as a 1000-pixel frame, placed at 0.9, moves from 900 up to 500.
    box.y = evenDown(std::min<double>(height - box.height, std::max(0.0, std::trunc(r.y() * height))));
    return box;
}

QSize scaled(double ratio, int shortSide)
{
    // The long side is rounded to the nearest even number, the short one down: 16:9 at 480 gives
    // 853.3, so 854 × 480.
    if (ratio >= 1)
        return {std::max(2, nearestEven(shortSide * ratio)), atLeastTwoEven(shortSide)};
    return {atLeastTwoEven(shortSide), std::max(2, nearestEven(shortSide / ratio))};
}

std::optional<CropPlan> plan(int width, int height, FitMethod method, std::optional<double> ratio,
                             std::optional<QRectF> rect, int shortSide)
{
    if (width < 2 || height < 2)
        return std::nullopt;
    CropPlan p;
    if (keepsWholePicture(method)) {
        if (!ratio)
            return std::nullopt;
        // Without a requested size the source's shorter side is used: 1920 × 1080 fitted to 9:16
        // becomes 1080 × 1920.
        const QSize out = scaled(*ratio, shortSide > 0 ? shortSide : std::min(width, height));
        p.keepsWholePicture = true;
        p.outputWidth = out.width();
        p.outputHeight = out.height();
        return p;
    }
    // A rectangle placed by hand wins over the centred shape; with neither, the crop is the whole
    // frame.
    const QRectF r = rect ? *rect : ratio ? centered(*ratio, width, height) : QRectF(0, 0, 1, 1);
    p.box = pixels(r, width, height);
    if (shortSide > 0) {
        // The exact ratio is preferred because the box was rounded to even: for 9:16 at 720, a 606
        // × 1080 box would give a height of 1284 instead of 1280.
        const double q = ratio ? *ratio : double(p.box.width) / double(p.box.height);
        const QSize out = scaled(q, shortSide);
        p.outputWidth = out.width();
        p.outputHeight = out.height();
    } else {
        p.outputWidth = p.box.width;
        p.outputHeight = p.box.height;
    }
    return p;
}

Filter filter(const CropPlan& plan, FitMethod method, const QString& barColor)
{
    const QString w = number(plan.outputWidth);
    const QString h = number(plan.outputHeight);
    const QString size = w + QLatin1Char(':') + h;
    // Shrinks the picture to fit inside the output, keeping its proportions, with even sides.
    const QString fitInside
        = QStringLiteral("scale=") + size + QStringLiteral(":force_original_aspect_ratio=decrease:force_divisible_by=2");
    switch (method) {
    case FitMethod::crop: {
        const CropBox& b = plan.box;
        QString graph = QStringLiteral("crop=") + number(b.width) + QLatin1Char(':') + number(b.height) + QLatin1Char(':')
            + number(b.x) + QLatin1Char(':') + number(b.y);
        // Scaling is left out when the crop already has the output size, which avoids a needless
        // resampling.
        if (plan.outputWidth != b.width || plan.outputHeight != b.height)
            graph += QStringLiteral(",scale=") + size;
        return {QStringLiteral("-vf"), graph + QStringLiteral(",setsar=1")};
    }
    case FitMethod::bars:
        return {QStringLiteral("-vf"),
                fitInside + QStringLiteral(",pad=") + size + QStringLiteral(":(ow-iw)/2:(oh-ih)/2:color=") + barColor
                    + QStringLiteral(",setsar=1")};
    case FitMethod::blur:
        // The picture is split in two: one copy is enlarged to cover the output, cropped and
        // blurred, the other fitted inside and laid over its centre.
        return {QStringLiteral("-filter_complex"),
                QStringLiteral("[0:v:0]split[a][b];[a]scale=") + size
                    + QStringLiteral(":force_original_aspect_ratio=increase,crop=") + size
                    + QStringLiteral(",gblur=sigma=40[bg];[b]") + fitInside
                    + QStringLiteral("[fg];[bg][fg]overlay=(W-w)/2:(H-h)/2,setsar=1[v]")};
    }
    return {};
}

} // namespace CropMath
