#include "Engine/analysis/SubjectDetector.h"

#include "Engine/core/ToolError.h"
#include "Engine/process/ModelFiles.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <mutex>
#include <cmath>
#include <vector>

namespace {

// Anchor centres of a single-shot detector: per layer group (stride, anchors per cell),
// row by row, every anchor of a cell in turn. The anchors have a fixed size of 1, so
// only their centres matter.
std::vector<cv::Point2f> anchorCentres(int inputSize, std::initializer_list<std::pair<int, int>> layers)
{
    std::vector<cv::Point2f> centres;
    for (const auto& [stride, perCell] : layers) {
        const int grid = (inputSize + stride - 1) / stride;
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x)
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
    cv::Rect2d box; // in the square input, normalized
    float score;
    const float* raw; // the regressor row
    int anchor;
};

// Both models look at a square: the frame goes in at the top-left of a black square of its
// longer side, so proportions stay true; boxes come back in that square's fractions. The
// frame is shrunk straight to the model's input, which is all the work a frame needs.
cv::Mat squareInput(const cv::Mat& frame, int inputSize)
{
    const double scale = double(inputSize) / std::max(frame.cols, frame.rows);
    const cv::Size fitted(std::clamp(int(std::lround(frame.cols * scale)), 1, inputSize),
                          std::clamp(int(std::lround(frame.rows * scale)), 1, inputSize));
    cv::Mat square(inputSize, inputSize, CV_8UC3, cv::Scalar::all(0));
    cv::resize(frame, square(cv::Rect(cv::Point(0, 0), fitted)), fitted, 0, 0, cv::INTER_AREA);
    return square;
}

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
    cv::dnn::Net face;
    cv::dnn::Net body;
    std::vector<cv::Point2f> faceAnchors = anchorCentres(192, {{4, 1}});
    std::vector<cv::Point2f> bodyAnchors = anchorCentres(224, {{8, 2}, {16, 2}, {32, 6}});

    // Runs one detector on the square and returns its boxes after non-maximum suppression,
    // in the frame's own fractions (top-left origin).
    std::vector<Candidate> run(cv::dnn::Net& net, const cv::Mat& frame, int inputSize,
                               const std::vector<cv::Point2f>& anchors, float threshold, cv::Mat& regressors)
    {
        // Both models take RGB in [-1, 1].
        const cv::Mat blob = cv::dnn::blobFromImage(squareInput(frame, inputSize), 1.0 / 127.5, cv::Size(),
                                                    cv::Scalar::all(127.5), true, false);
        net.setInput(blob);
        std::vector<cv::Mat> outs;
        net.forward(outs, net.getUnconnectedOutLayersNames());
        // The regressors have more values per anchor than the scores (one).
        const bool firstIsRegressor = outs[0].total() > outs[1].total();
        regressors = outs[firstIsRegressor ? 0 : 1].reshape(1, int(anchors.size()));
        const cv::Mat scores = outs[firstIsRegressor ? 1 : 0].reshape(1, int(anchors.size()));

        std::vector<Candidate> candidates;
        std::vector<cv::Rect2d> boxes;
        std::vector<float> confidences;
        for (int i = 0; i < int(anchors.size()); ++i) {
            const double score = sigmoid(scores.at<float>(i, 0));
            if (score < threshold)
                continue;
            const float* r = regressors.ptr<float>(i);
            const double cx = r[0] / inputSize + anchors[size_t(i)].x;
            const double cy = r[1] / inputSize + anchors[size_t(i)].y;
            const double w = r[2] / inputSize, h = r[3] / inputSize;
            const cv::Rect2d box(cx - w / 2, cy - h / 2, w, h);
            candidates.push_back({box, float(score), r, i});
            boxes.push_back(box);
            confidences.push_back(float(score));
        }
        std::vector<int> keep;
        cv::dnn::NMSBoxes(boxes, confidences, threshold, 0.3f, keep);
        std::vector<Candidate> kept;
        for (int k : keep)
            kept.push_back(candidates[size_t(k)]);
        // Back to the frame's own fractions.
        const double side = std::max(frame.cols, frame.rows);
        const double sx = side / frame.cols, sy = side / frame.rows;
        for (Candidate& c : kept)
            c.box = cv::Rect2d(c.box.x * sx, c.box.y * sy, c.box.width * sx, c.box.height * sy);
        return kept;
    }
};

SubjectDetector::SubjectDetector(bool includeBodies)
    : m_nets(std::make_unique<Nets>())
    , m_includeBodies(includeBodies)
{
    const auto load = [](const QString& file, const QString& what) {
        const auto path = ModelFiles::locate(file);
        if (!path)
            throw ToolError::message(ModelFiles::missingMessage(what));
        try {
            return cv::dnn::readNetFromONNX(path->toStdString());
        } catch (const cv::Exception&) {
            throw ToolError::message(QStringLiteral("The %1 model is damaged. Run Tarvel's set-up again to install it.").arg(what));
        }
    };
    m_nets->face = load(Reframer::faceModelFile, QStringLiteral("face detection"));
    if (includeBodies)
        m_nets->body = load(Reframer::bodyModelFile, QStringLiteral("body detection"));
}

SubjectDetector::~SubjectDetector() = default;

QList<Reframer::Box> SubjectDetector::faces(const unsigned char* bgr, int width, int height, qsizetype stride)
{
    const cv::Mat frame(height, width, CV_8UC3, const_cast<unsigned char*>(bgr), size_t(stride));
    cv::Mat regressors;
    QList<Reframer::Box> result;
    for (const Candidate& c : m_nets->run(m_nets->face, frame, 192, m_nets->faceAnchors, 0.6f, regressors))
        result.append({c.box.x, c.box.y, c.box.width, c.box.height});
    return result;
}

QList<Reframer::Box> SubjectDetector::upperBodies(const unsigned char* bgr, int width, int height, qsizetype stride)
{
    if (m_nets->body.empty())
        return {};
    const cv::Mat frame(height, width, CV_8UC3, const_cast<unsigned char*>(bgr), size_t(stride));
    cv::Mat regressors;
    QList<Reframer::Box> result;
    const double side = std::max(width, height);
    const double sx = side / width, sy = side / height;
    for (const Candidate& c : m_nets->run(m_nets->body, frame, 224, m_nets->bodyAnchors, 0.5f, regressors)) {
        // The person detector gives the hips' centre (keypoint 0) and the shoulders' centre
        // (keypoint 2); the upper body runs from about 0.6 torso lengths above the
        // shoulders (the top of the head) down to the hips.
        const cv::Point2f& a = m_nets->bodyAnchors[size_t(c.anchor)];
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
