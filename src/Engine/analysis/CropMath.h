#pragma once
#include "Engine/analysis/CropPlan.h"
#include "Engine/analysis/FitMethod.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>

// The arithmetic of reshaping a video. Rectangles called normalized are fractions of the
// displayed picture: origin top-left, y downward, (0, 0, 1, 1) the whole frame. Pure
// functions of numbers and texts, safe on any thread; callers pass finite numbers.
namespace CropMath {

// Truncates toward zero, then drops to even: 1081.7 -> 1080, 607.5 -> 606.
int evenDown(double value);
// Twice the nearest integer of half the value, halves away from zero: 721 -> 722.
int nearestEven(double value);

// The largest centred rectangle of this ratio (width ÷ height, > 0) in a frame of this
// pixel size; the whole frame when the frame has no area.
QRectF centered(double ratio, double width, double height);

// The pixel box of a normalized rectangle on a source of this size: even sizes of at
// least 2, pushed back inside the frame (never shrunk) when it reaches past an edge.
CropBox pixels(const QRectF& rect, int width, int height);

// An even output size of this ratio whose short side is `shortSide` (the height for
// ratios of 1 or more, else the width), each side at least 2.
QSize scaled(double ratio, int shortSide);

// The plan for a displayed source size. `ratio` is the shape's (none: free), `rect` the
// crop placed by hand (crop only; none centres the shape), `shortSide` 0 keeps the
// source resolution. None for a source under 2 × 2, or a fit method without a ratio.
std::optional<CropPlan> plan(int width, int height, FitMethod method, std::optional<double> ratio,
                             std::optional<QRectF> rect, int shortSide);

// The ffmpeg option ("-vf" or "-filter_complex") and the graph that carries a plan out.
// The blurred fill's graph ends in the label "[v]", which the caller maps. `barColor` is
// an ffmpeg colour name, inserted as it is.
struct Filter {
    QString option;
    QString graph;
};
Filter filter(const CropPlan& plan, FitMethod method, const QString& barColor);

} // namespace CropMath
