#include "Engine/analysis/SubjectDetector.h"

#include "Engine/analysis/ConvolutionLayers.h"

#include "Engine/core/ToolError.h"
#include "Engine/process/ModelFiles.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Anchor centres of a single-shot detector whose square input is S pixels a side: per layer
// group (stride, anchors per cell), row by row, every anchor of a cell in turn. The anchors
// have a fixed size of 1, so only their centres matter, in fractions of the square. An input
// cut to `width` × `height` at the square's top-left keeps the anchors of that part.
using Layers = std::vector<std::pair<int, int>>;
std::vector<cv::Point2f> anchorCentres(int inputSize, const Layers& layers, int width, int height)
{
    std::vector<cv::Point2f> centres;
    for (const auto& [stride, perCell] : layers) {
        const int grid = (inputSize + stride - 1) / stride;
        const int columns = (width + stride - 1) / stride, rows = (height + stride - 1) / stride;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                for (int k = 0; k < perCell; ++k)
                    centres.emplace_back((x + 0.5f) / grid, (y + 0.5f) / grid);
    }
    return centres;
}

double sigmoid(double v)
{
    return 1.0 / (1.0 + std::exp(-std::clamp(v, -100.0, 100.0)));
}

struct Candidate {
    cv::Rect2d box; // in the frame's own fractions
    float score;
    const float* raw; // the regressor row
    int anchor;
};

// One network with everything a frame needs kept from one frame to the next: a tracking
// pass runs thousands of frames through the same detector, and fresh buffers for each
// (page faults, zeroing) used to cost more than the network's own arithmetic.
class Model {
public:
    bool loaded() const { return !m_net.empty(); }

    // With `fitToFrame`, the black part of the square below (or beside) the frame is left
    // out of the input, down to the network's coarsest stride: a third less work for a
    // landscape frame. Its flattened outputs must have a free anchor count for that.
    void load(const QString& path, const QString& what, int inputSize, Layers layers, float threshold, bool fitToFrame)
    {
        try {
            const ConvolutionLayers ours;
            m_net = cv::dnn::readNetFromONNX(path.toStdString());
            ConvolutionLayers::makeAll(m_net);
        } catch (const cv::Exception&) {
            throw ToolError::message(
                QStringLiteral("The %1 model is damaged. Run Tarvel's set-up again to install it.").arg(what));
        }
        m_net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        m_net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        m_outputNames = m_net.getUnconnectedOutLayersNames();
        m_inputSize = inputSize;
        m_layers = std::move(layers);
        m_threshold = threshold;
        m_fitToFrame = fitToFrame;
        if (fitToFrame)
            for (const cv::String& name : m_net.getLayerNames())
                if (auto reshape = m_net.getLayer(name).dynamicCast<cv::dnn::ReshapeLayer>();
                    reshape && reshape->newShapeDesc.size() == 3)
                    reshape->newShapeDesc[1] = -1; // [1, anchors, values]
        // Both models take RGB in [-1, 1].
        for (int v = 0; v < 256; ++v)
            m_levels[v] = float((v - 127.5) * (1.0 / 127.5));
    }

    const cv::Point2f& anchor(int i) const { return m_anchors[size_t(i)]; }

    // Runs the detector on a frame and returns its boxes after non-maximum suppression, in
    // the frame's own fractions (top-left origin); valid until the next run.
    const std::vector<Candidate>& run(const cv::Mat& frame)
    {
        setInput(frame);
        m_net.forward(m_outs, m_outputNames);
        // The regressors have more values per anchor than the scores (one).
        const bool firstIsRegressor = m_outs[0].total() > m_outs[1].total();
        const cv::Mat& regressors = m_outs[firstIsRegressor ? 0 : 1];
        const float* scores = m_outs[firstIsRegressor ? 1 : 0].ptr<float>();
        if (regressors.total() % m_anchors.size() != 0 || m_outs[firstIsRegressor ? 1 : 0].total() != m_anchors.size())
            throw cv::Exception(cv::Error::StsUnmatchedSizes, "unexpected output size", __func__, __FILE__, __LINE__);
        const size_t values = regressors.total() / m_anchors.size();
        // Scores are logits: most anchors are turned away before any exponential.
        const float passing = std::log(m_threshold / (1 - m_threshold)) - 1e-3f;

        m_candidates.clear();
        m_boxes.clear();
        m_confidences.clear();
        for (int i = 0; i < int(m_anchors.size()); ++i) {
            if (!(scores[i] >= passing))
                continue;
            const double score = sigmoid(scores[i]);
            if (score < m_threshold)
                continue;
            const float* r = regressors.ptr<float>() + size_t(i) * values;
            const double cx = r[0] / m_inputSize + m_anchors[size_t(i)].x;
            const double cy = r[1] / m_inputSize + m_anchors[size_t(i)].y;
            const double w = r[2] / m_inputSize, h = r[3] / m_inputSize;
            const cv::Rect2d box(cx - w / 2, cy - h / 2, w, h);
            m_candidates.push_back({box, float(score), r, i});
            m_boxes.push_back(box);
            m_confidences.push_back(float(score));
        }
        m_keep.clear();
        if (!m_boxes.empty())
            cv::dnn::NMSBoxes(m_boxes, m_confidences, m_threshold, 0.3f, m_keep);
        // Back to the frame's own fractions.
        const double side = std::max(frame.cols, frame.rows);
        const double sx = side / frame.cols, sy = side / frame.rows;
        m_kept.clear();
        for (int k : m_keep) {
            Candidate c = m_candidates[size_t(k)];
            c.box = cv::Rect2d(c.box.x * sx, c.box.y * sy, c.box.width * sx, c.box.height * sy);
            m_kept.push_back(c);
        }
        return m_kept;
    }

private:
    // Both models look at a square: the frame goes in at the top-left of a black square of
    // its longer side, so proportions stay true; boxes come back in that square's fractions.
    // The frame is shrunk straight to the model's input and written into the blob directly.
    void setInput(const cv::Mat& frame)
    {
        const double scale = double(m_inputSize) / std::max(frame.cols, frame.rows);
        const cv::Size size(std::clamp(int(std::lround(frame.cols * scale)), 1, m_inputSize),
                            std::clamp(int(std::lround(frame.rows * scale)), 1, m_inputSize));
        cv::resize(frame, m_fitted, size, 0, 0, cv::INTER_AREA);
        if (m_padded != size) {
            const auto input = [&](int side) {
                constexpr int coarsest = 32;
                return m_fitToFrame ? std::min(m_inputSize, (side + coarsest - 1) / coarsest * coarsest) : m_inputSize;
            };
            const int width = input(size.width), height = input(size.height);
            const int shape[] = {1, 3, height, width};
            m_blob.create(4, shape, CV_32F);
            m_blob.setTo(cv::Scalar::all(m_levels[0])); // black
            m_anchors = anchorCentres(m_inputSize, m_layers, width, height);
            m_padded = size;
        }
        const int width = m_blob.size[3];
        const size_t plane = size_t(m_blob.size[2]) * size_t(width);
        float* r = m_blob.ptr<float>();
        float* g = r + plane;
        float* b = g + plane;
        for (int y = 0; y < size.height; ++y) {
            const uchar* p = m_fitted.ptr<uchar>(y);
            const size_t row = size_t(y) * size_t(width);
            for (int x = 0; x < size.width; ++x, p += 3) {
                b[row + size_t(x)] = m_levels[p[0]];
                g[row + size_t(x)] = m_levels[p[1]];
                r[row + size_t(x)] = m_levels[p[2]];
            }
        }
        m_net.setInput(m_blob);
    }

    cv::dnn::Net m_net;
    std::vector<cv::String> m_outputNames;
    int m_inputSize = 0;
    Layers m_layers;
    std::vector<cv::Point2f> m_anchors; // of the input as it is now
    float m_threshold = 0;
    bool m_fitToFrame = false;
    float m_levels[256] = {}; // an 8-bit value in the network's range
    cv::Mat m_fitted; // the frame shrunk to fit the square (8-bit BGR)
    cv::Mat m_blob; // 1 × 3 × H × W, the frame at the top-left, black around it
    cv::Size m_padded; // the fitted size the blob was shaped and bordered for
    std::vector<cv::Mat> m_outs;
    std::vector<Candidate> m_candidates, m_kept;
    std::vector<cv::Rect2d> m_boxes;
    std::vector<float> m_confidences;
    std::vector<int> m_keep;
};

} // namespace

struct SubjectDetector::Nets {
    // One thread per network: tracking runs beside ffmpeg's decoding, which already keeps
    // the other cores busy, and a small net spread over every core costs far more CPU time
    // than it saves (several detectors run side by side instead). OpenCV's thread count is
    // process-wide: the first detector sets it, the last one gone restores it.
    struct OneThread {
        static std::mutex& lock()
        {
            static std::mutex m;
            return m;
        }
        static int& users()
        {
            static int count = 0;
            return count;
        }
        static int& saved()
        {
            static int threads = 0;
            return threads;
        }
        OneThread()
        {
            std::lock_guard guard(lock());
            if (users()++ == 0) {
                saved() = cv::getNumThreads();
                cv::setNumThreads(1);
            }
        }
        ~OneThread()
        {
            std::lock_guard guard(lock());
            if (--users() == 0)
                cv::setNumThreads(saved());
        }
    } oneThread;
    Model face;
    Model body;
    QString bodyPath; // loaded when a frame first shows no face: many clips never need it
};

namespace {
QString locateModel(const QString& file, const QString& what)
{
    const auto path = ModelFiles::locate(file);
    if (!path)
        throw ToolError::message(ModelFiles::missingMessage(what));
    return *path;
}
} // namespace

void SubjectDetector::requireModels(bool includeBodies)
{
    locateModel(Reframer::faceModelFile, QStringLiteral("face detection"));
    if (includeBodies)
        locateModel(Reframer::bodyModelFile, QStringLiteral("body detection"));
}

SubjectDetector::SubjectDetector(bool includeBodies)
    : m_nets(std::make_unique<Nets>()),
      m_includeBodies(includeBodies)
{
    const auto locate = locateModel;
    const QString face = QStringLiteral("face detection");
    m_nets->face.load(locate(Reframer::faceModelFile, face), face, 192, {{4, 1}}, 0.6f, true);
    if (includeBodies)
        m_nets->bodyPath = locate(Reframer::bodyModelFile, QStringLiteral("body detection"));
}

SubjectDetector::~SubjectDetector() = default;

QList<Reframer::Box> SubjectDetector::faces(const unsigned char* bgr, int width, int height, qsizetype stride)
{
    const cv::Mat frame(height, width, CV_8UC3, const_cast<unsigned char*>(bgr), size_t(stride));
    QList<Reframer::Box> result;
    for (const Candidate& c : m_nets->face.run(frame))
        result.append({c.box.x, c.box.y, c.box.width, c.box.height});
    return result;
}

QList<Reframer::Box> SubjectDetector::upperBodies(const unsigned char* bgr, int width, int height, qsizetype stride)
{
    if (m_nets->bodyPath.isEmpty())
        return {};
    if (!m_nets->body.loaded())
        m_nets->body.load(m_nets->bodyPath, QStringLiteral("body detection"), 224, {{8, 2}, {16, 2}, {32, 6}}, 0.5f, false);
    const cv::Mat frame(height, width, CV_8UC3, const_cast<unsigned char*>(bgr), size_t(stride));
    QList<Reframer::Box> result;
    const double side = std::max(width, height);
    const double sx = side / width, sy = side / height;
    for (const Candidate& c : m_nets->body.run(frame)) {
        // The person detector gives the hips' centre (keypoint 0) and the shoulders' centre
        // (keypoint 2); the upper body runs from about 0.6 torso lengths above the
        // shoulders (the top of the head) down to the hips.
        const cv::Point2f& a = m_nets->body.anchor(c.anchor);
        const auto keypoint = [&](int k) {
            return cv::Point2d((c.raw[4 + 2 * k] / 224.0 + a.x) * sx, (c.raw[5 + 2 * k] / 224.0 + a.y) * sy);
        };
        const cv::Point2d hips = keypoint(0), shoulders = keypoint(2);
        // Measured in pixels: the fractions of a landscape frame aren't square.
        const double torso = std::hypot((hips.x - shoulders.x) * width, (hips.y - shoulders.y) * height);
        if (!(torso > 0))
            continue;
        const double top = shoulders.y - 0.6 * torso / height;
        const double boxHeight = 1.6 * torso / height;
        const double boxWidth = std::max(c.box.width, 0.8 * torso / width);
        result.append({shoulders.x - boxWidth / 2, top, boxWidth, boxHeight});
    }
    return result;
}

Reframer::Target SubjectDetector::subject(const unsigned char* bgr, int width, int height, qsizetype stride)
{
    const QList<Reframer::Box> found = faces(bgr, width, height, stride);
    if (!found.isEmpty() || !m_includeBodies)
        return Reframer::subjectFromBoxes(found, {}, m_includeBodies);
    return Reframer::subjectFromBoxes({}, upperBodies(bgr, width, height, stride), true);
}
