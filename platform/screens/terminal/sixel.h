// The pixel canvas as sixel, in grey levels of the palette's colours, in
// at most 16 colour registers, each band of six rows a line a register
// used. Either one picture over the whole output that paints only the
// pixels that differ, for terminals that lay a newer picture over the
// older ones, or opaque pictures of the whole cells that changed, for
// those that keep one picture a cell.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/picture.h"
#include "platform/screens/terminal/pixel_canvas.h"

namespace pc {

// The registers of a sixel picture: the background (colour 0), black for
// the bars, and for each colour found, levels from the background up to it,
// so that an area average keeps its grey. An output pixel that is not the
// background takes the nearest level, never the background itself: no lit
// pixel goes dark.
class SixelColours {
public:
    SixelColours(const Palette& palette, std::uint16_t colours, int registers = 16);
    int Count() const { return static_cast<int>(rgb_.size()); }
    std::uint32_t Background() const { return rgb_[0]; }
    int Register(std::uint32_t rgb) {
        if (rgb == rgb_[0]) return 0;
        if (rgb == 0) return first_level_ - 1;  // the bars, or a black background
        return Level(rgb);
    }
    // The registers of `which`, a bit each.
    void AppendDefinitions(std::vector<char>* out, std::uint64_t which = ~std::uint64_t{0}) const;

private:
    int Level(std::uint32_t rgb);
    int Nearest(std::uint32_t rgb) const;

    std::vector<std::uint32_t> rgb_;
    mutable std::vector<std::vector<char>> definitions_;  // each register's, once asked for
    int first_level_ = 1;
    // Recent answers: key is the colour plus 1 << 24, 0 for none.
    std::vector<std::uint32_t> cache_key_;
    std::vector<std::uint8_t> cache_register_;
};

// A sixel picture at the cursor covering the whole output in which only
// the pixels that changed are painted; the rest stay as the terminal shows
// them (transparent). Sends what the canvas noted. For terminals that lay
// a newer sixel picture over the older ones (xterm), and for the first.
void AppendSixel(PixelCanvas& canvas, SixelColours& colours, std::vector<char>* out);

// Where the output lies in the terminal's cells.
struct CellGrid {
    int cell_width = 0, cell_height = 0;  // in output pixels
    int row = 0, col = 0;                 // the cell at the output's top left, 0-based
};

// What the canvas noted as sixel pictures of the whole cells that changed,
// each opaque and at its cell: for terminals that keep one picture a cell,
// in which a newer one takes the place of what the cells showed.
void AppendSixelCells(PixelCanvas& canvas, SixelColours& colours, const CellGrid& grid, std::vector<char>* out);

}  // namespace pc
