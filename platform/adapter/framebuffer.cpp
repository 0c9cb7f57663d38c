/*
 * Fills a byte-per-pixel picture, draws patterned lines into it and bounds the work with three
 * rectangles. Line widens touched_ and written_ through Touch before DrawLine steps along the
 * longer axis and Plot clips, masks and stores each pixel. Fill uses touched_ to skip pixels that
 * already hold the colour, then empties it. TakeWritten may come in the middle of a clocked line,
 * so the rectangles have to be right whenever the clock is told.
 */
#include "platform/adapter/framebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pc {

Framebuffer::Framebuffer(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, 0),
      written_{0, 0, width, height} {}

Rect Framebuffer::TakeWritten() {
    const Rect r = written_;
    // The pixels of a clocked line that are still to come lie in under_way_, so its box carries
    // over; otherwise that rectangle is empty and noting starts afresh.
    written_ = under_way_;
    return r;
}

void Framebuffer::FillRow(int y, std::uint8_t colour, bool only_touched) {
    const Rect row = only_touched ? Rect{touched_.left, y, touched_.width, 1} : Rect{0, y, width_, 1};
    if (row.Empty() || (only_touched && (y < touched_.top || y >= touched_.Bottom()))) return;
    std::uint8_t* start = pixels_.data() + Index(row.left, y);
    std::fill(start, start + row.width, colour);
    written_ = Union(written_, row);
}

void Framebuffer::Fill(std::uint8_t colour, WriteClock* clock) {
    const bool same = filled_ && colour == fill_colour_;
    if (clock != nullptr) {
        // touched_ must keep its old value until the last row, since FillRow reads it to choose
        // the rows and columns.
        for (int y = 0; y < height_; ++y) {
            clock->BeforeRow();
            FillRow(y, colour, same);
        }
    } else if (same) {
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
Rect Framebuffer::Touch(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    // Clamping is done in 64 bits, before the casts to int, so that far off-screen endpoints
    // cannot wrap. A line from x = -5 to 3 gives left 0 and width 4.
    const std::int64_t left = std::max<std::int64_t>(0, std::min(x1, x2));
    const std::int64_t right = std::min<std::int64_t>(width_ - 1, std::max(x1, x2));
    const std::int64_t top = std::max<std::int64_t>(0, std::min(y1, y2));
    const std::int64_t bottom = std::min<std::int64_t>(height_ - 1, std::max(y1, y2));
    if (left > right || top > bottom) return {};
    const Rect box{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left + 1),
                   static_cast<int>(bottom - top + 1)};
    touched_ = Union(touched_, box);
    written_ = Union(written_, box);
    return box;
}

void Framebuffer::Plot(std::int64_t x, std::int64_t y, std::int64_t step, std::uint8_t colour,
                       std::uint16_t pattern, WriteClock* clock) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // Steps 0 to 15 read bits 15 down to 0; step 16 starts again at bit 15.
    if (((pattern >> (15 - (step & 15))) & 1u) == 0) return;
    // Clipped and masked pixels have returned by now, so only stored ones are charged.
    if (clock != nullptr) clock->BeforePixel();
    pixels_[Index(static_cast<int>(x), static_cast<int>(y))] = colour;
}

namespace {

// floor(a / b) for b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Division truncates toward zero: -7 / 2 gives -3, and the step down makes it -4.
    if (a % b != 0 && a < 0) --q;
    return q;
}

}  // namespace

void Framebuffer::Line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                       std::uint8_t colour, std::uint16_t pattern, WriteClock* clock) {
    if (pattern == 0) return;  // nothing to draw: every pixel keeps its colour
    const Rect box = Touch(x1, y1, x2, y2);
    if (clock != nullptr) {
        under_way_ = box;
        DrawLine(x1, y1, x2, y2, colour, pattern, clock);
        under_way_ = {};
        return;
    }
    DrawLine(x1, y1, x2, y2, colour, pattern, nullptr);
}

void Framebuffer::DrawLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                           std::uint8_t colour, std::uint16_t pattern, WriteClock* clock) {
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

    // Both ends coincide; the division below would have a zero denominator.
    if (length == 0) {
        Plot(x1, y1, 0, colour, pattern, clock);
        return;
    }
    // Only the steps whose major coordinate is on screen can plot anything.
    const std::int64_t first = std::max<std::int64_t>(0, -major0);
    // Steps still count from the canonical end, so clipping leaves the pattern phase alone: with
    // major0 = -20 the walk starts at step 20, which reads bit 11.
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
            Plot(major, minor, i, colour, pattern, clock);
        } else {
            Plot(minor, major, i, colour, pattern, clock);
        }
        // As |rise| <= length, a step moves the remainder by at most one denominator, and a single
        // correction is enough. From (0,0) to (4,2) the denominator is 8, the remainder starts at
        // 4 and the minor values run 0, 1, 1, 2, 2.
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
