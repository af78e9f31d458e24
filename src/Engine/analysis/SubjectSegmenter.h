#pragma once
#include <QImage>
#include <QString>
#include <memory>
#include <mutex>

// The segmenter that separates a photo's subjects (people, animals, objects) from their
// background: the ISNet model installed beside the executable, run with OpenCV's DNN
// module at its own 1024 × 1024 input (smaller inputs were measured to lose the subject's
// outline on busy photos while saving less time than the model takes to load).
//
// Loading the model takes longer than a photo's analysis, so one segmenter serves every
// job that wants it: shared() hands out the live one while anyone holds it, and the model
// is freed when the last holder lets go.
class SubjectSegmenter {
public:
    // The model file's name in the Models folder.
    static inline const QString modelFile = QStringLiteral("isnet.onnx");
    static constexpr int inputSide = 1024;

    // The live segmenter, or a new one whose model loads on first use. Any thread.
    static std::shared_ptr<SubjectSegmenter> shared();

    ~SubjectSegmenter();

    // The subjects' opacity (Grayscale8, 0 background … 255 subject) at the size of an
    // upright picture. Loads the model the first time; one picture at a time (callers on
    // other threads wait). Blocking: seconds per photo. Throws ToolError::message when the
    // model is missing or can't be loaded.
    QImage alphaMask(const QImage& picture);
    // Loads the model unless it is loaded (a missing model is found before a photo is
    // decoded). Throws ToolError::message when it is missing or can't be loaded.
    void load();
    // Whether the model is in memory (tests, and the job that keeps it loaded).
    bool isLoaded() const;

private:
    SubjectSegmenter() = default;
    void loadLocked();
    struct Model;
    mutable std::mutex m_mutex;
    std::unique_ptr<Model> m_model;
};
