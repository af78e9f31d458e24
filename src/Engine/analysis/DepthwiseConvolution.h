#pragma once
#include "Engine/analysis/ConvolutionLayers.h"

// A depthwise convolution layer for OpenCV's DNN module: each channel filtered by a square
// kernel of its own, as the face and body detectors do between their pointwise layers.
// OpenCV 4.6 spends a third of a face detection in them. Here each output row is built over
// a zero-bordered copy of the channel, 16 or 8 pixels at once (AVX-512 or AVX2, whichever the
// processor has). Results match OpenCV's to rounding.
// Networks get it through ConvolutionLayers.
class DepthwiseConvolution final : public ConvolutionLayers::Common {
public:
    // A convolution (OpenCV's "Convolution" parameters) with one group per input channel and
    // one output per group, a square odd kernel of at most 7, one size of padding all round,
    // with its weights as single-precision blobs, on a processor with AVX-512 or AVX2 and FMA.
    static bool accepts(const cv::dnn::LayerParams& params);

    explicit DepthwiseConvolution(const cv::dnn::LayerParams& params);

protected:
    void compute(const cv::Mat& input, cv::Mat& output) override;
};
