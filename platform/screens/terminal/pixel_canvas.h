// The exact picture for terminals that show pixels: the framebuffer scaled
// by the one scaler to the pixels of the cells the picture covers (4:3,
// black bars), kept as the terminal shows it, and sent as sixel (in grey
// levels of the palette's colours) or with the kitty graphics protocol
// (RGB). After the first picture only the tiles of output pixels that a
// changed source pixel reaches are worked out again, and of those only the
// pixels that differ are sent.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/adapter/framebuffer.h"
#include "platform/screens/scaler.h"

namespace pc {

struct PixelArea {
    int cols = 0;  // the cells the picture covers
    int rows = 0;
    int pixel_width = 0;  // the pixels of those cells
    int pixel_height = 0;
};

// Part of a band of output rows worked out again: its pixels, and which of
// them differ from what was sent before.
struct BandSpan {
    Rect rect;                     // in output pixels
    const std::uint32_t* rgb;      // rect.width a row, 0x00RRGGBB
    const std::uint8_t* differs;   // the same layout, 1 where it differs
};

// The picture in output pixels, and which of them changed since it was last sent.
class PixelPicture {
public:
    // Tiles of output pixels, the unit of change: a tile row is a band of
    // sixel, six pixels tall.
    static constexpr int kTileWidth = 2;
    static constexpr int kTileHeight = 6;

    // For a source_width x source_height framebuffer shown in width x height
    // output pixels, at 4:3 with black bars when `four_three`, else filling
    // them; everything is to be sent again (the source taken so far stays).
    void Lay(int source_width, int source_height, int width, int height, bool four_three = true);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The output as last worked out, 0x00RRGGBB, row by row.
    const std::uint32_t* Rgb() const { return rgb_.data(); }
    // The colour numbers found in the source so far, a bit each.
    std::uint16_t Colours() const { return colours_; }

    // Takes `picture`, whose pixels differ from those taken last only
    // inside picture.changed, and notes the tiles they reach: quick, for the
    // moment of the retrace. A new palette takes it all.
    void Take(const Picture& picture);
    bool Any() const { return dirty_top_ >= 0; }
    // Everything is to be sent (since Lay or a new palette).
    bool Whole() const { return whole_; }
    // Works out the noted tiles again, band by band, top to bottom, and
    // hands each run of them to each(const BandSpan&); then nothing is noted.
    template <typename Each>
    void Refresh(Each each) {
        for (int row = dirty_top_; row >= 0 && row <= dirty_bottom_; ++row) {
            RunsOf(row);
            for (const Rect& r : runs_) each(RefreshSpan(r));
        }
        Clear();
    }

private:
    void TakeAll();
    void MarkSource(int y, int left, int right);
    void RunsOf(int tile_row);
    BandSpan RefreshSpan(const Rect& r);
    void Clear();

    Scaler scaler_;
    int source_width_ = 0, source_height_ = 0;
    int width_ = 0, height_ = 0;
    Rect area_;  // where the scaled picture lies in the output
    std::vector<std::uint32_t> rgb_;
    std::vector<std::uint8_t> source_;  // the source as last taken
    Palette palette_ {};
    std::uint16_t colours_ = 0;
    bool whole_ = false;  // everything is to be sent
    int words_per_row_ = 0;
    std::vector<std::uint64_t> dirty_;  // per tile row, a bit per noted tile
    int dirty_top_ = -1, dirty_bottom_ = -1;  // tile rows with any
    std::vector<Rect> runs_;
    std::vector<std::uint32_t> fresh_;
    std::vector<std::uint8_t> differs_;
};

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
// them (transparent). Sends what the picture noted. For terminals that lay
// a newer sixel picture over the older ones (xterm), and for the first.
void AppendSixel(PixelPicture& picture, SixelColours& colours, std::vector<char>* out);

// Where the output lies in the terminal's cells.
struct CellGrid {
    int cell_width = 0, cell_height = 0;  // in output pixels
    int row = 0, col = 0;                 // the cell at the output's top left, 0-based
};

// What the picture noted as sixel pictures of the whole cells that changed,
// each opaque and at its cell: for terminals that keep one picture a cell,
// in which a newer one takes the place of what the cells showed.
void AppendSixelCells(PixelPicture& picture, SixelColours& colours, const CellGrid& grid, std::vector<char>* out);

// The whole output as kitty image 1, placement 1, over `area`'s cells at
// the cursor.
void AppendKittyWhole(PixelPicture& picture, const PixelArea& area, std::vector<char>* out);
// What the picture noted, written into image 1 in place.
void AppendKittyChanges(PixelPicture& picture, std::vector<char>* out);

}  // namespace pc
