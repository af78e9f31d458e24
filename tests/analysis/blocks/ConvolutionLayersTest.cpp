#include "Engine/analysis/ConvolutionLayers.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {
struct Shape {
    const char* what;
    int channels, height, width, outputs;
    int side, stride, dilation, pad;
    bool depthwise, bias, relu;
};

cv::dnn::LayerParams convolution(const Shape& s, cv::RNG& random)
{
    cv::dnn::LayerParams params;
    params.name = "conv";
    params.type = "Convolution";
    const int weights[] = {s.outputs, s.depthwise ? 1 : s.channels, s.side, s.side};
    params.blobs.emplace_back(4, weights, CV_32F);
    random.fill(params.blobs.back(), cv::RNG::UNIFORM, -1.0, 1.0);
    if (s.bias) {
        params.blobs.emplace_back(1, s.outputs, CV_32F);
        random.fill(params.blobs.back(), cv::RNG::UNIFORM, -1.0, 1.0);
    }
    const int kernel[] = {s.side, s.side}, stride[] = {s.stride, s.stride}, dilation[] = {s.dilation, s.dilation};
    const int pad[] = {s.pad, s.pad, s.pad, s.pad};
    params.set("kernel_size", cv::dnn::DictValue::arrayInt(kernel, 2));
    params.set("stride", cv::dnn::DictValue::arrayInt(stride, 2));
    params.set("dilation", cv::dnn::DictValue::arrayInt(dilation, 2));
    params.set("pad", cv::dnn::DictValue::arrayInt(pad, 4));
    params.set("group", s.depthwise ? s.channels : 1);
    params.set("num_output", s.outputs);
    params.set("bias_term", s.bias);
    return params;
}

// Makes the network's layers, with ours where they apply (when `ours`) as the networks' readers do.
void makeLayers(cv::dnn::Net& net, bool ours)
{
    if (ours) {
        const ConvolutionLayers layers;
        ConvolutionLayers::makeAll(net);
    } else {
        ConvolutionLayers::makeAll(net);
    }
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

cv::Mat run(cv::dnn::Net& net, const cv::Mat& input)
{
    net.setInput(input);
    return net.forward().clone();
}

// Equal to rounding: the same sums in another order.
void expectClose(const cv::Mat& theirs, const cv::Mat& ours)
{
    ASSERT_EQ(theirs.size, ours.size);
    EXPECT_LE(cv::norm(theirs, ours, cv::NORM_INF), 1e-4 * (1 + cv::norm(theirs, cv::NORM_INF)));
}

// One layer (and a ReLU after it when the shape has one) by OpenCV and by ours, on the same
// weights and a batch of two inputs; ours must be `type`.
void compareWithOpenCV(const Shape& s, const std::string& type, cv::RNG& random)
{
    SCOPED_TRACE(s.what);
    const cv::dnn::LayerParams params = convolution(s, random);
    const int inputShape[] = {2, s.channels, s.height, s.width};
    cv::Mat input(4, inputShape, CV_32F);
    random.fill(input, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::Mat results[2];
    for (const bool ours : {false, true}) {
        cv::dnn::Net net;
        cv::dnn::LayerParams copy = params;
        const int id = net.addLayerToPrev(copy.name, copy.type, copy);
        if (s.relu) {
            cv::dnn::LayerParams relu;
            net.addLayerToPrev("relu", "ReLU", relu);
        }
        makeLayers(net, ours);
        EXPECT_EQ(net.getLayer(id)->type, ours ? type : "Convolution");
        results[ours] = run(net, input);
    }
    expectClose(results[0], results[1]);
    if (s.relu)
        EXPECT_GE(*std::min_element(results[1].begin<float>(), results[1].end<float>()), 0.0f);
}

bool haveAvx512()
{
    return __builtin_cpu_supports("avx512f");
}
bool haveAvx2()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// The kernels this processor can run, as values of ConvolutionLayers::avx512Allowed.
std::vector<bool> kernels()
{
    std::vector<bool> allowed;
    if (haveAvx512())
        allowed.push_back(true);
    if (haveAvx2())
        allowed.push_back(false);
    return allowed;
}

// Runs the rest of the scope with one set of kernels.
struct KernelChoice {
    explicit KernelChoice(bool avx512) { ConvolutionLayers::avx512Allowed = avx512; }
    ~KernelChoice() { ConvolutionLayers::avx512Allowed = true; }
};

// compareWithOpenCV for every shape with every set of kernels the processor has.
void compareOnEveryKernel(std::initializer_list<Shape> shapes, const std::string& type, cv::RNG random)
{
    for (const bool avx512 : kernels()) {
        SCOPED_TRACE(avx512 ? "AVX-512" : "AVX2");
        const KernelChoice choice(avx512);
        for (const Shape& s : shapes)
            compareWithOpenCV(s, type, random);
    }
}
} // namespace

// The segmenter's common layer, a detector's pointwise layer, and the edges of the blocking:
// outputs short of a block of eight, pictures narrower than a tile of 32 pixels and tiles
// across rows, more channels than one panel holds, a stride, taps mostly outside the
// picture, outputs split between threads on a small picture.
TEST(PanelConvolution, MatchesOpenCVsOwn)
{
    if (kernels().empty())
        GTEST_SKIP() << "OpenCV's own convolution serves processors without AVX2";
    compareOnEveryKernel(
        {
            {"the segmenter's common layer", 64, 40, 64, 32, 3, 1, 1, 1, false, true, true},
            {"5 outputs, 70 channels, 9 wide", 70, 13, 9, 5, 3, 1, 1, 1, false, true, true},
            {"one output without bias or ReLU", 16, 33, 47, 1, 3, 1, 1, 1, false, false, false},
            {"a stride of two on an odd size", 3, 37, 51, 16, 3, 2, 1, 1, false, true, true},
            {"dilation of 8 on a 6 × 7 picture", 8, 6, 7, 12, 3, 1, 8, 8, false, false, true},
            {"no padding", 12, 20, 35, 24, 3, 1, 2, 0, false, true, false},
            {"200 outputs of a 4 × 4 picture", 40, 4, 4, 200, 3, 1, 2, 2, false, true, true},
            {"pointwise, 96 channels", 96, 24, 24, 48, 1, 1, 1, 0, false, true, true},
            {"pointwise, 300 channels (two panels), 7 × 5", 300, 7, 5, 20, 1, 1, 1, 0, false, true, false},
        },
        "PanelConvolution", cv::RNG(7));
}

// The detectors' depthwise layers: 3 × 3 with and without a stride of two (the detectors pad
// before those themselves), the body detector's 5 × 5, and dilation and padding at once.
TEST(DepthwiseConvolution, MatchesOpenCVsOwn)
{
    if (kernels().empty())
        GTEST_SKIP() << "OpenCV's own convolution serves processors without AVX2";
    compareOnEveryKernel(
        {
            {"3 × 3, padded", 32, 24, 24, 32, 3, 1, 1, 1, true, true, true},
            {"3 × 3, a stride of two, unpadded, odd sizes", 16, 13, 41, 16, 3, 2, 1, 0, true, true, false},
            {"3 × 3, a stride of two, padded", 6, 15, 17, 6, 3, 2, 1, 1, true, false, true},
            {"5 × 5, padded", 8, 9, 7, 8, 5, 1, 1, 2, true, true, true},
            {"3 × 3, dilation 2, padded", 4, 10, 10, 4, 3, 1, 2, 2, true, false, true},
        },
        "DepthwiseConvolution", cv::RNG(5));
}

// The segmenter's residual blocks: a convolution and ReLU whose result is summed with an
// earlier one's. OpenCV fuses such sums into its own convolution; with ours in between the
// network must still add them once, after the ReLU.
TEST(ConvolutionLayers, ResidualSumsAfterOursMatchOpenCVsOwn)
{
    if (kernels().empty())
        GTEST_SKIP() << "OpenCV's own convolution serves processors without AVX2";
    cv::RNG random(11);
    const Shape layer {"", 16, 24, 40, 16, 3, 1, 1, 1, false, true, true};
    const cv::dnn::LayerParams first = convolution(layer, random), second = convolution(layer, random);
    const int inputShape[] = {1, 16, 24, 40};
    cv::Mat input(4, inputShape, CV_32F);
    random.fill(input, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::Mat results[2];
    for (const bool ours : {false, true}) {
        cv::dnn::Net net;
        cv::dnn::LayerParams a = first, b = second, relu, sum;
        a.name = "a";
        b.name = "b";
        sum.set("operation", "sum");
        const int idA = net.addLayerToPrev("a", "Convolution", a);
        const int reluA = net.addLayerToPrev("reluA", "ReLU", relu);
        const int idB = net.addLayerToPrev("b", "Convolution", b);
        net.addLayerToPrev("reluB", "ReLU", relu);
        const int idSum = net.addLayerToPrev("sum", "Eltwise", sum);
        net.connect(reluA, 0, idSum, 1);
        makeLayers(net, ours);
        EXPECT_EQ(net.getLayer(idA)->type, ours ? "PanelConvolution" : "Convolution");
        EXPECT_EQ(net.getLayer(idB)->type, ours ? "PanelConvolution" : "Convolution");
        EXPECT_EQ(net.getLayer(idSum)->type, ours ? "Sum" : "Eltwise");
        results[ours] = run(net, input);
    }
    expectClose(results[0], results[1]);
}

// The detectors' residual joins, with and without the ReLU after them, by OpenCV and by ours:
// the same additions in the same order, so the very same values. Sizes that leave a tail
// short of a vector, and one large enough to be shared between threads.
TEST(SumLayer, MatchesOpenCVsOwnExactly)
{
    if (!haveAvx2())
        GTEST_SKIP() << "OpenCV's own sum serves processors without AVX2";
    const struct {
        const char* what;
        int inputs, batch, channels, height, width;
        bool relu;
    } cases[] = {
        {"two inputs and a ReLU", 2, 1, 32, 24, 24, true},
        {"three inputs, 3 × 7 × 5 values a picture", 3, 2, 3, 7, 5, false},
        {"a ReLU after an odd count", 2, 1, 1, 1, 13, true},
        {"shared between threads", 2, 2, 16, 64, 80, true},
    };
    cv::RNG random(13);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int shape[] = {c.batch, c.channels, c.height, c.width};
        std::vector<cv::Mat> inputs(size_t(c.inputs));
        std::vector<cv::String> names;
        for (cv::Mat& input : inputs) {
            input.create(4, shape, CV_32F);
            random.fill(input, cv::RNG::UNIFORM, -1.0, 1.0);
            names.push_back("in" + std::to_string(names.size()));
        }
        cv::Mat results[2];
        for (const bool ours : {false, true}) {
            cv::dnn::Net net;
            net.setInputsNames(names);
            cv::dnn::LayerParams sum, relu;
            const int id = net.addLayer("sum", "Eltwise", sum);
            for (int i = 0; i < c.inputs; ++i)
                net.connect(0, i, id, i);
            if (c.relu)
                net.addLayerToPrev("relu", "ReLU", relu);
            makeLayers(net, ours);
            EXPECT_EQ(net.getLayer(id)->type, ours ? "Sum" : "Eltwise");
            for (int i = 0; i < c.inputs; ++i)
                net.setInput(inputs[size_t(i)], names[size_t(i)]);
            results[ours] = net.forward().clone();
        }
        ASSERT_EQ(results[0].size, results[1].size);
        EXPECT_EQ(cv::norm(results[0], results[1], cv::NORM_INF), 0.0);
        if (c.relu)
            EXPECT_GE(*std::min_element(results[1].begin<float>(), results[1].end<float>()), 0.0f);
    }
}

// Which layer each convolution gets; everything else keeps OpenCV's own.
TEST(ConvolutionLayers, OthersKeepOpenCVsOwn)
{
    const bool vectors = haveAvx2() || haveAvx512();
    const std::string panel = vectors ? "PanelConvolution" : "Convolution";
    const std::string depthwiseType = vectors ? "DepthwiseConvolution" : "Convolution";
    const Shape full {"", 8, 10, 10, 8, 3, 1, 1, 1, false, true, true};
    const Shape depthwise {"", 8, 10, 10, 8, 3, 1, 1, 1, true, true, true};
    const Shape wide {"", 8, 10, 10, 8, 5, 1, 1, 2, false, true, true};
    const Shape doubling {"", 8, 10, 10, 16, 3, 1, 1, 1, true, true, true}; // two outputs a channel
    const auto nothing = [](cv::dnn::LayerParams&) {};
    const auto grouped = [](cv::dnn::LayerParams& p) { p.set("group", 2); };
    const auto uneven = [](cv::dnn::LayerParams& p) {
        const int pad[] = {1, 0, 1, 0};
        p.set("pad", cv::dnn::DictValue::arrayInt(pad, 4));
    };
    const struct {
        const char* what;
        const Shape& shape;
        std::function<void(cv::dnn::LayerParams&)> change;
        std::string type;
    } cases[] = {
        {"3 × 3", full, nothing, panel},
        {"depthwise", depthwise, nothing, depthwiseType},
        {"two groups", full, grouped, "Convolution"},
        {"uneven padding", full, uneven, "Convolution"},
        {"uneven depthwise padding", depthwise, uneven, "Convolution"},
        {"5 × 5", wide, nothing, "Convolution"},
        {"two outputs a channel", doubling, nothing, "Convolution"},
    };
    cv::RNG random(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cv::dnn::LayerParams params = convolution(c.shape, random);
        c.change(params);
        EXPECT_EQ(ConvolutionLayers::create(params)->type, c.type);
    }

    // Sums only: products, maxima, weighted sums (a difference is one) stay OpenCV's.
    const std::string plainSum = haveAvx2() ? "Sum" : "Eltwise";
    const float minusOne[] = {1.0f, -1.0f};
    const struct {
        const char* what;
        std::function<void(cv::dnn::LayerParams&)> change;
        std::string type;
    } sums[] = {
        {"a sum", nothing, plainSum},
        {"a sum by name", [](cv::dnn::LayerParams& p) { p.set("operation", "SUM"); }, plainSum},
        {"a product", [](cv::dnn::LayerParams& p) { p.set("operation", "prod"); }, "Eltwise"},
        {"a maximum", [](cv::dnn::LayerParams& p) { p.set("operation", "max"); }, "Eltwise"},
        {"a difference", [&](cv::dnn::LayerParams& p) { p.set("coeff", cv::dnn::DictValue::arrayReal(minusOne, 2)); },
         "Eltwise"},
        {"channels of the first input", [](cv::dnn::LayerParams& p) { p.set("output_channels_mode", "input_0"); },
         "Eltwise"},
    };
    for (const auto& c : sums) {
        SCOPED_TRACE(c.what);
        cv::dnn::LayerParams params;
        params.type = "Eltwise";
        c.change(params);
        EXPECT_EQ(ConvolutionLayers::createSum(params)->type, c.type);
    }
}
