/*
 * Encodes a picture as a whole PNG in memory through libpng's simplified API and then hands the
 * bytes to a stdio stream. The palette route gives libpng the indices and a colour table, the RGB
 * route first unpacks its pixels into three bytes each; both share Encode and WriteBytes. An empty
 * byte vector stands for failure, which works because even the smallest PNG has a signature.
 */
#include "platform/files/png.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace pc {

namespace {

// Measured first, then written.
std::vector<unsigned char> Encode(png_image& image, const void* pixels, int stride, const void* colormap,
                                  std::string* error) {
    // With no buffer, the first call only reports the length needed. The second takes size as the
    // room available and sets it to the length written, to which the vector is then cut.
    png_alloc_size_t size = 0;
    std::vector<unsigned char> bytes;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels, stride, colormap)) {
        bytes.resize(size);
        if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, stride, colormap)) {
            bytes.resize(size);
            return bytes;
        }
    }
    *error = std::string("cannot encode PNG: ") + image.message;
    return {};
}

std::string WriteBytes(std::FILE* file, const std::vector<unsigned char>& bytes) {
    // Success means that stdio took the bytes; some may still be in its buffer, so the caller's
    // flush or close has to be checked as well.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        return std::string("cannot write: ") + std::strerror(errno);
    }
    return {};
}

}  // namespace

std::vector<unsigned char> EncodePng(const Picture& picture, std::string* error) {
    png_image image;
    // libpng requires the structure to be zeroed, its opaque pointer above all, before the version
    // and the other fields are set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 16;
    std::vector<png_byte> colormap;
    // Three bytes an entry in the order r, g, b, to match PNG_FORMAT_RGB_COLORMAP and the 16
    // entries announced above.
    for (const Rgb& c : *picture.palette) colormap.insert(colormap.end(), {c.r, c.g, c.b});

    return Encode(image, picture.pixels, picture.width, colormap.data(), error);
}

std::string WritePng(std::FILE* file, const Picture& picture) {
    std::string error;
    const std::vector<unsigned char> bytes = EncodePng(picture, &error);
    return bytes.empty() ? error : WriteBytes(file, bytes);
}

std::string WriteTrueColourPng(std::FILE* file, const std::uint32_t* pixels, int width, int height) {
    std::vector<png_byte> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        // The casts keep the low byte of each shift: 0x00123456 gives 0x12, 0x34, 0x56, whatever
        // the host's byte order.
        rgb.insert(rgb.end(), {static_cast<png_byte>(pixels[i] >> 16), static_cast<png_byte>(pixels[i] >> 8),
                               static_cast<png_byte>(pixels[i])});
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    std::string error;
    // A stride of 0 tells libpng that the rows follow each other without gaps, here width * 3
    // bytes apart.
    const std::vector<unsigned char> bytes = Encode(image, rgb.data(), 0, nullptr, &error);
    return bytes.empty() ? error : WriteBytes(file, bytes);
}

}  // namespace pc
