// The pixel canvas with the kitty graphics protocol: RGB, compressed by
// runs (runs_zlib.h), sent whole as image 1 and after that as edits of it
// in place, each in one chunk, of the rectangle around what differs.
#pragma once

#include <vector>

#include "platform/screens/terminal/layout.h"
#include "platform/screens/terminal/pixel_canvas.h"

namespace pc {

// The whole output as kitty image 1, placement 1, over `area`'s cells at
// the cursor.
void AppendKittyWhole(PixelCanvas& canvas, const PixelArea& area, std::vector<char>* out);
// What the canvas noted, written into image 1 in place.
void AppendKittyChanges(PixelCanvas& canvas, std::vector<char>* out);

}  // namespace pc
