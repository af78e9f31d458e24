/*
 * Cuts a photo's subjects out by turning the segmenter's mask into transparency and writing the
 * result as a PNG. The photo is decoded first, then the model is loaded, the mask computed and
 * measured with subjectBox(), and the alpha combined in place. Each step gets its own slice of the
 * overall progress, the mask by far the largest (0.12 to 0.82). The box serves twice: its absence
 * means there is no subject, and it is the crop when one is asked for.
 */
#include "Engine/analysis/BackgroundRemoval.h"
#include "Engine/core/InputFile.h"

#include "Engine/analysis/SubjectSegmenter.h"
#include "Engine/core/ToolError.h"
#include "Engine/image/ImageSource.h"
#include "Engine/image/ImageTools.h"

#include <QFileInfo>

namespace ImageTools {

std::optional<QRect> subjectBox(const QImage& mask)
{
    if (mask.isNull() || mask.format() != QImage::Format_Grayscale8)
        return std::nullopt;
    // The edges start inverted, beyond the opposite sides, so the first subject pixel found
    // replaces all four.
    int left = mask.width(), top = mask.height(), right = -1, bottom = -1;
    qint64 count = 0;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* row = mask.constScanLine(y);
        int first = -1, last = -1;
        for (int x = 0; x < mask.width(); ++x) {
            // The comparison is strict: 128 is still background, 129 is subject.
            if (row[x] > subjectThreshold) {
                if (first < 0)
                    first = x;
                last = x;
                ++count;
            }
        }
        if (first < 0)
            continue;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        // Rows are visited downward, so the latest row with a subject is the lowest one and needs
        // no max().
        bottom = y;
    }
    // A 1000 × 800 mask needs 0.005 · 800000 = 4000 subject pixels; fewer count as none.
    if (count == 0 || double(count) < minimumSubjectShare * double(mask.width()) * double(mask.height()))
        return std::nullopt;
    // QRect takes both corners as inside the rectangle: left 10 and right 19 make a width of 10.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void removeBackground(SubjectSegmenter& segmenter, const QString& photo, const QString& output, bool cropToSubject,
                      const WorkControl& control)
{
    const QString name = QFileInfo(photo).fileName();
    InputFile::requireRegular(photo);
    const ImageSource source(photo);
    if (!source.isOpen() || !source.storedSize().isValid())
        throw ToolError::message("Couldn't read " + name + ".");
    source.requireWithinBudget();
    control.check();
    // The photo first: a file that can't be decoded is said before the model costs anything.
    control.stage(0, 0.08);
    QImage picture = source.decodeUpright();
    control.check();
    if (picture.isNull())
        throw ToolError::message("Couldn't decode " + name + ".");
    segmenter.load(control.stage(0.08, 0.12));

    const QImage mask = segmenter.alphaMask(picture, control.stage(0.12, 0.82));
    const std::optional<QRect> box = subjectBox(mask);
    if (!box)
        throw ToolError::message("No subject found in " + name + ".");

    // The photo's own transparency stays: a pixel is as opaque as both say.
    const WorkControl composing = control.stage(0.82, 0.86);
    // The loop below reads each pixel as a QRgb with unmultiplied alpha, and the crop counts 4
    // bytes per pixel; both depend on this format.
    picture.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        if (y % 256 == 0)
            composing.rows(y, picture.height());
        QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // Mask and picture are walked with the same x and y, so the mask must have the upright
        // picture's size.
        const uchar* alpha = mask.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            // Adding 127 rounds the division to the nearest value: 200 and 128 give 25727 / 255 =
            // 100, and 255 with 255 stays 255.
            const QRgb a = QRgb((qAlpha(row[x]) * alpha[x] + 127) / 255);
            // Fully transparent pixels keep nothing of the background's colour.
            row[x] = a == 0 ? 0 : (row[x] & 0x00ffffffu) | (a << 24);
        }
    }
    const QRect frame = cropToSubject ? *box : picture.rect();
    // A view onto the crop, not a copy.
    const QImage result(picture.constScanLine(frame.top()) + frame.left() * 4, frame.width(), frame.height(),
                        picture.bytesPerLine(), QImage::Format_ARGB32);

    // `result` borrows the pixels of `picture`, which must therefore stay alive and unchanged
    // until the write returns.
    switch (write(result, output, ImageFormat::png, 1.0, {}, 1, control.stage(0.86, 1))) {
    case WriteResult::ok:
        return;
    case WriteResult::unsupported:
        throw ToolError::message("This computer can't write png.");
    case WriteResult::failed:
        throw saveError(output);
    }
}

void removeBackground(const QString& photo, const QString& output, bool cropToSubject, const WorkControl& control)
{
    removeBackground(*SubjectSegmenter::shared(), photo, output, cropToSubject, control);
}

} // namespace ImageTools
