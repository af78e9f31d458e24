#include "Engine/analysis/Upscaler.h"
#include "Engine/core/InputFile.h"

#include "Engine/analysis/MatImage.h"
#include "Engine/core/ToolError.h"
#include "Engine/image/ImageFormat.h"
#include "Engine/image/ImageSource.h"
#include "Engine/image/ImageTools.h"

#include <QFileInfo>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <new>

namespace Upscaler {

namespace {

constexpr double outputQuality = 0.92;

// Denoise and sharpen touch colour only; a picture's alpha is only resampled.
void splitAlpha(cv::Mat& picture, cv::Mat& alpha)
{
    if (picture.channels() != 4)
        return;
    cv::extractChannel(picture, alpha, 3);
    cv::cvtColor(picture, picture, cv::COLOR_BGRA2BGR);
}

} // namespace

Denoise denoiseFor(double strength)
{
    if (!std::isfinite(strength) || strength <= 0)
        return {};
    // The strength maps to a noise level of 0.005…0.035 of full scale; the range filter
    // treats differences up to about two and a half times that as noise, over a small
    // neighbourhood, so edges stay and the default (0.3 → 0.014) is gentle.
    const double level = std::min(strength, 1.0) * 0.03 + 0.005;
    return {level * 255 * 2.5, 1.5, 5};
}

void upscale(const QString& photo, const QString& output, double factor, double denoise, double sharpen)
{
    const QString name = QFileInfo(photo).fileName();
    InputFile::requireRegular(photo);
    const ImageSource source(photo);
    const QSize stored = source.storedSize();
    if (!source.isOpen() || !stored.isValid() || stored.isEmpty())
        throw ToolError::message("Couldn't read " + name + ".");
    source.requireWithinBudget();

    // Checked from the header alone: a refused photo is never decoded.
    const double wide = std::round(double(stored.width()) * factor);
    const double high = std::round(double(stored.height()) * factor);
    if (!std::isfinite(factor) || factor <= 0 || !(wide >= 1 && high >= 1 && wide < 1e15 && high < 1e15))
        throw ToolError::message("Can't scale " + name + " by " + QString::number(factor)
                                 + QStringLiteral(". Choose a scale from 1.5\u00d7 to 4\u00d7."));
    if (wide * high > double(pixelLimit))
        throw ToolError::message(name + " would be " + QString::number(wide, 'f', 0) + QStringLiteral(" \u00d7 ")
                                 + QString::number(high, 'f', 0) + ", which is too large. Choose a smaller scale.");
    const QSize size {int(wide), int(high)};

    const std::optional<ImageFormat> known = ImageFormat::forExtension(QFileInfo(output).suffix());
    const ImageFormat format = known.value_or(ImageFormat::png);
    if (!format.canWrite())
        throw ToolError::message("Can't write " + QFileInfo(output).suffix().toUpper() + " files.");

    cv::Mat picture;
    {
        const QImage upright = source.decodeUpright();
        if (upright.isNull())
            throw ToolError::message("Couldn't decode " + name + ".");
        picture = MatImage::fromImage(upright);
    }
    // Upright, a quarter-turned photo swaps the sides of the stored size.
    const QSize target = picture.cols == stored.width() ? size : size.transposed();

    try {
        cv::Mat alpha;
        splitAlpha(picture, alpha);
        const Denoise filter = denoiseFor(denoise);
        if (!filter.isOff()) {
            cv::Mat smooth;
            cv::bilateralFilter(picture, smooth, filter.diameter, filter.sigmaColor, filter.sigmaSpace,
                                cv::BORDER_REPLICATE);
            picture = smooth;
        }
        cv::Mat large;
        // Resampling reads clamped neighbours at the border on its own.
        cv::resize(picture, large, cv::Size(target.width(), target.height()), 0, 0, cv::INTER_LANCZOS4);
        picture.release();
        if (std::isfinite(sharpen) && sharpen > 0) {
            cv::Mat blurred;
            const double sigma = 1.2 * factor;
            cv::GaussianBlur(large, blurred, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
            const double amount = 0.9 * std::min(sharpen, 1.0);
            // large + amount × (large − blurred), saturated, written over the blur.
            cv::addWeighted(large, 1 + amount, blurred, -amount, 0, blurred);
            large = blurred;
        }
        if (!alpha.empty()) {
            cv::Mat largeAlpha;
            cv::resize(alpha, largeAlpha, large.size(), 0, 0, cv::INTER_LANCZOS4);
            cv::Mat channels[] = {large, largeAlpha};
            cv::Mat bgra;
            cv::merge(channels, 2, bgra);
            large = bgra;
        }
        picture = large;
    } catch (const cv::Exception&) {
        throw ToolError::message("Couldn't render " + name + ".");
    } catch (const std::bad_alloc&) {
        throw ToolError::message("Couldn't render " + name + ".");
    }

    // Wrapped, not copied: the writer reads the pixels where they are.
    const QImage result(picture.data, picture.cols, picture.rows, int(picture.step),
                        picture.channels() == 4 ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    switch (ImageTools::write(result, output, format, outputQuality)) {
    case ImageTools::WriteResult::ok:
        return;
    case ImageTools::WriteResult::unsupported:
        throw ToolError::message("Can't write " + QFileInfo(output).suffix().toUpper() + " files.");
    case ImageTools::WriteResult::failed:
        throw ImageTools::saveError(output);
    }
}

} // namespace Upscaler
