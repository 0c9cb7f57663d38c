#include "platform/adapter/framebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pc {

const Palette& DefaultPalette() {
    static const Palette kPalette = {{
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
    }};
    return kPalette;
}

Framebuffer::Framebuffer(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, 0),
      written_{0, 0, width, height} {}

Rect Union(const Rect& a, const Rect& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    return Rect{left, top, std::max(a.Right(), b.Right()) - left, std::max(a.Bottom(), b.Bottom()) - top};
}

Rect Clip(const Rect& r, int width, int height) {
    const long long left = std::max(0, r.left), top = std::max(0, r.top);
    const long long right = std::min<long long>(width, static_cast<long long>(r.left) + r.width);
    const long long bottom = std::min<long long>(height, static_cast<long long>(r.top) + r.height);
    if (left >= right || top >= bottom) return {};
    return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top)};
}

void CopyRect(const std::uint8_t* from, std::uint8_t* to, int width, const Rect& r) {
    for (int y = r.top; y < r.Bottom(); ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * width + r.left;
        std::memcpy(to + at, from + at, static_cast<std::size_t>(r.width));
    }
}

void TouchRect(const std::uint8_t* pixels, int width, const Rect& r) {
    if (r.Empty()) return;
    constexpr int kLine = 64;
    std::uint8_t sum = 0;
    for (int y = r.top; y < r.Bottom(); ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * width;
        for (int x = r.left; x < r.Right(); x += kLine) sum ^= row[x];
        sum ^= row[r.Right() - 1];
    }
    // Kept, so that the reads are not optimised away.
    asm volatile("" : : "r"(sum));
}

Rect ChangedRect(const std::uint8_t* a, const std::uint8_t* b, int width, int height) {
    int left = width, right = -1, top = height, bottom = -1;
    const std::size_t row_bytes = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* ra = a + static_cast<std::size_t>(y) * row_bytes;
        const std::uint8_t* rb = b + static_cast<std::size_t>(y) * row_bytes;
        if (std::memcmp(ra, rb, row_bytes) == 0) continue;
        if (top > y) top = y;
        bottom = y;
        // Equal stretches eight pixels at a time, from either end.
        int x = 0;
        while (x + 8 <= width && std::memcmp(ra + x, rb + x, 8) == 0) x += 8;
        while (ra[x] == rb[x]) ++x;
        left = std::min(left, x);
        x = width;
        while (x - 8 >= 0 && std::memcmp(ra + x - 8, rb + x - 8, 8) == 0) x -= 8;
        --x;
        while (ra[x] == rb[x]) --x;
        right = std::max(right, x);
    }
    if (bottom < 0) return {};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

Rect Framebuffer::TakeWritten() {
    const Rect r = written_;
    written_ = {};
    return r;
}

void Framebuffer::Fill(std::uint8_t colour) {
    if (filled_ && colour == fill_colour_) {
        written_ = Union(written_, touched_);
        for (int y = touched_.top; y < touched_.Bottom(); ++y) {
            std::uint8_t* row = pixels_.data() + Index(touched_.left, y);
            std::fill(row, row + touched_.width, colour);
        }
    } else {
        std::fill(pixels_.begin(), pixels_.end(), colour);
        written_ = Rect{0, 0, width_, height_};
    }
    filled_ = true;
    fill_colour_ = colour;
    touched_ = {};
}

// Widens the touched rectangle by the on-screen part of the box around a line.
void Framebuffer::Touch(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    const std::int64_t left = std::max<std::int64_t>(0, std::min(x1, x2));
    const std::int64_t right = std::min<std::int64_t>(width_ - 1, std::max(x1, x2));
    const std::int64_t top = std::max<std::int64_t>(0, std::min(y1, y2));
    const std::int64_t bottom = std::min<std::int64_t>(height_ - 1, std::max(y1, y2));
    if (left > right || top > bottom) return;
    const Rect box{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left + 1),
                   static_cast<int>(bottom - top + 1)};
    touched_ = Union(touched_, box);
    written_ = Union(written_, box);
}

void Framebuffer::Plot(std::int64_t x, std::int64_t y, std::int64_t step, std::uint8_t colour,
                       std::uint16_t pattern) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    if (((pattern >> (15 - (step & 15))) & 1u) == 0) return;
    pixels_[Index(static_cast<int>(x), static_cast<int>(y))] = colour;
}

namespace {

// floor(a / b) for b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

}  // namespace

void Framebuffer::Line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                       std::uint8_t colour, std::uint16_t pattern) {
    if (pattern == 0) return;  // nothing to draw: every pixel keeps its colour
    Touch(x1, y1, x2, y2);
    const bool x_major = std::llabs(x2 - x1) >= std::llabs(y2 - y1);
    // Walk the major axis upward from a canonical end, so that both
    // directions give the same pixels and the same pattern phase.
    if ((x_major && x1 > x2) || (!x_major && y1 > y2)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const std::int64_t major0 = x_major ? x1 : y1;
    const std::int64_t minor0 = x_major ? y1 : x1;
    const std::int64_t length = x_major ? x2 - x1 : y2 - y1;
    const std::int64_t rise = x_major ? y2 - y1 : x2 - x1;
    const std::int64_t limit = x_major ? width_ : height_;

    if (length == 0) {
        Plot(x1, y1, 0, colour, pattern);
        return;
    }
    // Only the steps whose major coordinate is on screen can plot anything.
    const std::int64_t first = std::max<std::int64_t>(0, -major0);
    const std::int64_t last = std::min<std::int64_t>(length, limit - 1 - major0);
    if (first > last) return;

    // minor(i) = minor0 + floor((2*i*rise + length) / (2*length)): the
    // nearest pixel, halves rounded up, tracked as quotient and remainder.
    const std::int64_t denominator = 2 * length;
    const std::int64_t numerator = 2 * first * rise + length;
    std::int64_t quotient = FloorDiv(numerator, denominator);
    std::int64_t remainder = numerator - quotient * denominator;
    for (std::int64_t i = first; i <= last; ++i) {
        const std::int64_t major = major0 + i;
        const std::int64_t minor = minor0 + quotient;
        if (x_major) {
            Plot(major, minor, i, colour, pattern);
        } else {
            Plot(minor, major, i, colour, pattern);
        }
        remainder += 2 * rise;
        if (remainder >= denominator) {
            remainder -= denominator;
            ++quotient;
        } else if (remainder < 0) {
            remainder += denominator;
            --quotient;
        }
    }
}

}  // namespace pc
