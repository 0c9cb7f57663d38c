#include "tests/support/frames.h"

#include <algorithm>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/video_read.h"

namespace testing_support {

RgbImage RecordedFrame(const std::string& program, int n) {
    const std::string path = MakeTempDir() + "/frame.png";
    RunOptions options;
    options.env = {{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", std::to_string(n)}, {"CUBE_RECORD", path}};
    if (RunProgram(program, options).status != 0) return {};
    return ReadPng(path);
}

RgbImage ScaledFrame(const std::string& program, int n, int width, int height) {
    const RgbImage frame = RecordedFrame(program, n);
    if (frame.width == 0) return {};
    return ScaledRaw(frame, width, height);
}

RgbImage Crop(const RgbImage& image, int x, int y, int width, int height) {
    RgbImage part{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int row = 0; row < height; ++row) {
        const auto from = image.rgb.begin() + (static_cast<std::ptrdiff_t>(y + row) * image.width + x) * 3;
        std::copy(from, from + width * 3, part.rgb.begin() + static_cast<std::ptrdiff_t>(row) * width * 3);
    }
    return part;
}

int Differing(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height) return std::max(a.width * a.height, b.width * b.height);
    int count = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
        count += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    }
    return count;
}

}  // namespace testing_support
