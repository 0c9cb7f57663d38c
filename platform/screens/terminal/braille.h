// The picture in character cells for terminals that show only text:
// Braille, 2x4 dots a cell, or half blocks, 1x2, for consoles whose fonts
// have no Braille. Pure functions, so that they can be tested without a
// terminal.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/picture.h"

namespace pc {

enum class CellDots { Braille, Blocks };

struct BrailleCell {
    std::uint8_t dots = 0;    // bit pattern of U+2800, or for blocks 1 the upper half and 2 the lower
    std::uint8_t colour = 0;  // colour number of the brightest pixel under it
    friend bool operator==(const BrailleCell&, const BrailleCell&) = default;
};

// width x height cells, row by row. A dot is lit when any framebuffer pixel
// under it is not the background, so thin lines never vanish at any size.
std::vector<BrailleCell> ToBraille(const Picture& picture, int width, int height, CellDots dots = CellDots::Braille);

// The cells of a width x height grid that lie over `changed` (pixels),
// with a cell of margin: what must be worked out again after that change.
Rect CellsOver(const Rect& changed, const Picture& picture, int width, int height);

// Works out again only the cells in `region` of a grid made by ToBraille.
void UpdateBraille(const Picture& picture, int width, int height, const Rect& region, std::vector<BrailleCell>* cells,
                   CellDots dots = CellDots::Braille);

// UTF-8 of the Braille character with these dots.
void AppendBraille(std::uint8_t dots, std::vector<char>* out);
// The cell's character: a space where no dot is lit.
void AppendCell(CellDots kind, std::uint8_t dots, std::vector<char>* out);

}  // namespace pc
