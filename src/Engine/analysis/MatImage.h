#pragma once
// Inside the analysis library only: its public headers expose no OpenCV types.
#include <QImage>
#include <opencv2/core.hpp>

namespace MatImage {
// A BGR (3-channel) or BGRA (4-channel, when the image has alpha) copy of an image.
cv::Mat fromImage(const QImage& image);
// An RGB32/ARGB32 copy of a 1-, 3- or 4-channel 8-bit matrix (gray, BGR, BGRA).
QImage toImage(const cv::Mat& mat);
} // namespace MatImage
