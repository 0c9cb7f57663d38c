#include "platform/screens/window/canvas.h"

#include <algorithm>
#include <cstring>

#include "platform/screens/window/drawing.h"

namespace pc {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

}  // namespace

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

SourceChanges::SourceChanges(int width, int height)
    : width_(width), indices_(At(width) * At(height), 0), blocks_(width, height) {}

// Block by block, eight pixels in one comparison, noting the blocks that
// differ from what is kept. Pixels outside the changed rectangle are those
// kept already, so whole blocks can be compared.
void SourceChanges::Present(const Picture& picture) {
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
bool SourceChanges::KeepRow(const std::uint8_t* pixels, int y, int first, int last) {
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

bool SourceChanges::KeepPartialBlock(const std::uint8_t* pixels, int y, int block) {
    const int x = block * ChangedBlocks::kBlock;
    const std::uint8_t* now = pixels + At(y) * At(width_) + x;
    std::uint8_t* kept = indices_.data() + At(y) * At(width_) + x;
    const auto n = At(width_ - x);
    if (std::memcmp(now, kept, n) == 0) return false;
    std::memcpy(kept, now, n);
    return true;
}

void SourceChanges::Drawn() {
    blocks_.Clear();
    shown_palette_ = palette_;
    whole_ = false;
}

bool WindowCanvas::Draw(WindowOutput& output, bool wait) {
    if (output.Fit()) changes_.Invalidate();
    if (output.Width() == 0 || output.Height() == 0) return false;
    if (!changes_.Any() || !output.Ready(wait)) return false;
    if (changes_.Whole()) {
        output.Colours(changes_.Colours());
        scaling_.DrawAll(changes_, output);
    } else {
        scaling_.DrawChanges(changes_, output);
    }
    output.Send(wait);
    changes_.Drawn();
    return true;
}

void ProgramScaling::TwoTaps::Build(const AxisScale& axis) {
    first.resize(At(axis.output));
    second.resize(At(axis.output));
    weight.resize(At(axis.output));
    for (int o = 0; o < axis.output; ++o) {
        const int count = axis.count[At(o)];
        first[At(o)] = axis.first[At(o)];
        second[At(o)] = axis.first[At(o)] + std::min(count, 2) - 1;
        weight[At(o)] = count >= 2 ? axis.weights[At(axis.offset[At(o)] + 1)] : 0;
    }
}

void ProgramScaling::Layout(const WindowOutput& output) {
    output_w_ = output.Width();
    output_h_ = output.Height();
    out_ = FourThreeInside(output_w_, output_h_);
    scaler_ = Scaler(width_, height_, std::max(1, out_.width), std::max(1, out_.height));
    const auto most = [](const AxisScale& axis) { return *std::max_element(axis.count.begin(), axis.count.end()); };
    two_taps_ = most(scaler_.Columns()) <= 2 && most(scaler_.Rows()) <= 2;
    columns_whole_ = most(scaler_.Columns()) == 1;
    columns_.Build(scaler_.Columns());
    rows_.Build(scaler_.Rows());
    // Each channel's place, from the output's own colours (all of ours put
    // 8-bit channels whole into 32-bit pixels).
    const std::uint32_t black = output.Colour(0, 0, 0);
    format_.fixed = black;
    format_.red = std::countr_zero(output.Colour(255, 0, 0) ^ black);
    format_.green = std::countr_zero(output.Colour(0, 255, 0) ^ black);
    format_.blue = std::countr_zero(output.Colour(0, 0, 255) ^ black);
}

void ProgramScaling::DrawAll(const SourceChanges& changes, WindowOutput& output) {
    Layout(output);
    for (int i = 0; i < 16; ++i) {
        const Rgb c = changes.Colours()[At(i)];
        colours_[i] = format_((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b);
        // Red and blue 32 bits apart, green alone: room for the products
        // of both weights in each lane.
        wide_[i] = (std::uint64_t{c.r} << 32) | c.b;
        narrow_[i] = c.g;
    }
    for (auto& table : blends_) table.clear();
    const std::uint32_t black = format_(0);
    for (int y = 0; y < output_h_; ++y) {
        std::fill(output.Row(y), output.Row(y) + output_w_, black);
        output.Changed(y, 0, output_w_ - 1);
    }
    for (int y = 0; y < out_.height; ++y) Scale(changes, output, y, 0, out_.width - 1);
}

// Works out again only the output pixels that read a changed block, each
// once. First where every span lies, asking for all of their output
// memory at once: after a sleep none of it is in the cache, and misses
// taken one at a time, span after span, would be most of the drawing's time.
void ProgramScaling::DrawChanges(const SourceChanges& changes, WindowOutput& output) {
    const ChangedBlocks& blocks = changes.Blocks();
    const AxisScale& rows = scaler_.Rows();
    const int y0 = rows.touch_first[At(blocks.top)];
    const int y1 = rows.touch_last[At(blocks.bottom)];
    spans_.clear();
    for (int y = y0; y <= y1; ++y) OutputSpans(blocks, y);
    constexpr int kPixelsPerLine = 64 / sizeof(std::uint32_t);
    for (const Span& span : spans_) {
        const std::uint32_t* row = output.Row(out_.top + span.y) + out_.left;
        for (int x = span.left; x <= span.right; x += kPixelsPerLine) __builtin_prefetch(row + x, 1);
        __builtin_prefetch(row + span.right, 1);
    }
    for (const Span& span : spans_) {
        Scale(changes, output, span.y, span.left, span.right);
        output.Changed(out_.top + span.y, out_.left + span.left, out_.left + span.right);
    }
}

// The output columns of row y that read the changed blocks of its source
// rows, added as sorted spans that do not overlap.
void ProgramScaling::OutputSpans(const ChangedBlocks& blocks, int y) {
    const AxisScale& rows = scaler_.Rows();
    const AxisScale& columns = scaler_.Columns();
    const std::size_t row_start = spans_.size();
    blocks.OrRows(rows.first[At(y)], rows.first[At(y)] + rows.count[At(y)] - 1, &merged_);
    blocks.ForEachRun(merged_.data(), width_, [&](int left, int right) {
        const Span span{y, columns.touch_first[At(left)], columns.touch_last[At(right)]};
        // Runs that meet across a word, or whose outputs overlap, become one.
        if (spans_.size() > row_start && span.left <= spans_.back().right + 1) {
            spans_.back().right = std::max(spans_.back().right, span.right);
        } else {
            spans_.push_back(span);
        }
    });
}

// The scaler's sum, (sum over rows of (sum over columns of colour x weight)
// x weight + 1/2) / 65536, for two taps each way; exact in 32-bit lanes.
std::uint32_t ProgramScaling::Mixed(int top_left, int top_right, int bottom_left, int bottom_right, int wx,
                                    int wy) const {
    const auto across = [&](const std::uint64_t* c, int left, int right) {
        return c[left] * static_cast<std::uint64_t>(256 - wx) + c[right] * static_cast<std::uint64_t>(wx);
    };
    const auto down = [&](std::uint64_t top, std::uint64_t bottom, std::uint64_t half) {
        return (top * static_cast<std::uint64_t>(256 - wy) + bottom * static_cast<std::uint64_t>(wy) + half) >> 16;
    };
    const std::uint64_t rb = down(across(wide_, top_left, top_right), across(wide_, bottom_left, bottom_right),
                                  0x0000800000008000ull);
    const std::uint64_t g = down(across(narrow_, top_left, top_right), across(narrow_, bottom_left, bottom_right),
                                 0x8000u);
    return format_(static_cast<std::uint32_t>(((rb >> 32) & 0xFFu) << 16 | (g & 0xFFu) << 8 | (rb & 0xFFu)));
}

void ProgramScaling::Scale(const SourceChanges& changes, WindowOutput& output, int y, int x0, int x1) {
    std::uint32_t* row = output.Row(out_.top + y) + out_.left;
    if (!two_taps_) {
        line_.resize(At(x1 - x0 + 1));
        scaler_.Scale(changes.Pixels(), changes.Colours(), Rect{x0, y, x1 - x0 + 1, 1}, line_.data(), 0);
        for (int x = x0; x <= x1; ++x) row[x] = format_(line_[At(x - x0)]);
        return;
    }
    const std::uint8_t* top = changes.Pixels() + At(rows_.first[At(y)]) * At(width_);
    const std::uint8_t* bottom = changes.Pixels() + At(rows_.second[At(y)]) * At(width_);
    const int wy = rows_.weight[At(y)];
    if (columns_whole_) {
        // Each output column reads one source column: one lookup per pixel.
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
        row[x] = Mixed(i00, i01, i10, i11, columns_.weight[At(x)], wy);
    }
}

// The colour of every pair (upper, lower) of colour numbers mixed with
// weight w of the lower, worked out the first time a weight is needed.
const std::uint32_t* ProgramScaling::VerticalBlend(int w) {
    std::vector<std::uint32_t>& table = blends_[At(w)];
    if (table.empty()) {
        table.resize(256);
        for (int i = 0; i < 256; ++i) table[At(i)] = Mixed(i >> 4, i >> 4, i & 15, i & 15, 0, w);
    }
    return table.data();
}

namespace {

class ProgramDrawing final : public WindowDrawing {
public:
    ProgramDrawing(std::unique_ptr<WindowOutput> output, int width, int height)
        : output_(std::move(output)), canvas_(width, height) {}

    // Black until the first refresh, instead of whatever the desktop had:
    // nothing presented yet is a picture in a palette of black.
    bool Open() { return output_ != nullptr && canvas_.Draw(*output_, true); }

    void Present(const Picture& picture) override { canvas_.Present(picture); }
    void Invalidate() override { canvas_.Invalidate(); }
    bool Draw(bool wait) override { return canvas_.Draw(*output_, wait); }

private:
    std::unique_ptr<WindowOutput> output_;
    WindowCanvas canvas_;
};

}  // namespace

std::unique_ptr<WindowDrawing> DrawnByProgram(std::unique_ptr<WindowOutput> output, int width, int height) {
    auto drawing = std::make_unique<ProgramDrawing>(std::move(output), width, height);
    if (!drawing->Open()) return nullptr;
    return drawing;
}

}  // namespace pc
