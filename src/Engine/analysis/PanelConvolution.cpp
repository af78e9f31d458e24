#include "Engine/analysis/PanelConvolution.h"

#include <opencv2/core/utility.hpp>

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr int blockOutputs = 8; // outputs a block: 16 sums in registers with the two pixel vectors
constexpr int tilePixels = 32; // pixels a tile: two vectors
// A panel: up to 288 rows of taps (32 input channels of a 3 × 3 kernel, 288 of a 1 × 1) of
// 8 tiles, 288 KiB, which the core's second level cache holds while every block of outputs
// passes over it.
constexpr int panelTiles = 8;
constexpr int panelRows = 288;

struct Geometry {
    int side, taps; // the kernel's width and height, and their product
    int channels, height, width;
    int outputs, outHeight, outWidth;
    int stride, dilation, pad;
    int pixels() const { return outHeight * outWidth; }
};

// Input rows for output pixels [first, first + count) of one tile, for channels
// [c0, c0 + cn): row (c - c0) * taps + tap holds 32 values, zero outside the picture and past
// the last pixel.
void gatherTile(const float* input, const Geometry& g, int c0, int cn, int first, int count, float* tile)
{
    struct Run {
        int y, x, length, at;
    };
    Run runs[tilePixels];
    int runCount = 0;
    for (int at = 0; at < count;) {
        const int pixel = first + at;
        const int y = pixel / g.outWidth, x = pixel % g.outWidth;
        const int length = std::min(count - at, g.outWidth - x);
        runs[runCount++] = {y, x, length, at};
        at += length;
    }
    const size_t plane = size_t(g.height) * g.width;
    for (int c = 0; c < cn; ++c) {
        const float* source = input + (c0 + c) * plane;
        for (int ky = 0; ky < g.side; ++ky)
            for (int kx = 0; kx < g.side; ++kx) {
                float* row = tile + ((c * g.taps) + ky * g.side + kx) * tilePixels;
                if (count < tilePixels)
                    std::fill(row + count, row + tilePixels, 0.0f);
                for (int r = 0; r < runCount; ++r) {
                    const Run& run = runs[r];
                    float* to = row + run.at;
                    const int iy = run.y * g.stride + ky * g.dilation - g.pad;
                    if (iy < 0 || iy >= g.height) {
                        std::fill(to, to + run.length, 0.0f);
                        continue;
                    }
                    const float* line = source + size_t(iy) * g.width;
                    const int ix = run.x * g.stride + kx * g.dilation - g.pad;
                    if (g.stride == 1) {
                        // Whole run inside but for a few columns at the picture's edges.
                        const int from = std::clamp(-ix, 0, run.length);
                        const int to_ = std::clamp(g.width - ix, from, run.length);
                        std::fill(to, to + from, 0.0f);
                        std::memcpy(to + from, line + ix + from, size_t(to_ - from) * sizeof(float));
                        std::fill(to + to_, to + run.length, 0.0f);
                    } else {
                        for (int i = 0; i < run.length; ++i) {
                            const int column = ix + i * g.stride;
                            to[i] = column >= 0 && column < g.width ? line[column] : 0.0f;
                        }
                    }
                }
            }
    }
}

// out[r][0, n) (+)= Σk weights[r][k] · tile[k][0, n) for the block's `rows` outputs, whose
// weights are `weightStride` apart: from the bias on the first part of the inputs, from what
// is in `out` after it; the ReLU on the last. The weights are read where OpenCV keeps them:
// eight rows read in step cost no more than one packed row, and need no copy. The tile's rows
// are `tileStride` apart, each 32 values long: a gathered panel's, or a pointwise layer's
// input planes read where they are.
__attribute__((target("avx512f"))) void multiplyTile(const float* weights, size_t weightStride, const float* tile,
                                                     size_t tileStride, int rowsOfTaps, float* out, size_t outStride,
                                                     int rows, int n, bool first, bool last, const float* bias, bool relu)
{
    const float* w[blockOutputs];
    for (int r = 0; r < blockOutputs; ++r)
        w[r] = weights + std::min(r, rows - 1) * weightStride; // past the last output: computed, never stored
    const __mmask16 mask0 = n >= 16 ? __mmask16(0xffff) : __mmask16((1u << n) - 1);
    const __mmask16 mask1 = n >= 32 ? __mmask16(0xffff) : n <= 16 ? __mmask16(0) : __mmask16((1u << (n - 16)) - 1);
    __m512 sum[blockOutputs][2];
#pragma GCC unroll 8
    for (int r = 0; r < blockOutputs; ++r) {
        if (first) {
            sum[r][0] = sum[r][1] = _mm512_set1_ps(bias ? bias[std::min(r, rows - 1)] : 0.0f);
        } else if (r < rows) {
            sum[r][0] = _mm512_maskz_loadu_ps(mask0, out + r * outStride);
            sum[r][1] = _mm512_maskz_loadu_ps(mask1, out + r * outStride + 16);
        } else {
            sum[r][0] = sum[r][1] = _mm512_setzero_ps();
        }
    }
    for (int k = 0; k < rowsOfTaps; ++k) {
        const __m512 left = _mm512_loadu_ps(tile + k * tileStride);
        const __m512 right = _mm512_loadu_ps(tile + k * tileStride + 16);
#pragma GCC unroll 8
        for (int r = 0; r < blockOutputs; ++r) {
            const __m512 weight = _mm512_set1_ps(w[r][k]);
            sum[r][0] = _mm512_fmadd_ps(weight, left, sum[r][0]);
            sum[r][1] = _mm512_fmadd_ps(weight, right, sum[r][1]);
        }
    }
    if (last && relu) {
        // The masked form: GCC 12 warns about the unmasked one's undefined fill.
        const __m512 zero = _mm512_setzero_ps();
        const __mmask16 all = 0xffff;
#pragma GCC unroll 8
        for (int r = 0; r < blockOutputs; ++r) {
            sum[r][0] = _mm512_maskz_max_ps(all, sum[r][0], zero);
            sum[r][1] = _mm512_maskz_max_ps(all, sum[r][1], zero);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < blockOutputs; ++r) {
        if (r < rows) {
            _mm512_mask_storeu_ps(out + r * outStride, mask0, sum[r][0]);
            _mm512_mask_storeu_ps(out + r * outStride + 16, mask1, sum[r][1]);
        }
    }
}

// The same for processors with AVX2 but not AVX-512: the block in quarters of four outputs
// and 16 pixels, which fit the sixteen vector registers; a tile short of 32 pixels goes
// through a scratch block.
__attribute__((target("avx2,fma"))) void multiplyTileAvx2(const float* weights, size_t weightStride, const float* tile,
                                                          size_t tileStride, int rowsOfTaps, float* out, size_t outStride,
                                                          int rows, int n, bool first, bool last, const float* bias,
                                                          bool relu)
{
    const float* w[blockOutputs];
    for (int r = 0; r < blockOutputs; ++r)
        w[r] = weights + std::min(r, rows - 1) * weightStride;
    alignas(32) float scratch[blockOutputs][tilePixels];
    float* sums = out;
    size_t sumStride = outStride;
    if (n < tilePixels) {
        sums = &scratch[0][0];
        sumStride = tilePixels;
        for (int r = 0; r < rows; ++r) {
            std::fill(scratch[r], scratch[r] + tilePixels, 0.0f);
            if (!first)
                std::copy_n(out + r * outStride, n, scratch[r]);
        }
    }
    for (int r0 = 0; r0 < rows; r0 += 4) {
        for (int part = 0; part < tilePixels; part += 16) {
            __m256 sum[4][2];
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r) {
                if (first) {
                    sum[r][0] = sum[r][1] = _mm256_set1_ps(bias ? bias[std::min(r0 + r, rows - 1)] : 0.0f);
                } else if (r0 + r < rows) {
                    sum[r][0] = _mm256_loadu_ps(sums + (r0 + r) * sumStride + part);
                    sum[r][1] = _mm256_loadu_ps(sums + (r0 + r) * sumStride + part + 8);
                } else {
                    sum[r][0] = sum[r][1] = _mm256_setzero_ps();
                }
            }
            for (int k = 0; k < rowsOfTaps; ++k) {
                const __m256 left = _mm256_loadu_ps(tile + k * tileStride + part);
                const __m256 right = _mm256_loadu_ps(tile + k * tileStride + part + 8);
#pragma GCC unroll 4
                for (int r = 0; r < 4; ++r) {
                    const __m256 weight = _mm256_broadcast_ss(w[r0 + r] + k);
                    sum[r][0] = _mm256_fmadd_ps(weight, left, sum[r][0]);
                    sum[r][1] = _mm256_fmadd_ps(weight, right, sum[r][1]);
                }
            }
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r) {
                if (last && relu) {
                    sum[r][0] = _mm256_max_ps(sum[r][0], _mm256_setzero_ps());
                    sum[r][1] = _mm256_max_ps(sum[r][1], _mm256_setzero_ps());
                }
                if (r0 + r < rows) {
                    _mm256_storeu_ps(sums + (r0 + r) * sumStride + part, sum[r][0]);
                    _mm256_storeu_ps(sums + (r0 + r) * sumStride + part + 8, sum[r][1]);
                }
            }
        }
    }
    if (n < tilePixels)
        for (int r = 0; r < rows; ++r)
            std::copy_n(scratch[r], n, out + r * outStride);
}

// Per worker thread, kept: a fresh panel for every part of every layer would fault its pages in each time.
float* panelBuffer(size_t floats)
{
    thread_local std::vector<float> buffer;
    constexpr size_t align = 64 / sizeof(float);
    if (buffer.size() < floats + align)
        buffer.resize(floats + align);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    return buffer.data() + (align - (address / sizeof(float)) % align) % align;
}
} // namespace

bool PanelConvolution::accepts(const cv::dnn::LayerParams& params)
{
    const std::optional<ConvolutionLayers::Shape> shape = ConvolutionLayers::shapeOf(params);
    return ConvolutionLayers::haveVectors() && shape && shape->group == 1 && (shape->side == 3 || shape->side == 1);
}

PanelConvolution::PanelConvolution(const cv::dnn::LayerParams& params)
    : Common(params, "PanelConvolution")
{ }

void PanelConvolution::compute(const cv::Mat& input, cv::Mat& output)
{
    const int taps = m_shape.side * m_shape.side;
    const Geometry g {m_shape.side,   taps,           input.size[1],  input.size[2],    input.size[3], m_shape.outputs,
                      output.size[2], output.size[3], m_shape.stride, m_shape.dilation, m_shape.pad};
    const int pixels = g.pixels();
    const int rowsOfTaps = g.channels * taps;
    const int panelPixels = panelTiles * tilePixels;
    const int pixelBlocks = (pixels + panelPixels - 1) / panelPixels;
    const int outputBlocks = (g.outputs + blockOutputs - 1) / blockOutputs;
    // Small pictures with many outputs: split the outputs too, so every thread has work.
    const int wanted = 3 * std::max(1, cv::getNumThreads());
    const int groupsWanted = std::clamp((wanted + pixelBlocks - 1) / pixelBlocks, 1, outputBlocks);
    const int blocksPerGroup = (outputBlocks + groupsWanted - 1) / groupsWanted;
    const int groups = (outputBlocks + blocksPerGroup - 1) / blocksPerGroup;
    const float* weights = blobs[0].ptr<float>();
    const float* bias = blobs.size() > 1 ? blobs[1].ptr<float>() : nullptr;
    const bool relu = m_relu;
    const int panelChannels = std::max(1, panelRows / taps);
    const auto multiply = m_avx512 ? multiplyTile : multiplyTileAvx2;
    // A pointwise layer's tile rows already lie in a row in its input planes: whole tiles are
    // read there, with no copy; only a short last tile is gathered, padded with zeros.
    const bool pointwise = taps == 1 && g.stride == 1 && g.pad == 0;
    const size_t plane = size_t(g.height) * g.width;

    for (int image = 0; image < input.size[0]; ++image) {
        const float* in = input.ptr<float>(image);
        float* out = output.ptr<float>(image);
        const auto work = [&](const cv::Range& range) {
            const int chunkRows = std::min(g.channels, panelChannels) * taps;
            float* panel = panelBuffer(size_t(panelTiles) * chunkRows * tilePixels);
            for (int task = range.start; task < range.end; ++task) {
                const int firstPixel = (task / groups) * panelPixels;
                const int count = std::min(panelPixels, pixels - firstPixel);
                const int tiles = (count + tilePixels - 1) / tilePixels;
                const int firstBlock = (task % groups) * blocksPerGroup;
                const int endBlock = std::min(outputBlocks, firstBlock + blocksPerGroup);
                for (int c0 = 0; c0 < g.channels; c0 += panelChannels) {
                    const int cn = std::min(panelChannels, g.channels - c0);
                    const int rows = cn * taps;
                    const float* tileAt[panelTiles];
                    size_t tileStride[panelTiles];
                    for (int t = 0; t < tiles; ++t) {
                        const int start = firstPixel + t * tilePixels, n = std::min(tilePixels, count - t * tilePixels);
                        if (pointwise && n == tilePixels) {
                            tileAt[t] = in + size_t(c0) * plane + start;
                            tileStride[t] = plane;
                        } else {
                            float* gathered = panel + size_t(t) * rows * tilePixels;
                            gatherTile(in, g, c0, cn, start, n, gathered);
                            tileAt[t] = gathered;
                            tileStride[t] = tilePixels;
                        }
                    }
                    const bool first = c0 == 0, last = c0 + cn >= g.channels;
                    for (int b = firstBlock; b < endBlock; ++b) {
                        const float* blockWeights = weights + size_t(b) * blockOutputs * rowsOfTaps + size_t(c0) * taps;
                        const int outputsHere = std::min(blockOutputs, g.outputs - b * blockOutputs);
                        for (int t = 0; t < tiles; ++t)
                            multiply(blockWeights, rowsOfTaps, tileAt[t], tileStride[t], rows,
                                     out + size_t(b) * blockOutputs * pixels + firstPixel + t * tilePixels, pixels,
                                     outputsHere, std::min(tilePixels, count - t * tilePixels), first, last,
                                     bias ? bias + b * blockOutputs : nullptr, relu);
                    }
                }
            }
        };
        const int tasks = pixelBlocks * groups;
        cv::parallel_for_(cv::Range(0, tasks), work, tasks);
    }
}
