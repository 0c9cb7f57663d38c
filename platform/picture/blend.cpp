/*
 * Averages refreshes into one picture while working only on pixels inside the changed rectangles.
 * Add settles a pixel's count when a rectangle covers it, and Take settles the rest, turns counts
 * into levels and resets them. Between calls, count_ and mark_ are nonzero only inside changing_.
 */
#include "platform/picture/blend.h"

#include <limits>

namespace pc {

namespace {
constexpr int kTop = 15;  // the level of a pixel lit in every refresh
// More refreshes than a count can hold are never blended: a blend is taken
// at least once a second.
constexpr int kMostRefreshes = std::numeric_limits<std::uint16_t>::max();

std::uint8_t Between(std::uint8_t from, std::uint8_t to, int level) {
    // Adding 7 before dividing rounds to nearest: from 0 to 170 at level 8 gives (1360 + 7) / 15 =
    // 91.
    return static_cast<std::uint8_t>(from + ((to - from) * level + kTop / 2) / kTop);
}
}  // namespace

RefreshBlend::RefreshBlend(int width, int height)
    : width_(width),
      height_(height),
      lit_(static_cast<std::size_t>(width) * height, 0),
      count_(lit_.size(), 0),
      mark_(lit_.size(), 0),
      levels_(lit_.size(), 0) {}

// Counts refreshes mark_ + 1 to `through` as the pixel stood in them.
void RefreshBlend::Account(std::size_t p, int through) {
    // lit_ is 0 or 1, so a lit pixel with mark 2 taken through 5 gains 3 and a dark one gains
    // nothing.
    count_[p] = static_cast<std::uint16_t>(count_[p] + lit_[p] * (through - mark_[p]));
    mark_[p] = static_cast<std::uint16_t>(through);
}

void RefreshBlend::Add(const Picture& picture) {
    if (added_ == kMostRefreshes) return;
    const Rect r = picture.Changed();
    for (int y = r.top; y < r.Bottom(); ++y) {
        for (int x = r.left; x < r.Right(); ++x) {
            const std::size_t p = At(x, y);
            // Must come before lit_ is overwritten, as the refreshes since the mark belong to the
            // old state.
            Account(p, added_);
            lit_[p] = picture.pixels[p] != 0 ? 1 : 0;
        }
    }
    changing_ = Union(changing_, r);
    for (int level = 0; level <= kTop; ++level) {
        const Rgb& off = (*picture.palette)[0];
        const Rgb& on = (*picture.palette)[kTop];
        levels_palette_[level] = Rgb{Between(off.r, on.r, level), Between(off.g, on.g, level), Between(off.b, on.b, level)};
    }
    ++added_;
}

Picture RefreshBlend::Take() {
    // Last blend's grey pixels are redone even if steady since: one lit in 1 of 2 refreshes got
    // level 8 and must now settle at 0 or 15.
    const Rect changed = Union(changing_, grey_);
    for (int y = changed.top; y < changed.Bottom(); ++y) {
        for (int x = changed.left; x < changed.Right(); ++x) {
            const std::size_t p = At(x, y);
            Account(p, added_);
            // With no refresh added, the last known state counts as one whole refresh.
            const int lit = added_ > 0 ? count_[p] : lit_[p];
            const int of = added_ > 0 ? added_ : 1;
            levels_[p] = static_cast<std::uint8_t>((lit * kTop + of / 2) / of);
            count_[p] = 0;
            mark_[p] = 0;
        }
    }
    grey_ = changing_;
    changing_ = {};
    added_ = 0;
    return Picture{width_, height_, levels_.data(), &levels_palette_, changed};
}

}  // namespace pc
