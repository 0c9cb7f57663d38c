/*
 * Encodes a picture through libpng's simplified API, keeping the pixels as indexes into a 16-entry
 * colour map. The caller keeps ownership of the open file.
 */
#include "platform/png_file.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace pc {

std::string WritePng(std::FILE* file, const Picture& picture) {
    png_image image;
    // libpng expects its control structure zeroed, with the version set, before the write.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 16;

    std::vector<png_byte> colormap;
    for (const Rgb& c : *picture.palette) colormap.insert(colormap.end(), {c.r, c.g, c.b});

    // The write call releases libpng's own state whether it succeeds or fails.
    if (png_image_write_to_stdio(&image, file, 0, picture.pixels, picture.width, colormap.data()) == 0) {
        return std::string("cannot encode PNG: ") + image.message;
    }
    return {};
}

}  // namespace pc
