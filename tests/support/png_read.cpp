/*
 * Reads and writes PNG files through libpng's simplified interface, which wants its structure
 * zeroed and its version set before the first call.
 */
#include "tests/support/png_read.h"

#include <png.h>

#include <cstring>

namespace testing_support {

RgbImage ReadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    RgbImage result;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return result;
    // Asking for RGB here makes libpng convert whatever the file holds. It must precede
    // PNG_IMAGE_SIZE, which works out the buffer's size from the format.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return result;
    // The size is filled in only after both steps succeed, so a half-read file still gives width
    // 0.
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    result.rgb = std::move(pixels);
    return result;
}

bool WritePng(const std::string& path, const RgbImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

}  // namespace testing_support
