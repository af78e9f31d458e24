#pragma once
#include <QString>

#include <opencv2/dnn.hpp>

#include <memory>
#include <string>

class QFile;

// A network as set-up writes it for OpenCV's DNN module (models/onnx2tnet.py): its layers
// under OpenCV's own names and parameters, and its weights, which the network reads in place
// from a private mapping of the file. OpenCV's ONNX reader copies each weight three times on
// the way in, which for the 176 MB segmenter costs more than a second and as much memory again.
struct NetworkFile {
    // Reads `path`. Any thread; blocking (milliseconds: the weights are read when the first
    // pass needs them). Throws std::runtime_error naming the fault when the file isn't a whole
    // network file (truncated, damaged, from another version); OpenCV's own errors (a layer it
    // doesn't know) come as cv::Exception when the layers are made.
    static NetworkFile read(const QString& path);

    std::shared_ptr<QFile> file; // the mapping the weights live in; goes after the network
    cv::dnn::Net net;
    std::string output; // the layer whose output is the network's result
};
