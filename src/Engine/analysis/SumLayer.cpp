/*
 * Adds float tensors of one shape element by element, with an optional ReLU in the same pass.
 * accepts() decides from a layer's parameters whether this class can do the sum, and
 * setActivation() sets m_relu, which must happen before forward() for the ReLU to be applied.
 * forward() checks the buffers, splits them as flat arrays into parts and leaves the arithmetic to
 * addRange().
 */
#include "Engine/analysis/SumLayer.h"

#include "Engine/analysis/ConvolutionLayers.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include <immintrin.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {
// out[i] = in[0][i] + in[1][i] + … in that order, as OpenCV adds, then the ReLU if asked.
__attribute__((target("avx2"))) void addRange(const std::vector<const float*>& in, float* out, size_t from, size_t to,
                                              bool relu)
{
    const size_t count = in.size();
    const __m256 zero = _mm256_setzero_ps();
    size_t i = from;
    // Whole groups of eight only: from 0 to 20, this loop covers 0 to 15 and the one below adds 16
    // to 19 singly.
    for (; i + 8 <= to; i += 8) {
        __m256 sum = _mm256_loadu_ps(in[0] + i);
        for (size_t k = 1; k < count; ++k)
            sum = _mm256_add_ps(sum, _mm256_loadu_ps(in[k] + i));
        if (relu)
            sum = _mm256_max_ps(sum, zero);
        _mm256_storeu_ps(out + i, sum);
    }
    for (; i < to; ++i) {
        float sum = in[0][i];
        for (size_t k = 1; k < count; ++k)
            sum += in[k][i];
        out[i] = relu ? std::max(sum, 0.0f) : sum;
    }
}

// Values a part when OpenCV's threads share a large sum: a multiple of eight, and enough
// that a part outweighs handing it out.
constexpr size_t partValues = size_t(1) << 16;
} // namespace

bool SumLayer::accepts(const cv::dnn::LayerParams& params)
{
    // A text parameter in lower case, or `fallback` when it is absent (OpenCV's own defaults).
    const auto text = [&](const char* key, const char* fallback) {
        std::string value = params.has(key) ? std::string(params.get<cv::String>(key)) : fallback;
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return value;
    };
    // addRange() needs AVX2 instructions, hence the processor check. A "coeff" entry is refused
    // whatever it holds, even all ones.
    return __builtin_cpu_supports("avx2") && !params.has("coeff") && params.blobs.empty()
        && text("operation", "sum") == "sum" && text("output_channels_mode", "same") == "same";
}

SumLayer::SumLayer(const cv::dnn::LayerParams& params)
    : Layer(params)
{
    type = "Sum";
}

bool SumLayer::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                               std::vector<cv::dnn::MatShape>&) const
{
    CV_Assert(inputs.size() >= 2);
    for (const cv::dnn::MatShape& shape : inputs)
        CV_Assert(shape == inputs[0]);
    outputs.assign(1, inputs[0]);
    return false;
}

bool SumLayer::setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer)
{
    // False leaves the activation as a layer of its own, also for a second ReLU.
    if (m_relu || !ConvolutionLayers::isPlainReLU(layer))
        return false;
    m_relu = true;
    return true;
}

int64 SumLayer::getFLOPS(const std::vector<cv::dnn::MatShape>& inputs, const std::vector<cv::dnn::MatShape>& outputs) const
{
    int64 flops = 0;
    // Three inputs of 1,000 values count 2,000 additions; the ReLU isn't counted. The max keeps
    // the unsigned subtraction from wrapping when there are no inputs.
    for (const cv::dnn::MatShape& shape : outputs)
        flops += int64(cv::dnn::total(shape)) * int64(std::max<size_t>(inputs.size(), 1) - 1);
    return flops;
}

void SumLayer::forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray, cv::OutputArrayOfArrays)
{
    std::vector<cv::Mat> inputs, outputs;
    inputsArray.getMatVector(inputs);
    outputsArray.getMatVector(outputs);
    CV_Assert(inputs.size() >= 2 && outputs.size() == 1);
    cv::Mat& output = outputs[0];
    CV_Assert(output.type() == CV_32F && output.isContinuous());
    std::vector<const float*> in;
    for (const cv::Mat& input : inputs) {
        // One index walks all the raw pointers, so a gap between rows or a shorter input would
        // make addRange() read the wrong memory.
        CV_Assert(input.type() == CV_32F && input.isContinuous() && input.total() == output.total());
        in.push_back(input.ptr<float>());
    }
    float* out = output.ptr<float>();
    const size_t total = output.total();
    const bool relu = m_relu;
    // One part, or OpenCV's single thread (the detectors'), runs here on the caller's thread.
    const int parts = int((total + partValues - 1) / partValues);
    // 100,000 values make two parts, 0 to 65,535 and 65,536 to 99,999, the min cutting the last
    // one short. Parts write separate stretches of the output, so they need no lock.
    cv::parallel_for_(cv::Range(0, parts), [&](const cv::Range& range) {
        addRange(in, out, size_t(range.start) * partValues, std::min(total, size_t(range.end) * partValues), relu);
    });
}
