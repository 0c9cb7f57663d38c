// The adapter's video memory, one colour number (0..15) per pixel, and the
// 16-entry palette that turns colour numbers into what the monitor shows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette = std::array<Rgb, 16>;

// The standard 16-colour default: black, blue, green, cyan, red, magenta,
// brown, light grey, dark grey, then the bright eight, white last.
const Palette& DefaultPalette();

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    int Right() const { return left + width; }    // one past the last column
    int Bottom() const { return top + height; }  // one past the last row
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The smallest rectangle holding both.
Rect Union(const Rect& a, const Rect& b);
// The part of `r` inside a width x height picture.
Rect Clip(const Rect& r, int width, int height);
// Copies the pixels of `r` between two pictures of the given width.
void CopyRect(const std::uint8_t* from, std::uint8_t* to, int width, const Rect& r);
// Reads a byte of each cache line of rectangle r of a picture `width` wide,
// so that what comes next finds it in the cache.
void TouchRect(const std::uint8_t* pixels, int width, const Rect& r);

class Framebuffer {
public:
    Framebuffer(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
    std::uint8_t At(int x, int y) const { return pixels_[Index(x, y)]; }

    // Every pixel takes `colour`. Only what was drawn since the last fill of
    // the same colour is written again: the rest already holds it.
    void Fill(std::uint8_t colour);
    // Both endpoints, 8-connected, the same pixels whichever end comes
    // first, clipped to the screen. Bit 15 of `pattern` governs the first
    // pixel from the lower end; a 0 bit leaves the pixel as it was.
    void Line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::uint8_t colour,
              std::uint16_t pattern);

    // Where pixels may have been written since the last call (a superset of
    // what changed), and starts over: lets the scan-out hand screens only
    // that part. Before the first call, the whole picture.
    Rect TakeWritten();
    Rect Written() const { return written_; }

private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
    void Plot(std::int64_t x, std::int64_t y, std::int64_t step, std::uint8_t colour, std::uint16_t pattern);

    void Touch(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    // Outside touched_ every pixel is fill_colour_ (when filled_ is true).
    bool filled_ = true;
    std::uint8_t fill_colour_ = 0;
    Rect touched_;
    Rect written_;
};

// The smallest rectangle outside which two pictures of width x height agree.
Rect ChangedRect(const std::uint8_t* a, const std::uint8_t* b, int width, int height);

// What one refresh scans out: the pixels and the palette they go through.
struct Picture {
    static constexpr Rect kWhole{0, 0, 1 << 30, 1 << 30};

    int width = 0;
    int height = 0;
    const std::uint8_t* pixels = nullptr;
    const Palette* palette = nullptr;
    // Outside this rectangle the pixels are those of the picture handed over
    // before (to the same screens); unknown means the whole picture.
    Rect changed = kWhole;

    Rect Changed() const { return Clip(changed, width, height); }
    // Brings both sides of copying what changed into `copy` into the cache.
    void TouchForCopy(const std::uint8_t* copy) const {
        TouchRect(pixels, width, Changed());
        TouchRect(copy, width, Changed());
    }

    Rgb ColourAt(int x, int y) const { return (*palette)[pixels[static_cast<std::size_t>(y) * width + x] & 15]; }
};

}  // namespace pc
