/*
 * Supplies the colour and rectangle arithmetic that lets pictures be compared, copied and redrawn
 * in part. Rectangles are half open, and an empty one means that nothing is covered: Clip and
 * ChangedRect return it for no overlap and no difference, and Union ignores it.
 */
#include "platform/picture/picture.h"

#include <algorithm>
#include <cstring>

namespace pc {

// The palette is a function-local static, so a Picture may keep its address until the program
// ends.
const Palette& DefaultPalette() {
    static const Palette kPalette = {{
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
    }};
    return kPalette;
}

// Compares squared distances, which order the same as true ones. Grey 128 is 3 * 42 * 42 = 5292
// from colour 7 of the default palette and 3 * 43 * 43 = 5547 from colour 8, so 7 wins.
std::uint8_t NearestColour(const Palette& palette, const Rgb& colour) {
    auto distance = [&](const Rgb& c) {
        const int r = c.r - colour.r, g = c.g - colour.g, b = c.b - colour.b;
        return r * r + g * g + b * b;
    };
    std::uint8_t best = 0;
    for (std::uint8_t i = 1; i < palette.size(); ++i) {
        if (distance(palette[i]) < distance(palette[best])) best = i;
    }
    return best;
}

Rect Union(const Rect& a, const Rect& b) {
    // Without these two returns, an empty rectangle's position would still stretch the result.
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    return Rect{left, top, std::max(a.Right(), b.Right()) - left, std::max(a.Bottom(), b.Bottom()) - top};
}

Rect Clip(const Rect& r, int width, int height) {
    // Edges are summed in 64 bits, since left + width could overflow an int. A rectangle with left
    // -5 and width 10 keeps columns 0 to 4.
    const long long left = std::max(0, r.left), top = std::max(0, r.top);
    const long long right = std::min<long long>(width, static_cast<long long>(r.left) + r.width);
    const long long bottom = std::min<long long>(height, static_cast<long long>(r.top) + r.height);
    if (left >= right || top >= bottom) return {};
    return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top)};
}

// `r` must already lie inside both pictures, as nothing is clipped here, and the two buffers must
// not overlap.
void CopyRect(const std::uint8_t* from, std::uint8_t* to, int width, const Rect& r) {
    for (int y = r.top; y < r.Bottom(); ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * width + r.left;
        std::memcpy(to + at, from + at, static_cast<std::size_t>(r.width));
    }
}

Rect ChangedRect(const std::uint8_t* a, const std::uint8_t* b, int width, int height) {
    int left = width, right = -1, top = height, bottom = -1;
    const std::size_t row_bytes = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* ra = a + static_cast<std::size_t>(y) * row_bytes;
        const std::uint8_t* rb = b + static_cast<std::size_t>(y) * row_bytes;
        // Past this test the row holds at least one difference, so the single-pixel scans below
        // stop without a bounds check.
        if (std::memcmp(ra, rb, row_bytes) == 0) continue;
        if (top > y) top = y;
        bottom = y;
        // Equal stretches eight pixels at a time, from either end.
        int x = 0;
        while (x + 8 <= width && std::memcmp(ra + x, rb + x, 8) == 0) x += 8;
        while (ra[x] == rb[x]) ++x;
        left = std::min(left, x);
        // From this end x is one past the pixel under test. In a row of 20 differing only at 13,
        // both scans end on 13.
        x = width;
        while (x - 8 >= 0 && std::memcmp(ra + x - 8, rb + x - 8, 8) == 0) x -= 8;
        --x;
        while (ra[x] == rb[x]) --x;
        right = std::max(right, x);
    }
    // bottom still at -1 means that no row differed.
    if (bottom < 0) return {};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace pc
