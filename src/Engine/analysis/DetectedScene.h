#pragma once
#include <QHashFunctions>
#include <QtGlobal>

#include <algorithm>

// One scene of an analysed video: its place (from 1) and its bounds in seconds. The
// next scene starts where this one ends. Equal only when all three fields are.
struct DetectedScene {
    qint64 index = 0;
    double start = 0;
    double end = 0;

    double length() const { return end - start; }
    // The moment that stands for the scene in thumbnails and stills: half a second in,
    // or the middle of a scene shorter than a second (clear of the cut's blend frames).
    double pictureTime() const { return start + std::min(length() * 0.5, 0.5); }

    bool operator==(const DetectedScene& other) const = default;
};

inline size_t qHash(const DetectedScene& scene, size_t seed = 0)
{
    return qHashMulti(seed, scene.index, scene.start, scene.end);
}
