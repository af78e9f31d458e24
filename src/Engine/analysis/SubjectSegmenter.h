#pragma once
#include "Engine/core/WorkControl.h"

#include <QImage>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>

// The segmenter that separates a photo's subjects (people, animals, objects) from their
// background: the ISNet model installed beside the executable (a network file, see
// NetworkFile), run with OpenCV's DNN module at its own 1024 × 1024 input (smaller inputs
// were measured to lose the subject's outline on busy photos).
//
// The network's first pass prepares its weights and buffers, so one segmenter serves every
// job that wants it: shared() hands out the live one while anyone holds it, and the model
// is freed when the last holder lets go. The network keeps its buffers (and the input and
// mask buffers here) from one photo to the next.
class SubjectSegmenter : public std::enable_shared_from_this<SubjectSegmenter> {
public:
    // The model file's name in the Models folder.
    static inline const QString modelFile = QStringLiteral("isnet.tnet");
    static constexpr int inputSide = 1024;

    // The live segmenter, or a new one whose model loads on first use. Any thread.
    static std::shared_ptr<SubjectSegmenter> shared();

    ~SubjectSegmenter();

    // The subjects' opacity (Grayscale8, 0 background … 255 subject) at the size of an
    // upright picture. Loads the model the first time; one picture at a time (callers on
    // other threads wait). Blocking: seconds per photo; reports its stages (and the
    // network's progress through its layers) on `control`. Once it is stopped it returns at
    // once (CancelledError) and the pass stops at its next watched layer, on its own thread.
    // Throws ToolError::message when the model is missing or can't be loaded.
    QImage alphaMask(const QImage& picture, const WorkControl& control = {});
    // Loads the model unless it is loaded. Throws ToolError::message when it is missing or
    // can't be loaded. A stop while it loads ends the wait (CancelledError); the loading
    // goes on by itself and the model stays for the next photo while anyone holds the
    // segmenter.
    void load(const WorkControl& control = {});
    // Whether the model is in memory (tests, and the job that keeps it loaded).
    bool isLoaded() const;

private:
    SubjectSegmenter() = default;
    void loadLocked(std::unique_lock<std::mutex>& lock, const WorkControl& control);
    // The pass itself, on the helper thread, one at a time.
    QImage maskLocked(const QImage& picture, const WorkControl& control);
    struct Model;
    struct Loading;
    mutable std::mutex m_mutex;
    std::condition_variable m_loaded;
    std::unique_ptr<Model> m_model;
    std::shared_ptr<Loading> m_loading;
};
