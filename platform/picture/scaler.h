// The one scaler: every screen and recording that shows the picture at
// another size than the adapter's goes through it. Enlarging is
// nearest-neighbour by the whole factor that reaches the output, then
// linear to it (crisp pixels, no uneven rows); reducing is an area average,
// so that every source pixel counts toward some output pixel and no line is
// ever lost, only dimmed. So these give the same pixels at the same size:
// the window drawn by the program (Wayland, the window surface, and X11
// whenever it reduces), the terminal's kitty pictures (its sixel ones in
// the nearest of their 16 registers), the PNG and the GIF at a size, and
// the MKV video (the MP4 within 8 levels and the WebM within 1: their
// colour is kept at half resolution). Two do not: on
// X11 the server enlarges the picture itself, by bilinear weights of its
// own that differ by up to 6 levels; the page enlarges by whole factors and
// leaves the rest to the browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/picture/picture.h"

namespace pc {

// The largest 4:3 rectangle inside w x h, centred.
Rect FourThreeInside(int w, int h);

// One axis of a resize. Each output pixel is a weighted sum of a run of
// consecutive source pixels; the weights are in 1/256, add up to 256 for
// every output pixel, and are each above 0 for reductions of up to 256 to 1.
struct AxisScale {
    AxisScale() = default;
    AxisScale(int source, int output);

    int source = 0, output = 0;
    // The whole factor of the nearest-neighbour step; 1 when reducing.
    int factor = 1;
    bool Reducing() const { return output < source; }

    // Per output pixel o: its first source pixel, how many it reads, and
    // where its weights start in `weights`.
    std::vector<int> first, count, offset;
    std::vector<std::uint16_t> weights;
    // Per source pixel s: the outputs that read it, touch_first[s] to
    // touch_last[s], both included.
    std::vector<int> touch_first, touch_last;

    // The outputs that read any of source pixels [from, to), as [first, last).
    std::pair<int, int> OutputsOf(int from, int to) const;
};

// A picture of source_w x source_h resized to output_w x output_h.
class Scaler {
public:
    Scaler() = default;
    Scaler(int source_w, int source_h, int output_w, int output_h);

    int SourceWidth() const { return columns_.source; }
    int SourceHeight() const { return rows_.source; }
    int OutputWidth() const { return columns_.output; }
    int OutputHeight() const { return rows_.output; }
    const AxisScale& Columns() const { return columns_; }
    const AxisScale& Rows() const { return rows_; }

    // The output pixels that depend on the source pixels of `source`.
    Rect OutputOf(const Rect& source) const;

    // The output pixels of `region` (output coordinates, clipped to the
    // output), worked out from `pixels` (colour numbers, SourceWidth() to a
    // row) through `palette`, as 0x00RRGGBB. The pixel (x, y) of the region
    // goes to out[(y - region.top) * stride + (x - region.left)].
    void Scale(const std::uint8_t* pixels, const Palette& palette, const Rect& region, std::uint32_t* out,
               std::ptrdiff_t stride) const;

private:
    AxisScale columns_, rows_;
};

// The picture at width x height as 0x00RRGGBB rows, kept from one picture
// to the next so that each new one is scaled only where it changed: at 4:3
// with black bars, or stretched over the whole image (same size: exact).
class ScaledImage {
public:
    enum class Fit { FourThree, Whole };
    ScaledImage(int source_w, int source_h, int width, int height, Fit fit);

    // Brings the image up to `picture`; returns the part that changed.
    Rect Update(const Picture& picture);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<std::uint32_t>& Pixels() const { return pixels_; }

private:
    int width_, height_;
    Rect area_;
    Scaler scaler_;
    std::vector<std::uint32_t> pixels_;
    Palette palette_{};
    bool drawn_ = false;
};

// The whole picture at 4:3 inside width x height, with black bars, as
// 0x00RRGGBB rows: what the recordings and the terminal's pixel pictures show.
std::vector<std::uint32_t> ScaleFourThree(const Picture& picture, int width, int height);

}  // namespace pc
