#pragma once
#include "Engine/analysis/CropBox.h"

#include <QSize>

// Everything one reshaping needs: the crop (all zero when the whole picture is kept,
// which the fit methods do) and the even size of the encoded frame.
struct CropPlan {
    CropBox box;
    bool keepsWholePicture = false;
    int outputWidth = 0;
    int outputHeight = 0;

    QSize outputSize() const { return {outputWidth, outputHeight}; }
    bool operator==(const CropPlan&) const = default;
};
