#pragma once
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

// The sum that joins a network's shortcut to its branch of convolutions, for OpenCV's DNN
// module: the face and body detectors end every block with one, and a ReLU after it. OpenCV
// 4.6 adds one value at a time and spends more on those sums than on some convolutions; here
// eight values at a time (AVX2), with the ReLU in the same pass. The same sums: results match
// OpenCV's exactly. Networks get it through ConvolutionLayers.
class SumLayer final : public cv::dnn::Layer {
public:
    // A plain sum (OpenCV's "Eltwise" parameters with no operation but "sum", no coefficients
    // and no channel mode), on a processor with AVX2.
    static bool accepts(const cv::dnn::LayerParams& params);

    explicit SumLayer(const cv::dnn::LayerParams& params);

    // Two or more inputs of one shape; the output has it too. Throws cv::Exception otherwise.
    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>& internals) const override;
    // Takes in a ReLU that follows (OpenCV offers it while it sets the network up).
    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override;
    int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                   const std::vector<cv::dnn::MatShape>& outputs) const override;
    // On the calling thread, with OpenCV's worker threads for large inputs. Blocking.
    void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs, cv::OutputArrayOfArrays internals) override;

private:
    bool m_relu = false;
};
