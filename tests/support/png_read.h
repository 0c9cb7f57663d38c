// Reads a PNG into rows of RGB for checking pictures pixel by pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom

    bool White(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 255;
    }
    bool Black(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0;
    }
};

// Empty image (width 0) when the file cannot be read.
RgbImage ReadPng(const std::string& path);
// For looking at what a test saw.
bool WritePng(const std::string& path, const RgbImage& image);

}  // namespace testing_support
