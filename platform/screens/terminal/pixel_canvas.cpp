/*
 * Keeps the framebuffer scaled to output pixels and recomputes only the tiles that changed source
 * pixels reach. Take copies the differing pixels into source_, and MarkSource sets a bit in dirty_
 * for each tile they reach. Refresh then walks the noted tile rows: RunsOf joins neighbouring bits
 * into rectangles, RefreshSpan scales each one and compares it with rgb_, and Clear forgets the
 * bits. Lay must come first, since it sizes these buffers and the scaler; it and a new palette go
 * through TakeAll, which notes every tile.
 */
#include "platform/screens/terminal/pixel_canvas.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pc {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// Both ends are inclusive.
struct Span {
    int first, last;
};

// The first and the last of eight bytes that differ (some do): the lowest
// and the highest set byte of their XOR, read in memory order, which is the
// word's low end first on a little-endian processor and its high end first
// on a big-endian one.
Span DifferingBytes(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint64_t wa = 0, wb = 0;
    std::memcpy(&wa, a, 8);
    std::memcpy(&wb, b, 8);
    // The words must differ: a zero XOR would give byte 8 as the first. If bytes 2 and 5 differ on
    // a little-endian processor, the lowest set bit lies in 16..23, giving 2, and there are 16 to
    // 23 leading zeros, giving 7 - 2 = 5.
    const std::uint64_t differ = wa ^ wb;
    if constexpr (std::endian::native == std::endian::little) {
        return {std::countr_zero(differ) / 8, 7 - std::countl_zero(differ) / 8};
    } else {
        return {std::countl_zero(differ) / 8, 7 - std::countr_zero(differ) / 8};
    }
}

}  // namespace

void PixelCanvas::Lay(int source_width, int source_height, int width, int height, bool four_three) {
    // With an unchanged source size the pixels taken so far stay, so TakeAll below can note the
    // whole picture again without a new Take.
    if (source_width != source_width_ || source_height != source_height_) {
        source_width_ = source_width;
        source_height_ = source_height;
        source_.assign(At(source_width) * At(source_height), 0);
    }
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    area_ = four_three ? FourThreeInside(width_, height_) : Rect{0, 0, width_, height_};
    if (area_.Empty()) area_ = Rect{0, 0, width_, height_};
    scaler_ = Scaler(source_width, source_height, area_.width, area_.height);
    // One bit a tile, rounded up to whole words: 640 pixels make 320 tiles and 5 words.
    words_per_row_ = ((width_ + kTileWidth - 1) / kTileWidth + 63) / 64;
    dirty_.assign(At(words_per_row_) * At((height_ + kTileHeight - 1) / kTileHeight), 0);
    TakeAll();
}

// Everything is to be worked out and sent again, from the source as it stands.
void PixelCanvas::TakeAll() {
    colours_ = 0;
    for (std::uint8_t p : source_) colours_ = static_cast<std::uint16_t>(colours_ | 1u << (p & 15));
    rgb_.assign(At(width_) * At(height_), 0);
    // This also sets the bits past the last tile of a row; RunsOf stops at the tile count, so they
    // never become pixels.
    std::fill(dirty_.begin(), dirty_.end(), ~std::uint64_t{0});
    dirty_top_ = 0;
    dirty_bottom_ = (height_ + kTileHeight - 1) / kTileHeight - 1;
    whole_ = true;
}

void PixelCanvas::Take(const Picture& picture) {
    // A new palette can change the colour of any output pixel even where no index changed, so
    // comparing indices is not enough. The picture must have the size given to Lay, as the copy
    // takes source_.size() bytes.
    if (*picture.palette != palette_) {
        palette_ = *picture.palette;
        std::memcpy(source_.data(), picture.pixels, source_.size());
        TakeAll();
        return;
    }
    // Eight pixels at a time to find where they differ; then the runs of
    // pixels that differ, a few apart at most, note what they reach.
    const Rect changed = picture.Changed();
    constexpr int kBlock = 8, kGap = 2;
    for (int y = changed.top; y < changed.Bottom(); ++y) {
        const std::uint8_t* now = picture.pixels + At(y) * At(source_width_);
        std::uint8_t* kept = source_.data() + At(y) * At(source_width_);
        int run_start = -1, run_end = -1;
        // Blocks start at multiples of eight, so a change beginning at pixel 13 is looked for from
        // pixel 8. Only the last block of a row can then be shorter than eight.
        for (int x = changed.left / kBlock * kBlock; x < changed.Right(); x += kBlock) {
            const int n = std::min(kBlock, source_width_ - x);
            if (n == kBlock) {
                std::uint64_t a = 0, b = 0;
                std::memcpy(&a, now + x, kBlock);
                std::memcpy(&b, kept + x, kBlock);
                if (a == b) continue;
            } else if (std::memcmp(now + x, kept + x, At(n)) == 0) {
                continue;
            }
            // The first and last pixel of the block that differ.
            int first = x, last = x + n - 1;
            // A shorter block counts as differing from end to end, because DifferingBytes reads
            // eight bytes.
            if (n == kBlock) {
                const Span differ = DifferingBytes(now + x, kept + x);
                first = x + differ.first;
                last = x + differ.last;
            }
            for (int i = first; i <= last; ++i) colours_ = static_cast<std::uint16_t>(colours_ | 1u << (now[i] & 15));
            // run_end is one past the run. After a run whose last pixel is 5, a block differing
            // from pixel 8 on joins it (8 - 6 = 2), while one differing from 9 on starts a new
            // run.
            if (run_start >= 0 && first - run_end > kGap) {
                MarkSource(y, run_start, run_end);
                run_start = -1;
            }
            if (run_start < 0) run_start = first;
            run_end = last + 1;
            // Only after the comparison, which needs the old pixels; from here on the block counts
            // as taken.
            std::memcpy(kept + x, now + x, At(n));
        }
        if (run_start >= 0) MarkSource(y, run_start, run_end);
    }
}

// Notes the tiles that source pixels left to right - 1 of row y reach. The scaler's ranges are
// relative to area_ and end one past the last output, hence the added offsets and the - 1. With
// area_.left at 160, outputs 3 to 5 are pixels 163 to 165 and so tiles 81 and 82.
void PixelCanvas::MarkSource(int y, int left, int right) {
    const auto [x0, x1] = scaler_.Columns().OutputsOf(left, right);
    const auto [y0, y1] = scaler_.Rows().OutputsOf(y, y + 1);
    if (x0 >= x1 || y0 >= y1) return;
    const int tx0 = (area_.left + x0) / kTileWidth, tx1 = (area_.left + x1 - 1) / kTileWidth;
    const int ty0 = (area_.top + y0) / kTileHeight, ty1 = (area_.top + y1 - 1) / kTileHeight;
    for (int ty = ty0; ty <= ty1; ++ty) {
        std::uint64_t* row = dirty_.data() + At(ty) * At(words_per_row_);
        for (int t = tx0; t <= tx1; ++t) row[t / 64] |= std::uint64_t{1} << (t % 64);
    }
    // -1 stands for no noted row, so it must not take part in the minimum.
    dirty_top_ = dirty_top_ < 0 ? ty0 : std::min(dirty_top_, ty0);
    dirty_bottom_ = std::max(dirty_bottom_, ty1);
}

// Fills runs_ with one rectangle for each unbroken run of noted tiles, cut at the right and bottom
// edges. In an output 400 pixels high the last tile row starts at 396 and is 4 high.
void PixelCanvas::RunsOf(int tile_row) {
    runs_.clear();
    const std::uint64_t* words = dirty_.data() + At(tile_row) * At(words_per_row_);
    const int top = tile_row * kTileHeight, height = std::min(kTileHeight, height_ - top);
    const int tiles = (width_ + kTileWidth - 1) / kTileWidth;
    const auto noted_from = [&](int t) { return words[t / 64] >> (t % 64); };  // the tiles from t on, a bit each
    for (int t = 0; t < tiles;) {
        if (noted_from(t) == 0) {
            t = (t / 64 + 1) * 64;  // none in the rest of this word
            continue;
        }
        t += std::countr_zero(noted_from(t));
        const int first = t;
        // A run may go on into the next word.
        while (t < tiles && (noted_from(t) & 1)) t += std::max(1, std::countr_one(noted_from(t)));
        t = std::min(t, tiles);
        const int left = first * kTileWidth;
        runs_.push_back(Rect{left, top, std::min(width_, t * kTileWidth) - left, height});
    }
}

// Scaled into a buffer of its own, compared with what was sent, and kept.
BandSpan PixelCanvas::RefreshSpan(const Rect& r) {
    const std::size_t count = At(r.width) * At(r.height);
    const Rect inside = Clip(Rect{r.left - area_.left, r.top - area_.top, r.width, r.height}, area_.width, area_.height);
    // Scaling writes only the part inside area_, and resize keeps old values, so a span that
    // reaches into a bar has to be zeroed first.
    if (inside.width != r.width || inside.height != r.height) {
        fresh_.assign(count, 0);  // the bars are black
    } else {
        fresh_.resize(count);
    }
    differs_.resize(count);
    // Where the part inside area_ begins in the span: with area_.left at 160 and a span from 150,
    // ten black columns come before it.
    std::uint32_t* corner = fresh_.data() + At(area_.top + inside.top - r.top) * At(r.width) + At(area_.left + inside.left - r.left);
    if (area_.width == source_width_ && area_.height == source_height_) {
        // Not resized (kitty enlarges it): each pixel its colour.
        std::uint32_t colours[16];
        for (int i = 0; i < 16; ++i) colours[i] = PackedRgb(palette_[At(i)]);
        for (int y = 0; y < inside.height; ++y) {
            const std::uint8_t* from = source_.data() + At(inside.top + y) * At(source_width_) + At(inside.left);
            for (int x = 0; x < inside.width; ++x) corner[At(y) * At(r.width) + At(x)] = colours[from[x] & 15];
        }
    } else if (!inside.Empty()) {
        scaler_.Scale(source_.data(), palette_, inside, corner, r.width);
    }
    for (int y = 0; y < r.height; ++y) {
        std::uint32_t* kept = rgb_.data() + At(r.top + y) * At(width_) + At(r.left);
        const std::uint32_t* now = fresh_.data() + At(y) * At(r.width);
        std::uint8_t* differs = differs_.data() + At(y) * At(r.width);
        // TakeAll zeroed rgb_, which is then not what the terminal shows; compared with it, a
        // black pixel would seem unchanged and be left out.
        if (whole_) {
            std::fill(differs, differs + r.width, 1);
        } else {
            for (int x = 0; x < r.width; ++x) differs[x] = now[x] != kept[x];
        }
        std::copy(now, now + r.width, kept);
    }
    // The span points into fresh_ and differs_, which the next call overwrites, so it must be used
    // before then.
    return BandSpan{r, fresh_.data(), differs_.data()};
}

void PixelCanvas::Clear() {
    if (dirty_top_ >= 0) {
        // Rows outside these bounds have no bits set; both bounds are inclusive.
        std::fill(dirty_.begin() + dirty_top_ * words_per_row_, dirty_.begin() + (dirty_bottom_ + 1) * words_per_row_, 0);
    }
    dirty_top_ = dirty_bottom_ = -1;
    whole_ = false;
}

Rect DiffersAround(const BandSpan& span) {
    // The bounds start inside out, so the first differing pixel sets all four, and right stays -1
    // if there is none. Columns 3 and 7 of a span at 10 give left 13 and width 5.
    int left = span.rect.width, right = -1, top = span.rect.height, bottom = -1;
    for (int y = 0; y < span.rect.height; ++y) {
        const std::uint8_t* differs = span.differs + At(y) * At(span.rect.width);
        for (int x = 0; x < span.rect.width; ++x) {
            if (!differs[x]) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return Rect{span.rect.left + left, span.rect.top + top, right - left + 1, bottom - top + 1};
}

}  // namespace pc
