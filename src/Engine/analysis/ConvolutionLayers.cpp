/*
 * Puts our convolution and sum layers into OpenCV's layer factory for the lifetime of an instance,
 * and holds the code those layers share. While registered, create() and createSum() are called for
 * each layer of the two types and choose between our class and OpenCV's own. For convolutions the
 * choice rests on shapeOf(), which turns the parameters into a small Shape or refuses them. Common
 * keeps that Shape, answers OpenCV's questions about sizes and fusion from it, and passes checked
 * matrices to the derived class's compute().
 */
#include "Engine/analysis/ConvolutionLayers.h"

#include "Engine/analysis/DepthwiseConvolution.h"
#include "Engine/analysis/PanelConvolution.h"
#include "Engine/analysis/SumLayer.h"

#include <opencv2/dnn/shape_utils.hpp>

namespace {
const char* const convolution = "Convolution";
const char* const sum = "Eltwise";

// One mutex for the process, made on first use. It isn't recursive, so a thread that already holds
// a ConvolutionLayers must not make a second.
std::mutex& factoryLock()
{
    static std::mutex lock;
    return lock;
}

// The value at `index` of an integer parameter; a single value serves every index.
int parameter(const cv::dnn::LayerParams& params, const char* key, int index, int fallback)
{
    if (!params.has(key))
        return fallback;
    const cv::dnn::DictValue& value = params.get(key);
    return index < value.size() ? value.get<int>(index) : value.get<int>(0);
}
} // namespace

// The lock is taken in the initializer list, before either registration changes the shared
// factory.
ConvolutionLayers::ConvolutionLayers()
    : m_lock(factoryLock())
{
    cv::dnn::LayerFactory::registerLayer(convolution, create);
    cv::dnn::LayerFactory::registerLayer(sum, createSum);
}

// m_lock is released only after this body has run, so the registrations are gone before another
// thread can add its own.
ConvolutionLayers::~ConvolutionLayers()
{
    cv::dnn::LayerFactory::unregisterLayer(sum);
    cv::dnn::LayerFactory::unregisterLayer(convolution);
}

// Asking for a layer is what makes OpenCV create it, so the returned pointers can be dropped. Call
// this while the instance that covered the reading still lives; a layer first made later would not
// come from our functions.
void ConvolutionLayers::makeAll(cv::dnn::Net& net)
{
    for (const cv::String& name : net.getLayerNames())
        net.getLayer(net.getLayerId(name));
}

cv::Ptr<cv::dnn::Layer> ConvolutionLayers::create(cv::dnn::LayerParams& params)
{
    if (PanelConvolution::accepts(params))
        return cv::makePtr<PanelConvolution>(params);
    if (DepthwiseConvolution::accepts(params))
        return cv::makePtr<DepthwiseConvolution>(params);
    // Calls OpenCV's class directly: going through the factory would lead back to this function
    // without end.
    return cv::dnn::ConvolutionLayer::create(params);
}

cv::Ptr<cv::dnn::Layer> ConvolutionLayers::createSum(cv::dnn::LayerParams& params)
{
    if (SumLayer::accepts(params))
        return cv::makePtr<SumLayer>(params);
    return cv::dnn::EltwiseLayer::create(params);
}

bool ConvolutionLayers::haveVectors()
{
    static const bool have
        = __builtin_cpu_supports("avx512f") || (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    return have;
}

bool ConvolutionLayers::isPlainReLU(const cv::Ptr<cv::dnn::ActivationLayer>& layer)
{
    // The cast gives an empty pointer for any other kind of activation, which the next line turns
    // into a no.
    const cv::Ptr<cv::dnn::ReLULayer> relu = layer.dynamicCast<cv::dnn::ReLULayer>();
    return !relu.empty() && relu->negativeSlope == 0.0f;
}

std::optional<ConvolutionLayers::Shape> ConvolutionLayers::shapeOf(const cv::dnn::LayerParams& params)
{
    if (params.blobs.empty() || params.blobs.size() > 2)
        return std::nullopt;
    const cv::Mat& weights = params.blobs[0];
    // The weights are outputs × inputs per group × side × side, read later through plain pointers,
    // hence the demand for continuous floats.
    if (weights.type() != CV_32F || weights.dims != 4 || weights.size[2] != weights.size[3] || !weights.isContinuous())
        return std::nullopt;
    // A bias, if there is one, must hold exactly one value per output channel.
    if (params.blobs.size() == 2
        && (params.blobs[1].type() != CV_32F || !params.blobs[1].isContinuous()
            || int(params.blobs[1].total()) != weights.size[0]))
        return std::nullopt;
    // Shape has no field for either parameter, so a convolution that uses one is left to OpenCV.
    if (params.has("pad_mode") || params.has("adj"))
        return std::nullopt;
    const int side = weights.size[2];
    if (parameter(params, "kernel_size", 0, side) != side || parameter(params, "kernel_size", 1, side) != side)
        return std::nullopt;
    for (const char* key : {"stride", "dilation", "pad"}) {
        if (!params.has(key))
            continue;
        const cv::dnn::DictValue& value = params.get(key);
        // Every listed value must equal the first, since Shape keeps just one: a pad of 1, 1, 1, 1
        // passes, 0, 1, 0, 1 doesn't.
        for (int i = 0; i < value.size(); ++i)
            if (value.get<int>(i) != value.get<int>(0))
                return std::nullopt;
    }
    const Shape shape {weights.size[0],
                       weights.size[1],
                       side,
                       parameter(params, "group", 0, 1),
                       parameter(params, "stride", 0, 1),
                       parameter(params, "dilation", 0, 1),
                       parameter(params, "pad", 0, 0)};
    if (shape.group < 1 || shape.stride < 1 || shape.dilation < 1 || shape.pad < 0)
        return std::nullopt;
    return shape;
}

// Dereferences shapeOf() unchecked, so accepts() must have said yes to these parameters. The
// choice of AVX-512 is fixed here; changing avx512Allowed later doesn't affect this layer.
ConvolutionLayers::Common::Common(const cv::dnn::LayerParams& params, const char* type)
    : Layer(params),
      m_shape(*shapeOf(params)),
      m_avx512(avx512Allowed && __builtin_cpu_supports("avx512f"))
{
    this->type = type;
}

bool ConvolutionLayers::Common::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                                                std::vector<cv::dnn::MatShape>& outputs,
                                                std::vector<cv::dnn::MatShape>&) const
{
    CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == m_shape.inputsPerGroup * m_shape.group);
    // For an input of 224 with side 3, stride 2, dilation 1 and pad 1: (224 + 2 − 2 − 1) / 2 + 1 =
    // 112.
    const int height = m_shape.outputSize(inputs[0][2]);
    const int width = m_shape.outputSize(inputs[0][3]);
    CV_Assert(height > 0 && width > 0);
    outputs.assign(1, cv::dnn::MatShape {inputs[0][0], m_shape.outputs, height, width});
    // False tells OpenCV the layer can't work in place, so the output doesn't overwrite input that
    // is still to be read.
    return false;
}

// Returning true makes OpenCV drop the separate ReLU, so compute() must apply it whenever m_relu
// is set. A second activation is refused and stays a layer of its own.
bool ConvolutionLayers::Common::setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer)
{
    if (m_relu || !isPlainReLU(layer))
        return false;
    m_relu = true;
    return true;
}

int64 ConvolutionLayers::Common::getFLOPS(const std::vector<cv::dnn::MatShape>&,
                                          const std::vector<cv::dnn::MatShape>& outputs) const
{
    int64 flops = 0;
    // Counts a multiplication and an addition per weight: 1 × 64 × 56 × 56 outputs of a 3 × 3
    // depthwise kernel make 200704 · 9 · 2 = 3612672.
    for (const cv::dnn::MatShape& shape : outputs)
        flops += int64(cv::dnn::total(shape)) * m_shape.inputsPerGroup * m_shape.side * m_shape.side * 2;
    return flops;
}

void ConvolutionLayers::Common::forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                                        cv::OutputArrayOfArrays)
{
    std::vector<cv::Mat> inputs, outputs;
    inputsArray.getMatVector(inputs);
    // These are headers onto the memory OpenCV has allocated, so writing through them fills the
    // network's own output.
    outputsArray.getMatVector(outputs);
    CV_Assert(inputs.size() == 1 && outputs.size() == 1);
    const cv::Mat& input = inputs[0];
    cv::Mat& output = outputs[0];
    CV_Assert(input.type() == CV_32F && output.type() == CV_32F && input.dims == 4 && output.dims == 4
              && input.isContinuous() && output.isContinuous());
    compute(input, output);
}
