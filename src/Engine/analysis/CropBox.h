#pragma once

// A crop in source pixels. Every value is even; the box lies inside the source (for
// sources of at least 2 × 2 pixels) and is at least 2 × 2.
struct CropBox {
    int width = 0;
    int height = 0;
    int x = 0; // left edge
    int y = 0; // top edge, measured downward

    bool operator==(const CropBox&) const = default;
};
