#pragma once
#include "Engine/analysis/Reframer.h"

#include <memory>

// The face and upper-body detectors behind Reframer::subject, loaded once per tracking
// pass (the body detector when a frame first shows no face). Faces: BlazeFace (full
// range); upper bodies: the person detector of MediaPipe's pose pipeline. Both run on
// OpenCV's DNN module. Not shared between threads.
class SubjectDetector {
public:
    // Throws ToolError::message naming the missing model; the body model is only needed
    // when `includeBodies` is true.
    explicit SubjectDetector(bool includeBodies);
    // Throws what the constructor would for a missing model, without loading anything.
    static void requireModels(bool includeBodies);
    ~SubjectDetector();
    SubjectDetector(const SubjectDetector&) = delete;
    SubjectDetector& operator=(const SubjectDetector&) = delete;

    // One frame of packed BGR pixels (3 bytes a pixel, `stride` bytes a row).
    QList<Reframer::Box> faces(const unsigned char* bgr, int width, int height, qsizetype stride);
    QList<Reframer::Box> upperBodies(const unsigned char* bgr, int width, int height, qsizetype stride);
    // Bodies are only looked for when no face is found.
    Reframer::Target subject(const unsigned char* bgr, int width, int height, qsizetype stride);

private:
    struct Nets;
    std::unique_ptr<Nets> m_nets;
    bool m_includeBodies;
};
