#include "Engine/analysis/Convolution3x3.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <vector>

namespace {
struct Shape {
    const char* what;
    int channels, height, width, outputs;
    int stride, dilation, pad;
    bool bias, relu;
};

cv::dnn::LayerParams convolution(const Shape& s, cv::RNG& random)
{
    cv::dnn::LayerParams params;
    params.name = "conv";
    params.type = "Convolution";
    const int weights[] = {s.outputs, s.channels, 3, 3};
    params.blobs.emplace_back(4, weights, CV_32F);
    random.fill(params.blobs.back(), cv::RNG::UNIFORM, -1.0, 1.0);
    if (s.bias) {
        params.blobs.emplace_back(1, s.outputs, CV_32F);
        random.fill(params.blobs.back(), cv::RNG::UNIFORM, -1.0, 1.0);
    }
    const int kernel[] = {3, 3}, stride[] = {s.stride, s.stride}, dilation[] = {s.dilation, s.dilation};
    const int pad[] = {s.pad, s.pad, s.pad, s.pad};
    params.set("kernel_size", cv::dnn::DictValue::arrayInt(kernel, 2));
    params.set("stride", cv::dnn::DictValue::arrayInt(stride, 2));
    params.set("dilation", cv::dnn::DictValue::arrayInt(dilation, 2));
    params.set("pad", cv::dnn::DictValue::arrayInt(pad, 4));
    params.set("group", 1);
    params.set("num_output", s.outputs);
    params.set("bias_term", s.bias);
    return params;
}

// Makes the network's layers with ours registered for "Convolution" (when `ours`), as the
// segmenter does, and returns the types they got.
std::vector<std::string> makeLayers(cv::dnn::Net& net, bool ours)
{
    if (ours)
        cv::dnn::LayerFactory::registerLayer("Convolution", Convolution3x3::create);
    std::vector<std::string> types;
    for (const cv::String& name : net.getLayerNames())
        types.push_back(net.getLayer(net.getLayerId(name))->type);
    if (ours)
        cv::dnn::LayerFactory::unregisterLayer("Convolution");
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return types;
}

cv::Mat run(cv::dnn::Net& net, const cv::Mat& input)
{
    net.setInput(input);
    return net.forward().clone();
}

bool haveAvx512()
{
    return __builtin_cpu_supports("avx512f");
}
bool haveAvx2()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// The kernels this processor can run, as values of Convolution3x3::avx512Allowed.
std::vector<bool> kernels()
{
    std::vector<bool> allowed;
    if (haveAvx512())
        allowed.push_back(true);
    if (haveAvx2())
        allowed.push_back(false);
    return allowed;
}

// Runs the rest of the scope with one kernel.
struct KernelChoice {
    explicit KernelChoice(bool avx512) { Convolution3x3::avx512Allowed = avx512; }
    ~KernelChoice() { Convolution3x3::avx512Allowed = true; }
};
} // namespace

// Ours against OpenCV's own on the same weights and input: the segmenter's common layer, and
// the edges of its blocking (outputs short of a block of eight, pictures narrower than a tile
// of 32 pixels and tiles across rows, more channels than one panel holds, a stride, taps
// mostly outside the picture, outputs split between threads on a small picture).
TEST(Convolution3x3, MatchesOpenCVsOwn)
{
    if (kernels().empty())
        GTEST_SKIP() << "OpenCV's own convolution serves processors without AVX2";
    const Shape shapes[] = {
        {"the segmenter's common layer", 64, 40, 64, 32, 1, 1, 1, true, true},
        {"5 outputs, 70 channels, 9 wide", 70, 13, 9, 5, 1, 1, 1, true, true},
        {"one output without bias or ReLU", 16, 33, 47, 1, 1, 1, 1, false, false},
        {"a stride of two on an odd size", 3, 37, 51, 16, 2, 1, 1, true, true},
        {"dilation of 8 on a 6 × 7 picture", 8, 6, 7, 12, 1, 8, 8, false, true},
        {"no padding", 12, 20, 35, 24, 1, 2, 0, true, false},
        {"200 outputs of a 4 × 4 picture", 40, 4, 4, 200, 1, 2, 2, true, true},
    };
    cv::RNG random(7);
    for (const bool avx512 : kernels()) {
        for (const Shape& s : shapes) {
            SCOPED_TRACE(s.what);
            SCOPED_TRACE(avx512 ? "AVX-512" : "AVX2");
            const KernelChoice choice(avx512);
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
                EXPECT_EQ(net.getLayer(id)->type, ours ? "Convolution3x3" : "Convolution");
                results[ours] = run(net, input);
            }
            ASSERT_EQ(results[0].size, results[1].size);
            EXPECT_LE(cv::norm(results[0], results[1], cv::NORM_INF), 1e-4 * (1 + cv::norm(results[0], cv::NORM_INF)));
            if (s.relu)
                EXPECT_GE(*std::min_element(results[1].begin<float>(), results[1].end<float>()), 0.0f);
        }
    }
}

// The segmenter's residual blocks: a convolution and ReLU whose result is summed with an
// earlier one's. OpenCV fuses such sums into its own convolution; with ours in between the
// network must still add them once, after the ReLU.
TEST(Convolution3x3, ResidualSumsAfterItMatchOpenCVsOwn)
{
    if (kernels().empty())
        GTEST_SKIP() << "OpenCV's own convolution serves processors without AVX2";
    cv::RNG random(11);
    const Shape layer {"", 16, 24, 40, 16, 1, 1, 1, true, true};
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
        EXPECT_EQ(net.getLayer(idA)->type, ours ? "Convolution3x3" : "Convolution");
        EXPECT_EQ(net.getLayer(idB)->type, ours ? "Convolution3x3" : "Convolution");
        results[ours] = run(net, input);
    }
    EXPECT_LE(cv::norm(results[0], results[1], cv::NORM_INF), 1e-4 * (1 + cv::norm(results[0], cv::NORM_INF)));
}

// Everything else keeps OpenCV's own layer.
TEST(Convolution3x3, LeavesOtherConvolutionsToOpenCV)
{
    cv::RNG random(3);
    const Shape base {"", 8, 10, 10, 8, 1, 1, 1, true, true};
    const auto grouped = [](cv::dnn::LayerParams& p) { p.set("group", 2); };
    const auto uneven = [](cv::dnn::LayerParams& p) {
        const int pad[] = {1, 0, 1, 0};
        p.set("pad", cv::dnn::DictValue::arrayInt(pad, 4));
    };
    const auto wide = [](cv::dnn::LayerParams& p) {
        const int weights[] = {8, 8, 5, 5}, kernel[] = {5, 5};
        p.blobs[0] = cv::Mat(4, weights, CV_32F, cv::Scalar(0.1));
        p.set("kernel_size", cv::dnn::DictValue::arrayInt(kernel, 2));
    };
    for (void (*change)(cv::dnn::LayerParams&) : {+grouped, +uneven, +wide}) {
        cv::dnn::LayerParams params = convolution(base, random);
        change(params);
        EXPECT_FALSE(Convolution3x3::accepts(params));
        EXPECT_EQ(Convolution3x3::create(params)->type, "Convolution");
    }
    cv::dnn::LayerParams plain = convolution(base, random);
    EXPECT_EQ(Convolution3x3::accepts(plain), haveAvx512() || haveAvx2());
}
