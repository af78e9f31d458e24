#include "Engine/analysis/SubjectSegmenter.h"

#include "Engine/core/ToolError.h"
#include "Engine/process/ModelFiles.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {
const QString modelName = QStringLiteral("background removal");
// Faint haze around subjects reads as background, near-certain subject as solid.
constexpr double hazeFloor = 0.03;
constexpr double solidCeiling = 0.97;
} // namespace

struct SubjectSegmenter::Model {
    cv::dnn::Net net;
};

std::shared_ptr<SubjectSegmenter> SubjectSegmenter::shared()
{
    static std::mutex guard;
    static std::weak_ptr<SubjectSegmenter> live;
    const std::lock_guard lock(guard);
    std::shared_ptr<SubjectSegmenter> segmenter = live.lock();
    if (!segmenter) {
        segmenter.reset(new SubjectSegmenter);
        live = segmenter;
    }
    return segmenter;
}

SubjectSegmenter::~SubjectSegmenter() = default;

bool SubjectSegmenter::isLoaded() const
{
    const std::lock_guard lock(m_mutex);
    return m_model != nullptr;
}

void SubjectSegmenter::load()
{
    const std::lock_guard lock(m_mutex);
    loadLocked();
}

void SubjectSegmenter::loadLocked()
{
    if (m_model)
        return;
    const std::optional<QString> path = ModelFiles::locate(modelFile);
    if (!path)
        throw ToolError::message(ModelFiles::missingMessage(modelName));
    auto model = std::make_unique<Model>();
    try {
        model->net = cv::dnn::readNetFromONNX(path->toStdString());
    } catch (const cv::Exception&) { }
    if (model->net.empty())
        throw ToolError::message(
            QStringLiteral("The %1 model couldn't be loaded. Run Tarvel's set-up again to install it.").arg(modelName));
    m_model = std::move(model);
}

QImage SubjectSegmenter::alphaMask(const QImage& picture)
{
    const std::lock_guard lock(m_mutex);
    loadLocked();
    // Shrunk where the pixels lie (RGB32 is B, G, R, x in memory), colour-converted small.
    const QImage rgb32 = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
        ? picture
        : picture.convertToFormat(QImage::Format_RGB32);
    const cv::Mat bgrx(rgb32.height(), rgb32.width(), CV_8UC4, const_cast<uchar*>(rgb32.constBits()),
                       size_t(rgb32.bytesPerLine()));
    const bool shrinking = bgrx.cols > inputSide || bgrx.rows > inputSide;
    cv::Mat small, input;
    cv::resize(bgrx, small, cv::Size(inputSide, inputSide), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::cvtColor(small, input, cv::COLOR_BGRA2BGR);
    // RGB in 0…1, less a mean of 0.5 (the model's training normalisation).
    const cv::Mat blob = cv::dnn::blobFromImage(input, 1.0 / 255, cv::Size(), cv::Scalar(127.5, 127.5, 127.5), true, false);
    cv::Mat out;
    try {
        m_model->net.setInput(blob);
        out = m_model->net.forward();
    } catch (const cv::Exception&) {
        throw ToolError::message(QStringLiteral("The %1 model couldn't analyse this photo.").arg(modelName));
    }
    const cv::Mat mask(inputSide, inputSide, CV_32F, out.ptr<float>());
    cv::Mat levels;
    mask.convertTo(levels, CV_8U, 255 / (solidCeiling - hazeFloor), -255 * hazeFloor / (solidCeiling - hazeFloor));
    cv::Mat full;
    cv::resize(levels, full, cv::Size(picture.width(), picture.height()), 0, 0, cv::INTER_LINEAR);
    QImage alpha(full.cols, full.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < full.rows; ++y)
        std::memcpy(alpha.scanLine(y), full.ptr(y), size_t(full.cols));
    return alpha;
}
