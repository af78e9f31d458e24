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
#include <numeric>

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

// The filters run over bands of rows, about this many per picture, so a stop is seen
// between bands and the bar moves by rows.
constexpr int bandsPerPicture = 32;

// Calls `step` for consecutive row ranges of `height` rows whose starts are multiples of
// `align`, checking for a stop and reporting the rows done before each.
template <class Step> void inBands(int height, int align, const WorkControl& control, Step step)
{
    const int band = std::max(1, (height + bandsPerPicture - 1) / bandsPerPicture / align) * align;
    for (int y = 0; y < height; y += band) {
        control.rows(y, height);
        step(cv::Range(y, std::min(height, y + band)));
    }
    control.rows(height, height);
}

// Lanczos resampling to `size`, band by band. A band of output rows reads the source rows
// it needs plus a margin for the kernel; its sampling lines up with the whole picture's
// only where the band starts at a multiple of the ratio's period (H / gcd(h, H) output
// rows), so sizes whose period is longer than a band go in one piece.
void enlarge(const cv::Mat& source, cv::Mat& target, cv::Size size, const WorkControl& control)
{
    target.create(size, source.type());
    const int h = source.rows, H = size.height;
    const int common = std::gcd(h, H);
    const int period = H / common, sourcePeriod = h / common;
    if (period > H / bandsPerPicture) {
        control.check();
        cv::resize(source, target, size, 0, 0, cv::INTER_LANCZOS4);
        control.rows(1, 1);
        return;
    }
    // Lanczos-4 reads four rows either side; whole periods keep the band's sampling aligned.
    const int marginPeriods = (4 + sourcePeriod) / sourcePeriod;
    cv::Mat part;
    inBands(H, period, control, [&](cv::Range rows) {
        const int from = std::max(0, rows.start / period - marginPeriods) * sourcePeriod;
        const int to = std::min(h, (rows.end + period - 1) / period * sourcePeriod + marginPeriods * sourcePeriod);
        const int first = from / sourcePeriod * period;
        cv::resize(source.rowRange(from, to), part, cv::Size(size.width, (to - from) / sourcePeriod * period), 0, 0,
                   cv::INTER_LANCZOS4);
        part.rowRange(rows.start - first, rows.end - first).copyTo(target.rowRange(rows));
    });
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

void upscale(const QString& photo, const QString& output, double factor, double denoise, double sharpen,
             const WorkControl& control)
{
    const QString name = QFileInfo(photo).fileName();
    InputFile::requireRegular(photo);
    const ImageSource source(photo);
    const QSize stored = source.storedSize();
    if (!source.isOpen() || !stored.isValid() || stored.isEmpty())
        throw ToolError::message("Couldn't read " + name + ".");

    // Checked from the header alone: a refused photo is never decoded. The result's size
    // is said first: a source past the decoder's budget is past this limit at any scale.
    const double wide = std::round(double(stored.width()) * factor);
    const double high = std::round(double(stored.height()) * factor);
    if (!std::isfinite(factor) || factor <= 0 || !(wide >= 1 && high >= 1 && wide < 1e15 && high < 1e15))
        throw ToolError::message("Can't scale " + name + " by " + QString::number(factor)
                                 + QStringLiteral(". Choose a scale from 1.5\u00d7 to 4\u00d7."));
    if (wide * high > double(pixelLimit))
        throw ToolError::message(name + " would be " + QString::number(wide, 'f', 0) + QStringLiteral(" \u00d7 ")
                                 + QString::number(high, 'f', 0) + ", which is too large. Choose a smaller scale.");
    source.requireWithinBudget();
    const QSize size {int(wide), int(high)};

    const std::optional<ImageFormat> known = ImageFormat::forExtension(QFileInfo(output).suffix());
    const ImageFormat format = known.value_or(ImageFormat::png);
    if (!format.canWrite())
        throw ToolError::message("Can't write " + QFileInfo(output).suffix().toUpper() + " files.");

    control.check();
    control.stage(0, 0.08);
    cv::Mat picture;
    {
        const QImage upright = source.decodeUpright();
        control.check();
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
            // A band's filter reads the rows around it from the whole picture (a band is a
            // view into it), so bands join without seams.
            cv::Mat smooth(picture.size(), picture.type());
            inBands(picture.rows, 1, control.stage(0.08, 0.3), [&](cv::Range rows) {
                cv::Mat band = smooth.rowRange(rows);
                cv::bilateralFilter(picture.rowRange(rows), band, filter.diameter, filter.sigmaColor, filter.sigmaSpace,
                                    cv::BORDER_REPLICATE);
            });
            picture = smooth;
        }
        cv::Mat large;
        // Resampling reads clamped neighbours at the border on its own.
        enlarge(picture, large, cv::Size(target.width(), target.height()), control.stage(0.3, 0.55));
        picture.release();
        if (std::isfinite(sharpen) && sharpen > 0) {
            cv::Mat blurred(large.size(), large.type());
            const double sigma = 1.2 * factor;
            const double amount = 0.9 * std::min(sharpen, 1.0);
            inBands(large.rows, 1, control.stage(0.55, 0.72), [&](cv::Range rows) {
                cv::Mat band = blurred.rowRange(rows);
                cv::GaussianBlur(large.rowRange(rows), band, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
            });
            // large + amount × (large − blurred), saturated, written over the blur; after the
            // blur is whole, since each band's blur reads its neighbours' sharp rows.
            inBands(large.rows, 1, control.stage(0.72, 0.76), [&](cv::Range rows) {
                cv::Mat band = blurred.rowRange(rows);
                cv::addWeighted(large.rowRange(rows), 1 + amount, band, -amount, 0, band);
            });
            large = blurred;
        }
        if (!alpha.empty()) {
            cv::Mat largeAlpha;
            enlarge(alpha, largeAlpha, large.size(), control.stage(0.76, 0.78));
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
    switch (ImageTools::write(result, output, format, outputQuality, {}, 1, control.stage(0.78, 1))) {
    case ImageTools::WriteResult::ok:
        return;
    case ImageTools::WriteResult::unsupported:
        throw ToolError::message("Can't write " + QFileInfo(output).suffix().toUpper() + " files.");
    case ImageTools::WriteResult::failed:
        throw ImageTools::saveError(output);
    }
}

} // namespace Upscaler
