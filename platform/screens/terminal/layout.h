// Laying the 640x350 picture out in a text terminal: the cells it covers,
// at the monitor's 4:3 and centred, and for terminals that show pixels,
// the pixels of those cells. Pure functions, so that they can be tested
// without a terminal.
#pragma once

namespace pc {

struct TerminalSize {
    int cols = 80;
    int rows = 24;
    int pixel_width = 0;  // 0 when the terminal does not say
    int pixel_height = 0;
};

// Where the picture goes, in cells, 0-based; one row below it is kept for
// the cursor at the end.
struct TerminalLayout {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    double cell_aspect = 2.0;  // cell height over width
    friend bool operator==(const TerminalLayout&, const TerminalLayout&) = default;
};

// The largest 4:3 area (as the monitor showed the mode) that fits, centred.
TerminalLayout LayOut(const TerminalSize& size);

struct PixelArea {
    int cols = 0;  // the cells the picture covers
    int rows = 0;
    int pixel_width = 0;  // the pixels of those cells
    int pixel_height = 0;
};

// Where the picture's pixels go.
struct PixelLayout {
    PixelArea area;
    int cell_width = 0, cell_height = 0;  // in pixels
    int col = 0, row = 0;                 // the cell at the pixels' top left, 0-based
};

// The pixels of `layout`'s cells in a terminal of `size`, but no more than
// most_width x most_height when those are above 0 (the largest sixel
// picture the terminal draws), centred by whole cells.
PixelLayout LayOutPixels(const TerminalLayout& layout, const TerminalSize& size, int most_width = 0,
                         int most_height = 0);

}  // namespace pc
