// The program's own pictures, for comparing a window with: frame n as a
// headless run records it, and as the one scaler shows it at a size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/support/png_read.h"

namespace testing_support {

// Frame n (the last picture of a run of n frames), 640x350.
RgbImage RecordedFrame(const std::string& program, int n);
// That picture at 4:3 in width x height with black bars, as every screen
// that resizes it shows it.
RgbImage ScaledFrame(const std::string& program, int n, int width, int height);

// The smallest rectangle around the pixels of `image` that `pick(r, g, b)`
// picks; empty (right < 0) when it picks none.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // both included
    bool Empty() const { return right < 0; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};
template <typename Pick>
Box BoxOf(const RgbImage& image, Pick pick) {
    Box box;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
            if (!pick(image.rgb[i], image.rgb[i + 1], image.rgb[i + 2])) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

// The part of `image` at (x, y), width x height.
RgbImage Crop(const RgbImage& image, int x, int y, int width, int height);
// Pixels that differ between two images of the same size (all of them when
// the sizes differ).
int Differing(const RgbImage& a, const RgbImage& b);

}  // namespace testing_support
