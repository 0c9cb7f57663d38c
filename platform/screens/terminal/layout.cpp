/*
 * Fits a 4:3 picture into the terminal in two steps. LayOut picks the cells from the terminal's
 * size and cell shape, and LayOutPixels takes that result with the same size to find the pixels,
 * moving the start cell when a limit shrinks them.
 */
#include "platform/screens/terminal/layout.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {

// A cell whose size nobody tells: twice as tall as wide.
constexpr int kCellWidth = 10, kCellHeight = 20;

}  // namespace

TerminalLayout LayOut(const TerminalSize& size) {
    TerminalLayout layout;
    if (size.pixel_width > 0 && size.pixel_height > 0 && size.cols > 0 && size.rows > 0) {
        layout.cell_aspect = (static_cast<double>(size.pixel_height) / size.rows) /
                             (static_cast<double>(size.pixel_width) / size.cols);
    }
    // A terminal of one row keeps it for the picture, having none to spare.
    const int rows = std::max(1, size.rows > 1 ? size.rows - 1 : size.rows);
    const int cols = std::max(1, size.cols);
    int height = rows;
    // Height is tried first: 80x24 with cells 2 to 1 gives 23 rows and 61 columns, starting at
    // column 9. With only 40 columns, the width decides instead and the height becomes 15.
    int width = static_cast<int>(std::lround(height * layout.cell_aspect * 4.0 / 3.0));
    if (width > cols) {
        width = cols;
        height = std::max(1, static_cast<int>(std::lround(width * 3.0 / (4.0 * layout.cell_aspect))));
        height = std::min(height, rows);
    }
    layout.width = std::max(1, width);
    layout.height = height;
    layout.left = (cols - layout.width) / 2;
    layout.top = (rows - layout.height) / 2;
    return layout;
}

PixelLayout LayOutPixels(const TerminalLayout& layout, const TerminalSize& size, int most_width, int most_height) {
    PixelLayout pixels;
    // A known pixel size needs cols and rows above 0 here. The cell size is rounded down to whole
    // pixels.
    pixels.cell_width = size.pixel_width > 0 ? size.pixel_width / size.cols : kCellWidth;
    pixels.cell_height = size.pixel_height > 0 ? size.pixel_height / size.rows : kCellHeight;
    pixels.area = PixelArea{layout.width, layout.height, layout.width * pixels.cell_width,
                            layout.height * pixels.cell_height};
    pixels.col = layout.left;
    pixels.row = layout.top;
    if (most_width > 0 && most_height > 0) {
        const int w = std::min(pixels.area.pixel_width, most_width);
        const int h = std::min(pixels.area.pixel_height, most_height);
        // Half the spare pixels, in whole cells: 610 cut to 400 with cells of 10 moves the start
        // by 10 columns, dropping the last 5 pixels.
        pixels.col += (pixels.area.pixel_width - w) / 2 / std::max(1, pixels.cell_width);
        pixels.row += (pixels.area.pixel_height - h) / 2 / std::max(1, pixels.cell_height);
        pixels.area.pixel_width = w;
        pixels.area.pixel_height = h;
    }
    return pixels;
}

}  // namespace pc
