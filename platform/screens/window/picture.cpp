#include "platform/screens/window/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/screens/window/drawing.h"

namespace pc {

namespace {

// A colour's three bytes spread over 16-bit lanes, so that one multiply
// weighs all three.
std::uint64_t Spread(std::uint32_t c) {
    return (c & 0xFFu) | (static_cast<std::uint64_t>((c >> 8) & 0xFFu) << 16) |
           (static_cast<std::uint64_t>((c >> 16) & 0xFFu) << 32);
}

std::uint32_t Gather(std::uint64_t s) {
    return static_cast<std::uint32_t>((s & 0xFFu) | (((s >> 16) & 0xFFu) << 8) | (((s >> 32) & 0xFFu) << 16)) |
           0xFF000000u;
}

// Each byte: (a * (256 - w) + b * w) / 256, rounded down.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b, int w) {
    const auto wb = static_cast<std::uint64_t>(w);
    return ((a * (256 - wb) + b * wb) >> 8) & 0x000000FF00FF00FFull;
}

std::size_t At(int i) { return static_cast<std::size_t>(i); }

}  // namespace

void ScaleTaps::Build(int source, int output) {
    first.resize(At(output));
    second.resize(At(output));
    weight.resize(At(output));
    factor = std::max(1, (output + source - 1) / source);
    const double upscaled = static_cast<double>(source) * factor;
    for (int o = 0; o < output; ++o) {
        const double u = (o + 0.5) * upscaled / output - 0.5;
        const int i0 = static_cast<int>(std::floor(u));
        const auto tap = [&](int i) { return std::clamp(i, 0, static_cast<int>(upscaled) - 1) / factor; };
        first[At(o)] = tap(i0);
        second[At(o)] = tap(i0 + 1);
        weight[At(o)] = static_cast<int>(std::lround((u - i0) * 256));
    }
    from.assign(At(source), output);
    to.assign(At(source), -1);
    for (int o = 0; o < output; ++o) {
        for (int s : {first[At(o)], second[At(o)]}) {
            from[At(s)] = std::min(from[At(s)], o);
            to[At(s)] = std::max(to[At(s)], o);
        }
    }
}

ChangedBlocks::ChangedBlocks(int width, int height)
    : words_per_row(((width + kBlock - 1) / kBlock + 63) / 64), bits(At(words_per_row) * At(height), 0) {}

void ChangedBlocks::OrRows(int first, int last, std::vector<std::uint64_t>* words) const {
    words->assign(At(words_per_row), 0);
    for (int y = first; y <= last; ++y) {
        const std::uint64_t* row = Row(y);
        for (int w = 0; w < words_per_row; ++w) (*words)[At(w)] |= row[w];
    }
}

void ChangedBlocks::Clear() {
    if (top >= 0) std::fill(bits.begin() + top * words_per_row, bits.begin() + (bottom + 1) * words_per_row, 0);
    top = bottom = -1;
}

PictureChanges::PictureChanges(int width, int height)
    : width_(width), indices_(At(width) * At(height), 0), blocks_(width, height) {}

// Block by block, eight pixels in one comparison, noting the blocks that
// differ from what is kept. Pixels outside the changed rectangle are those
// kept already, so whole blocks can be compared.
void PictureChanges::Present(const Picture& picture) {
    palette_ = *picture.palette;
    const Rect changed = picture.Changed();
    if (changed.Empty()) return;
    constexpr int kBlock = ChangedBlocks::kBlock;
    const int first = changed.left / kBlock, last = (changed.Right() - 1) / kBlock;
    const int whole_blocks = width_ / kBlock;  // blocks of eight pixels inside the row
    for (int y = changed.top; y < changed.Bottom(); ++y) {
        if (KeepRow(picture.pixels, y, first, std::min(last, whole_blocks - 1))) blocks_.MarkRow(y);
        if (last >= whole_blocks && KeepPartialBlock(picture.pixels, y, last)) blocks_.Mark(y, last);
    }
}

// Without a branch a block: every block is copied, and whether it differed
// is gathered a word of blocks at a time.
bool PictureChanges::KeepRow(const std::uint8_t* pixels, int y, int first, int last) {
    constexpr int kBlock = ChangedBlocks::kBlock;
    const std::uint8_t* now = pixels + At(y) * At(width_);
    std::uint8_t* kept = indices_.data() + At(y) * At(width_);
    std::uint64_t* bits = blocks_.RowForWrite(y);
    std::uint64_t any = 0;
    for (int k = first; k <= last;) {
        const int word_end = std::min(last, (k / 64) * 64 + 63);
        std::uint64_t word = 0;
        for (; k <= word_end; ++k) {
            std::uint64_t a = 0, b = 0;
            std::memcpy(&a, now + k * kBlock, kBlock);
            std::memcpy(&b, kept + k * kBlock, kBlock);
            std::memcpy(kept + k * kBlock, &a, kBlock);
            word |= static_cast<std::uint64_t>(a != b) << (k % 64);
        }
        bits[word_end / 64] |= word;
        any |= word;
    }
    return any != 0;
}

bool PictureChanges::KeepPartialBlock(const std::uint8_t* pixels, int y, int block) {
    const int x = block * ChangedBlocks::kBlock;
    const std::uint8_t* now = pixels + At(y) * At(width_) + x;
    std::uint8_t* kept = indices_.data() + At(y) * At(width_) + x;
    const auto n = At(width_ - x);
    if (std::memcmp(now, kept, n) == 0) return false;
    std::memcpy(kept, now, n);
    return true;
}

void PictureChanges::BeforeRetrace(const Picture& picture) const {
    picture.TouchForCopy(indices_.data());
    const Rect changed = picture.Changed();
    const int row_bytes = blocks_.words_per_row * static_cast<int>(sizeof(std::uint64_t));
    TouchRect(reinterpret_cast<const std::uint8_t*>(blocks_.bits.data()), row_bytes,
              Rect{0, changed.top, row_bytes, changed.height});
}

void PictureChanges::Drawn() {
    blocks_.Clear();
    shown_palette_ = palette_;
    whole_ = false;
}

WindowPicture::WindowPicture(int width, int height) : width_(width), height_(height), changes_(width, height) {}

bool WindowPicture::Draw(WindowOutput& output, bool wait) {
    if (output.Fit()) changes_.Invalidate();
    if (output.Width() == 0 || output.Height() == 0) return false;
    if (!changes_.Any()) return false;
    const bool whole = changes_.Whole();
    if (whole) {
        DrawAll(output);
    } else {
        DrawChanges(output);
    }
    output.Send(wait);
    changes_.Drawn();
    return true;
}

void WindowPicture::Layout(const WindowOutput& output) {
    output_w_ = output.Width();
    output_h_ = output.Height();
    out_ = FourThreeInside(output_w_, output_h_);
    columns_.Build(width_, std::max(1, out_.width));
    rows_.Build(height_, std::max(1, out_.height));
    columns_whole_ = std::all_of(columns_.weight.begin(), columns_.weight.end(), [](int w) { return w == 0; });
}

void WindowPicture::DrawAll(WindowOutput& output) {
    Layout(output);
    for (int i = 0; i < 16; ++i) {
        const Rgb c = changes_.Colours()[At(i)];
        colours_[i] = output.Colour(c.r, c.g, c.b);
        spread_[i] = Spread(colours_[i]);
    }
    for (auto& table : blends_) table.clear();
    const std::uint32_t black = output.Colour(0, 0, 0);
    for (int y = 0; y < output_h_; ++y) {
        std::fill(output.Row(y), output.Row(y) + output_w_, black);
        output.Changed(y, 0, output_w_ - 1);
    }
    for (int y = 0; y < out_.height; ++y) Scale(output, y, 0, out_.width - 1);
}

// Works out again only the output pixels whose taps touch a changed block,
// each once. First where every span lies, asking for all of their output
// memory at once: after a sleep none of it is in the cache, and misses
// taken one at a time, span after span, would be most of the drawing's time.
void WindowPicture::DrawChanges(WindowOutput& output) {
    const ChangedBlocks& blocks = changes_.Blocks();
    const int y0 = rows_.from[At(blocks.top)];
    const int y1 = rows_.to[At(blocks.bottom)];
    spans_.clear();
    for (int y = y0; y <= y1; ++y) OutputSpans(y);
    constexpr int kPixelsPerLine = 64 / sizeof(std::uint32_t);
    for (const Span& span : spans_) {
        const std::uint32_t* row = output.Row(out_.top + span.y) + out_.left;
        for (int x = span.left; x <= span.right; x += kPixelsPerLine) __builtin_prefetch(row + x, 1);
        __builtin_prefetch(row + span.right, 1);
    }
    for (const Span& span : spans_) {
        Scale(output, span.y, span.left, span.right);
        output.Changed(out_.top + span.y, out_.left + span.left, out_.left + span.right);
    }
}

// The output columns of row y touched by the changed blocks of its source
// rows, added as sorted spans that do not overlap.
void WindowPicture::OutputSpans(int y) {
    const ChangedBlocks& blocks = changes_.Blocks();
    const std::size_t row_start = spans_.size();
    // The two taps are the same row or neighbours.
    blocks.OrRows(rows_.first[At(y)], rows_.second[At(y)], &merged_);
    blocks.ForEachRun(merged_.data(), width_, [&](int left, int right) {
        const Span span{y, columns_.from[At(left)], columns_.to[At(right)]};
        // Runs that meet across a word, or whose taps overlap, become one.
        if (spans_.size() > row_start && span.left <= spans_.back().right + 1) {
            spans_.back().right = std::max(spans_.back().right, span.right);
        } else {
            spans_.push_back(span);
        }
    });
}

void WindowPicture::Scale(WindowOutput& output, int y, int x0, int x1) {
    const std::uint8_t* top = changes_.Pixels() + At(rows_.first[At(y)]) * At(width_);
    const std::uint8_t* bottom = changes_.Pixels() + At(rows_.second[At(y)]) * At(width_);
    const int wy = rows_.weight[At(y)];
    std::uint32_t* row = output.Row(out_.top + y) + out_.left;
    if (columns_whole_) {
        // Each output column takes one source column: one lookup per pixel.
        const std::uint32_t* blend = VerticalBlend(wy);
        for (int x = x0; x <= x1; ++x) {
            const int a = columns_.first[At(x)];
            row[x] = blend[(top[a] & 15) << 4 | (bottom[a] & 15)];
        }
        return;
    }
    for (int x = x0; x <= x1; ++x) {
        const int a = columns_.first[At(x)], b = columns_.second[At(x)];
        const int i00 = top[a] & 15, i01 = top[b] & 15, i10 = bottom[a] & 15, i11 = bottom[b] & 15;
        if (i00 == i01 && i00 == i10 && i00 == i11) {
            row[x] = colours_[i00];  // the common case: no edge nearby
            continue;
        }
        const int wx = columns_.weight[At(x)];
        row[x] = Gather(Mix(Mix(spread_[i00], spread_[i01], wx), Mix(spread_[i10], spread_[i11], wx), wy));
    }
}

// The colour of every pair (upper, lower) of colour numbers mixed with
// weight w of the lower, worked out the first time a weight is needed.
const std::uint32_t* WindowPicture::VerticalBlend(int w) {
    std::vector<std::uint32_t>& table = blends_[At(w)];
    if (table.empty()) {
        table.resize(256);
        for (int i = 0; i < 256; ++i) table[At(i)] = Gather(Mix(spread_[i >> 4], spread_[i & 15], w));
    }
    return table.data();
}

namespace {

class ProgramDrawing final : public WindowDrawing {
public:
    ProgramDrawing(std::unique_ptr<WindowOutput> output, int width, int height)
        : output_(std::move(output)), picture_(width, height) {
        // Black until the first refresh, instead of whatever the desktop had.
        output_->Fit();
        output_->Send(false);
    }

    void Present(const Picture& picture) override { picture_.Present(picture); }
    void BeforeRetrace(const Picture& picture) override { picture_.BeforeRetrace(picture); }
    void Invalidate() override { picture_.Invalidate(); }
    bool Draw(bool wait) override { return picture_.Draw(*output_, wait); }

private:
    std::unique_ptr<WindowOutput> output_;
    WindowPicture picture_;
};

}  // namespace

std::unique_ptr<WindowDrawing> DrawnByProgram(std::unique_ptr<WindowOutput> output, int width, int height) {
    return std::make_unique<ProgramDrawing>(std::move(output), width, height);
}

}  // namespace pc
