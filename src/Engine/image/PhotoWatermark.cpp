/*
 * Stamps a text or logo mark onto a decoded photo and writes the result, and also renders text
 * alone as a transparent PNG. Both text paths use one layer builder, which returns white glyphs
 * over a blurred shadow with padding around them, but reports the size of the text box without
 * that padding. Callers place the box and then shift the layer back by the padding, so the two
 * must stay in step. Stamping decodes, paints and encodes in that order, with a check for a stop
 * between the stages.
 */
#include "Engine/image/PhotoWatermark.h"

#include "Engine/image/ImageFormat.h"
#include "Engine/image/ImageSource.h"
#include "Engine/image/ImageTools.h"
#include "Engine/core/InputFile.h"
#include "Engine/core/ToolError.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <vector>

namespace {

// Shadow: black at 60 %, 2 px right and 2 px down, blurred by 2 px.
constexpr double kShadowAlpha = 0.6;
constexpr int kShadowOffset = 2;
constexpr int kShadowBlur = 2;
// Room around the text inside a rendered mark for the shadow.
constexpr int kPad = kShadowOffset + 3 * kShadowBlur;

// Three box passes of radius 1 approximate a Gaussian of the shadow's blur.
void blurAlpha(QImage& layer)
{
    // Only alpha is blurred, in integer arrays apart from the image, since the shadow has no
    // colour of its own.
    const int w = layer.width(), h = layer.height();
    std::vector<int> a(size_t(w) * size_t(h)), t(a.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * size_t(w) + size_t(x)] = qAlpha(line[x]);
    }
    // Each pass blurs rows from a into t, then columns from t back into a. A lone alpha of 255
    // becomes 85 across three columns, then 28 over a 3 by 3 block. Three passes spread it by 3 px
    // in each direction.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                // Neighbours outside the layer count as transparent while the divisor stays 3, so
                // alpha fades towards the edges.
                for (int d = -1; d <= 1; ++d)
                    if (x + d >= 0 && x + d < w)
                        sum += a[size_t(y) * size_t(w) + size_t(x + d)];
                t[size_t(y) * size_t(w) + size_t(x)] = sum / 3;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                for (int d = -1; d <= 1; ++d)
                    if (y + d >= 0 && y + d < h)
                        sum += t[size_t(y + d) * size_t(w) + size_t(x)];
                a[size_t(y) * size_t(w) + size_t(x)] = sum / 3;
            }
    }
    // Black with any alpha is a valid premultiplied pixel, so the values can be stored directly.
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(0, 0, 0, a[size_t(y) * size_t(w) + size_t(x)]);
    }
}

// The text with its shadow on a transparent layer; the text's own box starts at (kPad, kPad).
QImage textLayer(const QString& text, const QFont& font, QSizeF* textSize)
{
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    *textSize = size;
    // Fractional text sizes round up before the padding is added: a width of 100.3 gives 101 + 16
    // = 117 px.
    const int w = int(std::ceil(size.width())) + 2 * kPad;
    const int h = int(std::ceil(size.height())) + 2 * kPad;
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
    if (shadow.isNull() || layer.isNull())
        return {};
    shadow.fill(Qt::transparent);
    layer.fill(Qt::transparent);
    {
        // This painter lives in its own block so that it has finished with the shadow before the
        // blur reads and rewrites the pixels.
        QPainter p(&shadow);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(QColor::fromRgbF(0, 0, 0, float(kShadowAlpha)));
        // Drawing text at a point sets its baseline, hence the ascent added to the top of the box.
        p.drawText(QPointF(kPad + kShadowOffset, kPad + kShadowOffset + metrics.ascent()), text);
    }
    blurAlpha(shadow);
    QPainter p(&layer);
    p.drawImage(0, 0, shadow);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPointF(kPad, kPad + metrics.ascent()), text);
    return layer;
}

} // namespace

namespace PhotoWatermark {

QFont markFont(double pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    // Qt refuses a pixel size of zero or less, so a tiny photo or fraction still gets 1 px.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QString outputExtension(const QString& path)
{
    // The suffix is lowercased first, so "JPEG" and "jpg" both give "jpg", while "tif" and "tiff"
    // each keep their spelling.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "jpg" || ext == "jpeg")
        return QStringLiteral("jpg");
    if (ext == "heic" || ext == "png" || ext == "tiff" || ext == "tif")
        return ext;
    return QStringLiteral("png");
}

void apply(const Mark& mark, const QString& input, const QString& output, WatermarkPosition position, double opacity,
           const WorkControl& control)
{
    const auto checkStop = [&control] { control.check(); };
    const QString name = QFileInfo(input).fileName();
    InputFile::requireRegular(input);
    const ImageSource source(input);
    if (!source.isOpen() || !source.storedSize().isValid() || source.storedSize().isEmpty())
        throw ToolError::message("Couldn't read " + name + ".");
    // Before any pixel is decoded: a small file may claim a gigantic picture.
    source.requireWithinBudget();
    checkStop();
    control.stage(0, 0.35);
    QImage photo = source.decodeUpright();
    checkStop();
    if (photo.isNull())
        throw ToolError::message("Couldn't decode " + name + ".");
    control.stage(0.35, 0.5);

    // Must be read before the conversion below, which moves the photo away and gives the canvas an
    // alpha format whatever the source had.
    const bool opaque = !photo.hasAlphaChannel();
    // Converted in place where Qt can: one full-size copy at a time.
    QImage canvas = std::move(photo).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        throw ToolError::message("Couldn't create the image.");
    const double W = canvas.width(), H = canvas.height();
    {
        QPainter painter(&canvas);
        if (!painter.isActive())
            throw ToolError::message("Couldn't render the image.");
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
        if (mark.kind == Mark::Kind::text) {
            QSizeF size;
            // The font follows the photo's height: a fraction of 0.05 on a 2000 px high photo
            // gives a 100 px font.
            const QImage layer = textLayer(mark.text, markFont(mark.fraction * H), &size);
            if (layer.isNull())
                throw ToolError::message("Couldn't render the image.");
            // The position is worked out for the bare text box, so the shadow doesn't push the
            // text off its margin. Subtracting the padding then puts the box, not the layer's
            // corner, at that origin.
            const QPointF origin = position.markOrigin({ W, H }, size);
            painter.drawImage(origin - QPointF(kPad, kPad), layer);
        } else {
            // A logo follows the photo's width and keeps its own proportions: 0.2 of 4000 px makes
            // a 400 by 100 logo 800 by 200. The lower bound of 1 avoids dividing by zero for an
            // empty image.
            const double w = mark.fraction * W;
            const double h = mark.logo.height() * w / std::max(1, mark.logo.width());
            const QPointF origin = position.markOrigin({ W, H }, { w, h });
            painter.drawImage(QRectF(origin, QSizeF(w, h)), mark.logo);
        }
    }
    checkStop();
    // A photo that came without transparency goes to the encoder without an alpha channel too. The
    // painter's block has ended by now, so the canvas can be moved.
    if (opaque)
        canvas = std::move(canvas).convertToFormat(QImage::Format_RGB32);

    const QString ext = QFileInfo(output).suffix();
    const ImageFormat format = ImageFormat::forExtension(ext).value_or(ImageFormat::png);
    switch (ImageTools::write(canvas, output, format, 0.92, {}, 1, control.stage(0.5, 1))) {
    case ImageTools::WriteResult::ok:
        return;
    case ImageTools::WriteResult::unsupported:
        throw ToolError::message("Can't write " + ext.toUpper() + " files.");
    case ImageTools::WriteResult::failed:
        throw ImageTools::saveError(output);
    }
}

void writeTextImage(const QString& text, double fontSize, const QString& output)
{
    const QFont font = markFont(std::max(fontSize, 4.0));
    QSizeF size;
    const QImage layer = textLayer(text, font, &size);
    if (layer.isNull())
        throw ToolError::message("Couldn't draw the watermark text.");
    // Adds 6 px on each side and rounds up to an even number above that: 100.3 gives 113, halved
    // to 56, doubled to 112, plus 2 makes 114.
    const auto side = [](double extent) { return std::max(2, 2 * (int(std::ceil(extent + 12)) / 2) + 2); };
    const int width = side(size.width());
    const int height = side(size.height());
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw ToolError::message("Couldn't draw the watermark text.");
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        if (!painter.isActive())
            throw ToolError::message("Couldn't draw the watermark text.");
        // The text's box sits 6 px from the left and 6 px from the bottom.
        painter.drawImage(QPointF(6 - kPad, height - 6 - size.height() - kPad), layer);
    }
    if (ImageTools::write(image, output, ImageFormat::png, 1.0) != ImageTools::WriteResult::ok)
        throw ToolError::message("Couldn't save the watermark text.");
}

} // namespace PhotoWatermark
