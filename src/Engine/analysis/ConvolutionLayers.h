#pragma once
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

// Our own convolution layers in place of OpenCV's where they apply (PanelConvolution,
// DepthwiseConvolution), and the sums that join their blocks' shortcuts (SumLayer), for the
// networks read while an instance lives. OpenCV's layer factory is process-wide and makes a
// network's layers on first use: an instance holds a lock every such reading goes through,
// and the network's layers are all made (makeAll) before it goes, so no network made
// elsewhere meets a registration it didn't ask for.
class ConvolutionLayers {
public:
    // Any thread; blocks while another thread holds one.
    ConvolutionLayers();
    ~ConvolutionLayers();
    ConvolutionLayers(const ConvolutionLayers&) = delete;
    ConvolutionLayers& operator=(const ConvolutionLayers&) = delete;

    // Makes every layer of `net` now. Throws cv::Exception as OpenCV does for a layer it can't make.
    static void makeAll(cv::dnn::Net& net);
    // The layer for OpenCV's "Convolution" parameters: ours where one applies, OpenCV's
    // otherwise. For LayerFactory.
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params);
    // The layer for OpenCV's "Eltwise" parameters: ours for a plain sum, OpenCV's otherwise.
    static cv::Ptr<cv::dnn::Layer> createSum(cv::dnn::LayerParams& params);

    // Whether the processor has AVX-512, or AVX2 and FMA: our layers' kernels need one.
    static bool haveVectors();
    // Whether `layer` is a ReLU with no slope for negatives: the one activation our layers take in.
    static bool isPlainReLU(const cv::Ptr<cv::dnn::ActivationLayer>& layer);
    // Whether layers made from now on may use AVX-512 where the processor has it; tests turn
    // it off to run the AVX2 kernels.
    static inline std::atomic<bool> avx512Allowed {true};

    // What our layers read of OpenCV's convolution parameters.
    struct Shape {
        int outputs, inputsPerGroup, side; // the weights' first, second and third sizes
        int group, stride, dilation, pad;
        // The output's height or width for an input's.
        int outputSize(int input) const { return (input + 2 * pad - (side - 1) * dilation - 1) / stride + 1; }
    };
    // The shape of a convolution with a square kernel, one size of stride, dilation and
    // padding all round, and single-precision weights and bias; none for any other.
    static std::optional<Shape> shapeOf(const cv::dnn::LayerParams& params);

    // What our layers share: their shape, the output's shape for OpenCV, the ReLU they take in.
    class Common : public cv::dnn::Layer {
    public:
        // `params` must have a shape (shapeOf). The layer's type is `type`, not "Convolution":
        // OpenCV's own fusions of that type expect its own layer.
        Common(const cv::dnn::LayerParams& params, const char* type);

        bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                             std::vector<cv::dnn::MatShape>& outputs,
                             std::vector<cv::dnn::MatShape>& internals) const override;
        // Takes in a ReLU that follows (OpenCV offers it while it sets the network up).
        bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override;
        int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                       const std::vector<cv::dnn::MatShape>& outputs) const override;
        // Checks the one input and output and hands them to compute().
        void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs,
                     cv::OutputArrayOfArrays internals) final;

    protected:
        // The layer's work on a batch: `input` and `output` are continuous single-precision
        // N × C × H × W. On the calling thread, with OpenCV's worker threads. Blocking.
        virtual void compute(const cv::Mat& input, cv::Mat& output) = 0;

        const Shape m_shape;
        const bool m_avx512; // the AVX-512 kernels, not the AVX2 ones
        bool m_relu = false;
    };

private:
    std::unique_lock<std::mutex> m_lock;
};
