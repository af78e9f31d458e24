#pragma once
#include "Engine/analysis/ConvolutionLayers.h"

// A 3 × 3 or 1 × 1 convolution layer for OpenCV's DNN module, for processors with AVX-512
// or AVX2: nearly all of a cut-out's work, and the detectors' pointwise layers. OpenCV 4.6
// gathers each layer's input one element at a time and multiplies with dot products that
// load about as much as they compute. Here the input is gathered a row at a time into panels
// the cache holds (a pointwise layer's is read where it lies), and each weight meets 32 pixels
// at once, so the multipliers rather than the loads set the pace. The same sums in another
// order: results match OpenCV's to rounding. Networks get it through ConvolutionLayers.
class PanelConvolution final : public ConvolutionLayers::Common {
public:
    // A 3 × 3 or 1 × 1 ungrouped convolution (OpenCV's "Convolution" parameters) of one size
    // of padding all round, with its weights as single-precision blobs, on a processor with
    // AVX-512 or AVX2 and FMA.
    static bool accepts(const cv::dnn::LayerParams& params);

    explicit PanelConvolution(const cv::dnn::LayerParams& params);

protected:
    void compute(const cv::Mat& input, cv::Mat& output) override;
};
