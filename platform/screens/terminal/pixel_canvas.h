// The picture for terminals that show pixels, in those pixels: the
// framebuffer scaled by the one scaler to the pixels of the cells the
// picture covers (4:3, black bars), kept as the terminal shows it. After
// the first picture only the tiles of output pixels that a changed source
// pixel reaches are worked out again, and of those the encodings (sixel.h,
// kitty.h) send only the pixels that differ.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/picture.h"
#include "platform/picture/scaler.h"

namespace pc {

// A palette colour as the canvas keeps it, 0x00RRGGBB.
inline std::uint32_t PackedRgb(const Rgb& c) { return static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b; }

// Part of a band of output rows worked out again: its pixels, and which of
// them differ from what was sent before.
struct BandSpan {
    Rect rect;                     // in output pixels
    const std::uint32_t* rgb;      // rect.width a row, 0x00RRGGBB
    const std::uint8_t* differs;   // the same layout, 1 where it differs
};

// The rectangle around the pixels of a span that differ (empty if none).
Rect DiffersAround(const BandSpan& span);

// The picture in output pixels, and which of them changed since it was last sent.
class PixelCanvas {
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
    // The same from output pixel (x, y) on.
    const std::uint32_t* RgbFrom(int x, int y) const {
        return rgb_.data() + static_cast<std::size_t>(y) * width_ + x;
    }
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

}  // namespace pc
