#include "Engine/analysis/SubjectSegmenter.h"

#include "Engine/analysis/ConvolutionLayers.h"
#include "Engine/analysis/NetworkFile.h"

#include "Engine/core/ToolError.h"
#include "Engine/process/ModelFiles.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
const QString modelName = QStringLiteral("background removal");
// Faint haze around subjects reads as background, near-certain subject as solid.
constexpr double hazeFloor = 0.03;
constexpr double solidCeiling = 0.97;
// What the bar gives each part of a mask: preparing the input, the network, the mask.
constexpr double inputShare = 0.05;
constexpr double networkShare = 0.9;

// The pass that runs on this thread: its control and how far through the network it is.
struct ForwardWatch {
    const WorkControl* control = nullptr;
    int done = 0;
    int total = 1;
};
thread_local ForwardWatch* t_watch = nullptr;

// One of OpenCV's own layers, which first looks at the running pass's control. ISNet
// resizes and pools at every level of its encoders and decoders (34 and 33 times, never more
// than an eighth of the pass apart), and the network offers no other point between its
// layers where a caller can stop it or see how far it is.
template <cv::Ptr<cv::dnn::Layer> (*makeInner)(const cv::dnn::LayerParams&)> class Watched final : public cv::dnn::Layer {
public:
    explicit Watched(const cv::dnn::LayerParams& params)
        : Layer(params),
          m_inner(makeInner(params))
    { }
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) { return cv::makePtr<Watched>(params); }

    bool supportBackend(int backendId) override { return m_inner->supportBackend(backendId); }
    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>& internals) const override
    {
        return m_inner->getMemoryShapes(inputs, requiredOutputs, outputs, internals);
    }
    bool updateMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs) override
    {
        return m_inner->updateMemoryShapes(inputs);
    }
    int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                   const std::vector<cv::dnn::MatShape>& outputs) const override
    {
        return m_inner->getFLOPS(inputs, outputs);
    }
    void finalize(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) override
    {
        m_inner->finalize(inputs, outputs);
    }
    void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs, cv::OutputArrayOfArrays internals) override
    {
        if (ForwardWatch* watch = t_watch)
            watch->control->rows(watch->done++, watch->total); // throws CancelledError once stopped
        m_inner->forward(inputs, outputs, internals);
    }

private:
    cv::Ptr<cv::dnn::Layer> m_inner;
};

cv::Ptr<cv::dnn::Layer> makeResize(const cv::dnn::LayerParams& params)
{
    return cv::dnn::ResizeLayer::create(params);
}
cv::Ptr<cv::dnn::Layer> makePooling(const cv::dnn::LayerParams& params)
{
    return cv::dnn::PoolingLayer::create(params);
}
// The watched layer types, as OpenCV names them.
const char* const watchedTypes[] = {"Resize", "Pooling"};

// Reads the network with its resizing and pooling layers watched and its convolutions our
// own where they apply. The layer factory is process-wide, so these are registered only
// while this network's layers are made (under ConvolutionLayers' lock, which every network
// reading takes); the other networks (the face and body detectors) keep OpenCV's own
// resizing and pooling. An empty network when the file can't be read.
NetworkFile readWatched(const QString& path)
{
    const ConvolutionLayers ours;
    cv::dnn::LayerFactory::registerLayer(watchedTypes[0], Watched<makeResize>::create);
    cv::dnn::LayerFactory::registerLayer(watchedTypes[1], Watched<makePooling>::create);
    NetworkFile network;
    try {
        network = NetworkFile::read(path);
        // Layers are made on first use: make them all now, while the watched ones are registered.
        ConvolutionLayers::makeAll(network.net);
    } catch (const cv::Exception&) {
        network = NetworkFile();
    } catch (const std::runtime_error&) {
        network = NetworkFile();
    }
    for (const char* type : watchedTypes)
        cv::dnn::LayerFactory::unregisterLayer(type);
    return network;
}
// The threads that load models and run passes on their own: the process waits for them
// when it ends (a cancelled pass stops at its next watched layer) rather than tearing
// OpenCV down under them.
class Helpers {
public:
    static Helpers& instance()
    {
        static Helpers helpers;
        return helpers;
    }
    ~Helpers()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_running == 0; });
    }
    template <class Work> void start(Work work)
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_running;
        }
        std::thread([this, work = std::move(work)]() mutable {
            {
                Work running = std::move(work); // its captures go before the count does
                running();
            }
            const std::lock_guard lock(m_mutex);
            if (--m_running == 0)
                m_idle.notify_all();
        }).detach();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_running = 0;
};

// Waits for a helper's result, giving up at once (CancelledError) when `control` is stopped.
template <class Done> void waitFor(std::mutex& mutex, std::condition_variable& signal, Done done, const WorkControl& control)
{
    std::unique_lock lock(mutex);
    while (!done()) {
        signal.wait_for(lock, std::chrono::milliseconds(50));
        if (!done())
            control.check();
    }
}

} // namespace

struct SubjectSegmenter::Model {
    NetworkFile network; // its file's mapping holds the weights
    int watched = 1; // layers that look at the control in one pass
    // Kept from photo to photo: the shrunk picture and the network's input.
    cv::Mat small;
    cv::Mat blob;
};

// One load in flight; the thread that does it holds the segmenter until it is done.
struct SubjectSegmenter::Loading {
    bool finished = false;
    std::unique_ptr<Model> model;
    QString error;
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

void SubjectSegmenter::load(const WorkControl& control)
{
    std::unique_lock lock(m_mutex);
    loadLocked(lock, control);
}

void SubjectSegmenter::loadLocked(std::unique_lock<std::mutex>& lock, const WorkControl& control)
{
    if (m_model)
        return;
    const std::optional<QString> path = ModelFiles::locate(modelFile);
    if (!path)
        throw ToolError::message(ModelFiles::missingMessage(modelName));
    if (!m_loading) {
        // Reading the model takes seconds and can't be interrupted: it runs on a thread of
        // its own, so a cancelled job stops waiting at once; the model it reads stays for the
        // next photo while the batch holds the segmenter.
        auto loading = std::make_shared<Loading>();
        m_loading = loading;
        Helpers::instance().start([self = shared_from_this(), loading, file = *path] {
            auto model = std::make_unique<Model>();
            model->network = readWatched(file);
            QString error;
            if (model->network.net.empty()) {
                error = QStringLiteral("The %1 model couldn't be loaded. Run Tarvel's set-up again to install it.")
                            .arg(modelName);
                model.reset();
            } else {
                model->network.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
                model->network.net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
                int watched = 0;
                for (const char* type : watchedTypes)
                    watched += model->network.net.getLayersCount(type);
                model->watched = std::max(1, watched);
            }
            const std::lock_guard done(self->m_mutex);
            loading->finished = true;
            loading->model = std::move(model);
            loading->error = error;
            self->m_loaded.notify_all();
        });
    }
    const std::shared_ptr<Loading> loading = m_loading;
    while (!loading->finished) {
        m_loaded.wait_for(lock, std::chrono::milliseconds(50));
        if (!loading->finished)
            control.check();
    }
    if (m_loading == loading)
        m_loading.reset();
    if (loading->model)
        m_model = std::move(loading->model);
    if (!m_model)
        throw ToolError::message(loading->error);
}

QImage SubjectSegmenter::alphaMask(const QImage& picture, const WorkControl& control)
{
    load(control);
    control.check();
    // The pass runs on a thread of its own: a cancelled job stops waiting at once, and the
    // pass itself stops at its next watched layer.
    struct Pass {
        std::mutex mutex;
        std::condition_variable finished;
        QImage picture; // let go before the pass is done, so the caller's stays unshared
        bool done = false;
        QImage alpha;
        std::exception_ptr error;
    };
    auto pass = std::make_shared<Pass>();
    pass->picture = picture;
    Helpers::instance().start([self = shared_from_this(), pass, control] {
        QImage alpha;
        std::exception_ptr error;
        try {
            alpha = self->maskLocked(pass->picture, control);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(pass->mutex);
        pass->picture = QImage();
        pass->done = true;
        pass->alpha = alpha;
        pass->error = error;
        pass->finished.notify_all();
    });
    waitFor(
        pass->mutex, pass->finished, [&pass] { return pass->done; }, control);
    if (pass->error)
        std::rethrow_exception(pass->error);
    return pass->alpha;
}

QImage SubjectSegmenter::maskLocked(const QImage& picture, const WorkControl& control)
{
    std::unique_lock lock(m_mutex);
    loadLocked(lock, control);
    control.check();
    Model& model = *m_model;
    // Shrunk where the pixels lie (RGB32 is B, G, R, x in memory), into the kept buffer.
    const QImage rgb32 = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
        ? picture
        : picture.convertToFormat(QImage::Format_RGB32);
    const cv::Mat bgrx(rgb32.height(), rgb32.width(), CV_8UC4, const_cast<uchar*>(rgb32.constBits()),
                       size_t(rgb32.bytesPerLine()));
    const bool shrinking = bgrx.cols > inputSide || bgrx.rows > inputSide;
    cv::resize(bgrx, model.small, cv::Size(inputSide, inputSide), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    // Straight into the kept input: planes of R, G and B in 0…1, less a mean of 0.5 (the
    // model's training normalisation).
    const int blobShape[] = {1, 3, inputSide, inputSide};
    model.blob.create(4, blobShape, CV_32F);
    const int plane = inputSide * inputSide;
    float* red = model.blob.ptr<float>();
    float* green = red + plane;
    float* blue = green + plane;
    for (int y = 0; y < inputSide; ++y) {
        const uchar* pixel = model.small.ptr<uchar>(y);
        const int row = y * inputSide;
        for (int x = 0; x < inputSide; ++x, pixel += 4) {
            blue[row + x] = float(pixel[0]) * (1.0f / 255) - 0.5f;
            green[row + x] = float(pixel[1]) * (1.0f / 255) - 0.5f;
            red[row + x] = float(pixel[2]) * (1.0f / 255) - 0.5f;
        }
    }
    control.report(inputShare);

    cv::Mat out;
    {
        const WorkControl network = control.stage(inputShare, inputShare + networkShare);
        ForwardWatch watch {&network, 0, model.watched};
        t_watch = &watch;
        try {
            model.network.net.setInput(model.blob);
            out = model.network.net.forward(model.network.output);
        } catch (const cv::Exception&) {
            t_watch = nullptr;
            throw ToolError::message(QStringLiteral("The %1 model couldn't analyse this photo.").arg(modelName));
        } catch (...) {
            t_watch = nullptr;
            throw;
        }
        t_watch = nullptr;
    }
    control.check();
    if (out.type() != CV_32F || out.total() != size_t(inputSide) * inputSide)
        throw ToolError::message(QStringLiteral("The %1 model couldn't analyse this photo.").arg(modelName));
    // Levels and the enlargement to the picture's size, written straight into the mask.
    const cv::Mat mask(inputSide, inputSide, CV_32F, out.ptr<float>());
    cv::Mat levels;
    mask.convertTo(levels, CV_8U, 255 / (solidCeiling - hazeFloor), -255 * hazeFloor / (solidCeiling - hazeFloor));
    QImage alpha(picture.width(), picture.height(), QImage::Format_Grayscale8);
    if (alpha.isNull())
        throw ToolError::message(QStringLiteral("The %1 model couldn't analyse this photo.").arg(modelName));
    cv::Mat full(alpha.height(), alpha.width(), CV_8U, alpha.bits(), size_t(alpha.bytesPerLine()));
    cv::resize(levels, full, full.size(), 0, 0, cv::INTER_LINEAR);
    control.report(1);
    return alpha;
}
