/*
 * Copies pixels between QImage and cv::Mat: each direction wraps the source's memory with its own
 * row stride, then makes a copy that owns its pixels.
 */
#include "Engine/analysis/MatImage.h"

#include <opencv2/imgproc.hpp>

namespace MatImage {

cv::Mat fromImage(const QImage& image)
{
    if (image.isNull())
        return {};
    if (image.hasAlphaChannel()) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        // ARGB32 is B, G, R, A in memory on little-endian machines: OpenCV's BGRA.
        return cv::Mat(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()),
                       size_t(argb.bytesPerLine()))
            .clone();
    }
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    // QImage pads its rows to four bytes, so the stride must be passed on. Without the clone the
    // matrix would point into rgb, which is gone on return.
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), size_t(rgb.bytesPerLine()))
        .clone();
}

QImage toImage(const cv::Mat& mat)
{
    if (mat.empty() || mat.depth() != CV_8U)
        return {};
    switch (mat.channels()) {
    case 1:
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    case 3:
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_BGR888).convertToFormat(QImage::Format_RGB32);
    case 4:
        // The format stays the same here, so convertToFormat() would hand back an image still
        // borrowing the matrix's memory; copy() detaches it.
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_ARGB32).copy();
    default:
        return {};
    }
}

} // namespace MatImage
