// The exact picture for terminals that show pixels: the kitty graphics
// protocol (a PNG, scaled by the terminal to the cells) and sixel (scaled
// here, nearest-neighbour, to the cells' pixels).
#pragma once

#include <vector>

#include "platform/adapter/framebuffer.h"

namespace pc {

struct PixelArea {
    int cols = 0;
    int rows = 0;
    int pixel_width = 0;
    int pixel_height = 0;
};

// Both start at the cursor.
void AppendKitty(const Picture& picture, const PixelArea& area, std::vector<char>* out);
void AppendSixel(const Picture& picture, const PixelArea& area, std::vector<char>* out);

}  // namespace pc
