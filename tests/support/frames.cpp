/*
 * Gets a picture of the program by running it headless, and offers the arithmetic tests need on
 * such pictures. ScaledFrame starts from RecordedFrame, turns the colours back into palette
 * numbers and passes them to pc::ScaleFourThree. A run or a read that fails travels on as an image
 * of width 0.
 */
#include "tests/support/frames.h"

#include <algorithm>
#include <vector>

#include "platform/adapter/framebuffer.h"
#include "platform/screens/scaler.h"
#include "tests/support/run_program.h"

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
    // Back to colour numbers of the default palette, which the program keeps.
    const pc::Palette& palette = pc::DefaultPalette();
    std::vector<std::uint8_t> numbers(static_cast<std::size_t>(frame.width) * frame.height);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const pc::Rgb rgb{frame.rgb[i * 3], frame.rgb[i * 3 + 1], frame.rgb[i * 3 + 2]};
        // The first match gives the number, so where two palette entries hold the same colour the
        // lower one is taken, and the picture stays the same.
        numbers[i] = static_cast<std::uint8_t>(std::find(palette.begin(), palette.end(), rgb) - palette.begin());
    }
    const pc::Picture picture{frame.width, frame.height, numbers.data(), &palette};
    const std::vector<std::uint32_t> scaled = pc::ScaleFourThree(picture, width, height);
    RgbImage image{width, height, std::vector<std::uint8_t>(scaled.size() * 3)};
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        // The scaler packs red, green and blue from bit 16 down: 0x00AA5500 becomes the bytes AA,
        // 55, 00, each cast dropping the higher bits.
        image.rgb[i * 3] = static_cast<std::uint8_t>(scaled[i] >> 16);
        image.rgb[i * 3 + 1] = static_cast<std::uint8_t>(scaled[i] >> 8);
        image.rgb[i * 3 + 2] = static_cast<std::uint8_t>(scaled[i]);
    }
    return image;
}

RgbImage Crop(const RgbImage& image, int x, int y, int width, int height) {
    RgbImage part{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int row = 0; row < height; ++row) {
        // The caller keeps the rectangle inside the image. In a picture 640 wide, x = 2 and y = 1
        // start at byte (640 + 2) * 3 = 1926.
        const auto from = image.rgb.begin() + (static_cast<std::ptrdiff_t>(y + row) * image.width + x) * 3;
        std::copy(from, from + width * 3, part.rgb.begin() + static_cast<std::ptrdiff_t>(row) * width * 3);
    }
    return part;
}

int Differing(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height) return std::max(a.width * a.height, b.width * b.height);
    int count = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
        // A pixel counts once however many of its three channels differ.
        count += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    }
    return count;
}

}  // namespace testing_support
