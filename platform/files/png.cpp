#include "platform/files/png.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace pc {

std::vector<unsigned char> EncodePng(const Picture& picture, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 16;
    std::vector<png_byte> colormap;
    for (const Rgb& c : *picture.palette) colormap.insert(colormap.end(), {c.r, c.g, c.b});

    png_alloc_size_t size = 0;
    std::vector<unsigned char> bytes;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels, picture.width, colormap.data())) {
        bytes.resize(size);
        if (png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.pixels, picture.width, colormap.data())) {
            bytes.resize(size);
            return bytes;
        }
    }
    *error = std::string("cannot encode PNG: ") + image.message;
    return {};
}

std::string WritePng(std::FILE* file, const Picture& picture) {
    std::string error;
    const std::vector<unsigned char> bytes = EncodePng(picture, &error);
    if (bytes.empty()) return error;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        return std::string("cannot write: ") + std::strerror(errno);
    }
    return {};
}

}  // namespace pc
