// platform/picture/: the small value types of a picture (colours, palette,
// rectangles, the picture one refresh shows) and the one scaler. The
// adapter, the screens and the file formats all speak these; this folder
// includes nothing else of the platform.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette = std::array<Rgb, 16>;

// The standard 16-colour default: black, blue, green, cyan, red, magenta,
// brown, light grey, dark grey, then the bright eight, white last.
const Palette& DefaultPalette();
// The colour number of `palette` nearest to `colour` (the lowest of equals).
std::uint8_t NearestColour(const Palette& palette, const Rgb& colour);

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
// The smallest rectangle outside which two pictures of width x height agree.
Rect ChangedRect(const std::uint8_t* a, const std::uint8_t* b, int width, int height);

// What one refresh scans out: the pixels (colour numbers) and the palette
// they go through.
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
    Rgb ColourAt(int x, int y) const { return (*palette)[pixels[static_cast<std::size_t>(y) * width + x] & 15]; }
};

}  // namespace pc
