/*
 * Lights the dots of a character grid from a picture's colour numbers and turns the cells into
 * UTF-8. ToBraille starts from blank cells and has UpdateBraille fill all of them. For later
 * pictures, CellsOver turns the changed pixels into a region of cells, and UpdateBraille works out
 * just that region in the same vector, so width, height and dot kind must match those the grid was
 * made with. AppendCell then writes a cell's dots as a character.
 */
#include "platform/screens/terminal/braille.h"

#include <algorithm>

namespace pc {

namespace {

// Dot d of n covers source pixels [first, last) of size; never empty, so
// every pixel lands under at least one dot and adjacent pixels under
// adjacent or the same dots.
struct Span {
    int first, last;
};

std::vector<Span> Spans(int dots, int size) {
    std::vector<Span> spans(static_cast<std::size_t>(dots));
    for (int d = 0; d < dots; ++d) {
        // The product is taken in long long so that it cannot overflow int. With 4 dots over 2
        // pixels the spans are [0,1), [0,1), [1,2), [1,2): without the max below, dots 0 and 2
        // would be empty.
        const int first = static_cast<int>(static_cast<long long>(d) * size / dots);
        const int last = static_cast<int>(static_cast<long long>(d + 1) * size / dots);
        spans[static_cast<std::size_t>(d)] = {first, std::max(first + 1, last)};
    }
    return spans;
}

// The bit of each dot of a cell, by row and column: Braille's own pattern,
// and for half blocks 1 for the upper half and 2 for the lower.
constexpr std::uint8_t kBrailleBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
constexpr std::uint8_t kBlockBit[2] = {0x01, 0x02};

struct DotGrid {
    int across, down;  // dots a cell
};
DotGrid GridOf(CellDots dots) { return dots == CellDots::Braille ? DotGrid{2, 4} : DotGrid{1, 2}; }
std::uint8_t BitOf(CellDots dots, int row, int col) {
    return dots == CellDots::Braille ? kBrailleBit[row][col] : kBlockBit[row];
}

// The three-byte form, right only for codes from 0x800 to 0xFFFF: 0x2588 becomes E2 96 88.
void AppendUtf8(unsigned code, std::vector<char>* out) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

}  // namespace

std::vector<BrailleCell> ToBraille(const Picture& picture, int width, int height, CellDots dots) {
    std::vector<BrailleCell> cells(static_cast<std::size_t>(width) * height);
    UpdateBraille(picture, width, height, Rect{0, 0, width, height}, &cells, dots);
    return cells;
}

Rect CellsOver(const Rect& changed, const Picture& picture, int width, int height) {
    if (changed.Empty()) return {};
    // Division rounds down, so the right and bottom edges, which are exclusive, add 2: one for the
    // cell begun, one for the margin. On 80 columns over 640 pixels, a change at 320 of width 8
    // gives columns 39 to 42.
    const int left = std::max(0, static_cast<int>(static_cast<long long>(changed.left) * width / picture.width) - 1);
    const int top = std::max(0, static_cast<int>(static_cast<long long>(changed.top) * height / picture.height) - 1);
    const int right = std::min(width, static_cast<int>(static_cast<long long>(changed.left + changed.width) * width / picture.width) + 2);
    const int bottom = std::min(height, static_cast<int>(static_cast<long long>(changed.top + changed.height) * height / picture.height) + 2);
    return Rect{left, top, right - left, bottom - top};
}

void UpdateBraille(const Picture& picture, int width, int height, const Rect& region, std::vector<BrailleCell>* cells,
                   CellDots dots) {
    const DotGrid grid = GridOf(dots);
    const int dots_x = width * grid.across, dots_y = height * grid.down;
    const auto xs = Spans(dots_x, picture.width);
    const auto ys = Spans(dots_y, picture.height);
    const int dx0 = region.left * grid.across, dx1 = (region.left + region.width) * grid.across;
    // The region must lie within the grid and hold at least one column, since the last dot is
    // looked up at dx1 - 1.
    const int px0 = xs[static_cast<std::size_t>(dx0)].first, px1 = xs[static_cast<std::size_t>(dx1 - 1)].last;
    // Dots are only added and colours only raised below, so old cells must be blanked first or
    // erased pixels would stay lit.
    for (int cy = region.top; cy < region.top + region.height; ++cy) {
        for (int cx = region.left; cx < region.left + region.width; ++cx) {
            (*cells)[static_cast<std::size_t>(cy) * width + cx] = BrailleCell{};
        }
    }
    // For one dot row, the brightest colour number in each pixel column.
    std::vector<std::uint8_t> column(static_cast<std::size_t>(picture.width));
    // The maximum is taken in two steps, down each pixel column and then across each dot's
    // columns, so dots sharing pixel columns don't read the rows again.
    for (int dy = region.top * grid.down; dy < (region.top + region.height) * grid.down; ++dy) {
        std::fill(column.begin() + px0, column.begin() + px1, 0);
        for (int y = ys[static_cast<std::size_t>(dy)].first; y < ys[static_cast<std::size_t>(dy)].last; ++y) {
            const std::uint8_t* row = picture.pixels + static_cast<std::size_t>(y) * picture.width;
            for (int x = px0; x < px1; ++x) {
                column[static_cast<std::size_t>(x)] = std::max(column[static_cast<std::size_t>(x)], row[x]);
            }
        }
        for (int dx = dx0; dx < dx1; ++dx) {
            std::uint8_t colour = 0;
            for (int x = xs[static_cast<std::size_t>(dx)].first; x < xs[static_cast<std::size_t>(dx)].last; ++x) {
                colour = std::max(colour, column[static_cast<std::size_t>(x)]);
            }
            if (colour == 0) continue;
            // In Braille, dot column 5 of dot row 6 falls in cell column 2, row 1, as that cell's
            // row 2, column 1: bit 0x20.
            BrailleCell& cell = (*cells)[static_cast<std::size_t>(dy / grid.down) * width + dx / grid.across];
            cell.dots |= BitOf(dots, dy % grid.down, dx % grid.across);
            cell.colour = std::max(cell.colour, colour);
        }
    }
}

void AppendBraille(std::uint8_t dots, std::vector<char>* out) { AppendUtf8(0x2800u + dots, out); }

void AppendCell(CellDots kind, std::uint8_t dots, std::vector<char>* out) {
    // A space is one byte, where the blank Braille character would take three.
    if (dots == 0) {
        out->push_back(' ');
    } else if (kind == CellDots::Braille) {
        AppendBraille(dots, out);
    } else {
        // The upper half, the lower half, both.
        constexpr unsigned kBlocks[4] = {0x20, 0x2580, 0x2584, 0x2588};
        AppendUtf8(kBlocks[dots & 3], out);
    }
}

}  // namespace pc
