#pragma once
#include "Engine/core/WorkControl.h"
#include "Engine/image/WatermarkPosition.h"

#include <QFont>
#include <QImage>
#include <QString>

// Native watermark rendering for photos, and the text image laid over videos.
// Synchronous; any thread (needs a QGuiApplication for fonts).
namespace PhotoWatermark {

struct Mark {
    enum class Kind { logo, text };
    Kind kind = Kind::text;
    QImage logo;     // logo: the decoded image
    QString text;    // text: what to draw
    double fraction; // logo: width ÷ photo width; text: font size ÷ photo height

    static Mark makeLogo(const QImage& image, double widthFraction) { return { Kind::logo, image, {}, widthFraction }; }
    static Mark makeText(const QString& text, double sizeFraction) { return { Kind::text, {}, text, sizeFraction }; }
};

// Stamps the mark on the upright photo and writes it in the type of the output's
// extension (PNG when unknown) at quality 0.92, without the source's metadata.
// Refuses a photo beyond ImageSource::pixelBudget before decoding it. Reports its stages
// (decode, stamp, encode) on `control` and stops between them, and within the encoding,
// once it is stopped (CancelledError), leaving nothing. Throws ToolError::message.
void apply(const Mark& mark, const QString& input, const QString& output, WatermarkPosition position, double opacity,
           const WorkControl& control = {});

// Renders the text alone (bold, white, soft shadow) into a transparent PNG with even sides.
void writeTextImage(const QString& text, double fontSize, const QString& output);

// The extension kept for a stamped copy: jpg, heic, png, tiff, tif; png for anything else.
QString outputExtension(const QString& path);

// The font the marks use at a size in pixels.
QFont markFont(double pixelSize);

} // namespace PhotoWatermark
