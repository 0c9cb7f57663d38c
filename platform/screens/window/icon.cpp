/*
 * Decodes the built-in PNG to RGBA and gives it to SDL as the window's icon; a PNG that fails to
 * decode leaves the icon as it was.
 */
#include "platform/screens/window/icon.h"

#include <SDL.h>
#include <png.h>

#include <cstddef>
#include <vector>

namespace pc {

// The installed icon's PNG, built into the module (generated/window_icon.cpp).
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;

void SetWindowIcon(SDL_Window* window) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, kWindowIconPng, kWindowIconPngSize) == 0) return;
    // The buffer size below follows from this format: four bytes a pixel, so 9216 for 48 by 48.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return;
    const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    // The surface borrows the pixels without copying them, so the vector must outlive it.
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace pc
