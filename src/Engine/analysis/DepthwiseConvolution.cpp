#include "Engine/analysis/DepthwiseConvolution.h"

#include <opencv2/core/utility.hpp>

#include <immintrin.h>

#include <algorithm>
#include <vector>

namespace {
using RowFilter = int (*)(const float* const* rows, const float* weights, int side, int stride, int dilation, int width,
                          float bias, bool relu, float* out);

// One output row of one channel from `from` on: out[x] = bias + Σ weights[ky][kx] ·
// rows[ky][x · stride + kx · dilation], then the ReLU. The sums stay in a register across the
// taps. The vector versions below do the same and return where they stopped: they leave the
// last few pixels (or, for larger strides, all of them) to this one.
void filterRowScalar(const float* const* rows, const float* weights, int side, int stride, int dilation, int width,
                     float bias, bool relu, float* out, int from)
{
    for (int x = from; x < width; ++x) {
        float sum = bias;
        for (int ky = 0; ky < side; ++ky)
            for (int kx = 0; kx < side; ++kx)
                sum += weights[ky * side + kx] * rows[ky][x * stride + kx * dilation];
        out[x] = relu ? std::max(sum, 0.0f) : sum;
    }
}

// 16 pixels at a time, the last few under a mask; a stride of two takes the even ones of 31
// values (never the 32nd, which can lie past the channel's end).
__attribute__((target("avx512f"))) int filterRowAvx512(const float* const* rows, const float* weights, int side, int stride,
                                                       int dilation, int width, float bias, bool relu, float* out)
{
    if (stride > 2)
        return 0;
    const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    for (int x = 0; x < width; x += 16) {
        const int n = std::min(16, width - x);
        const __mmask16 pixels = __mmask16((1u << n) - 1);
        // The values a stride of two reads: 2n − 1 of them, in two vectors.
        const int spread = 2 * n - 1;
        const __mmask16 low = __mmask16((1u << std::min(16, spread)) - 1);
        const __mmask16 high = __mmask16((1u << std::max(0, spread - 16)) - 1);
        __m512 sum = _mm512_set1_ps(bias);
        for (int ky = 0; ky < side; ++ky)
            for (int kx = 0; kx < side; ++kx) {
                const float* in = rows[ky] + kx * dilation + x * stride;
                const __m512 values = stride == 1
                    ? _mm512_maskz_loadu_ps(pixels, in)
                    : _mm512_permutex2var_ps(_mm512_maskz_loadu_ps(low, in), evens, _mm512_maskz_loadu_ps(high, in + 16));
                sum = _mm512_fmadd_ps(_mm512_set1_ps(weights[ky * side + kx]), values, sum);
            }
        if (relu)
            sum = _mm512_maskz_max_ps(0xffff, sum, _mm512_setzero_ps()); // masked: GCC 12 warns about the plain one
        _mm512_mask_storeu_ps(out + x, pixels, sum);
    }
    return width;
}

// 8 pixels at a time; a stride of two takes the even ones of 15 values.
__attribute__((target("avx2,fma"))) int filterRowAvx2(const float* const* rows, const float* weights, int side, int stride,
                                                      int dilation, int width, float bias, bool relu, float* out)
{
    if (stride > 2)
        return 0;
    const __m256i firstSeven = _mm256_set_epi32(0, -1, -1, -1, -1, -1, -1, -1);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256 sum = _mm256_set1_ps(bias);
        for (int ky = 0; ky < side; ++ky)
            for (int kx = 0; kx < side; ++kx) {
                const float* in = rows[ky] + kx * dilation + x * stride;
                __m256 values;
                if (stride == 1) {
                    values = _mm256_loadu_ps(in);
                } else {
                    // a0 a2 b0 b2 | a4 a6 b4 b6, then the middle quarters swapped.
                    const __m256 pairs = _mm256_shuffle_ps(_mm256_loadu_ps(in), _mm256_maskload_ps(in + 8, firstSeven),
                                                           _MM_SHUFFLE(2, 0, 2, 0));
                    values = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(pairs), _MM_SHUFFLE(3, 1, 2, 0)));
                }
                sum = _mm256_fmadd_ps(_mm256_set1_ps(weights[ky * side + kx]), values, sum);
            }
        if (relu)
            sum = _mm256_max_ps(sum, _mm256_setzero_ps());
        _mm256_storeu_ps(out + x, sum);
    }
    return x;
}

// Per worker thread, kept: the channel with its zero border.
float* borderedBuffer(size_t floats)
{
    thread_local std::vector<float> buffer;
    if (buffer.size() < floats)
        buffer.resize(floats);
    return buffer.data();
}
} // namespace

bool DepthwiseConvolution::accepts(const cv::dnn::LayerParams& params)
{
    const std::optional<ConvolutionLayers::Shape> shape = ConvolutionLayers::shapeOf(params);
    return ConvolutionLayers::haveVectors() && shape && shape->inputsPerGroup == 1 && shape->group == shape->outputs
        && shape->group > 1 && shape->side % 2 == 1 && shape->side <= 7;
}

DepthwiseConvolution::DepthwiseConvolution(const cv::dnn::LayerParams& params)
    : Common(params, "DepthwiseConvolution")
{ }

void DepthwiseConvolution::compute(const cv::Mat& input, cv::Mat& output)
{
    const int height = input.size[2], width = input.size[3];
    const int outHeight = output.size[2], outWidth = output.size[3];
    const int channels = m_shape.outputs, side = m_shape.side, stride = m_shape.stride;
    const int dilation = m_shape.dilation, pad = m_shape.pad;
    const int borderedWidth = width + 2 * pad;
    const size_t bordered = size_t(height + 2 * pad) * borderedWidth;
    const float* weights = blobs[0].ptr<float>();
    const float* bias = blobs.size() > 1 ? blobs[1].ptr<float>() : nullptr;
    const int planes = input.size[0] * channels;
    // The layer is made only where one of the two runs (ConvolutionLayers::haveVectors).
    const RowFilter filter = m_avx512 ? filterRowAvx512 : filterRowAvx2;
    const auto work = [&](const cv::Range& range) {
        float* border = pad > 0 ? borderedBuffer(bordered) : nullptr;
        const float* rows[7]; // a row of the channel for each row of the kernel
        for (int plane = range.start; plane < range.end; ++plane) {
            const int channel = plane % channels;
            const float* in = input.ptr<float>() + size_t(plane) * height * width;
            float* out = output.ptr<float>() + size_t(plane) * outHeight * outWidth;
            const float* source = in;
            int sourceWidth = width;
            if (border) {
                std::fill(border, border + bordered, 0.0f);
                for (int y = 0; y < height; ++y)
                    std::copy_n(in + size_t(y) * width, width, border + size_t(y + pad) * borderedWidth + pad);
                source = border;
                sourceWidth = borderedWidth;
            }
            const float* kernel = weights + size_t(channel) * side * side;
            for (int y = 0; y < outHeight; ++y) {
                for (int ky = 0; ky < side; ++ky)
                    rows[ky] = source + size_t(y * stride + ky * dilation) * sourceWidth;
                const float b = bias ? bias[channel] : 0.0f;
                float* row = out + size_t(y) * outWidth;
                const int done = filter(rows, kernel, side, stride, dilation, outWidth, b, m_relu, row);
                filterRowScalar(rows, kernel, side, stride, dilation, outWidth, b, m_relu, row, done);
            }
        }
    };
    cv::parallel_for_(cv::Range(0, planes), work, std::min(planes, 4 * std::max(1, cv::getNumThreads())));
}
