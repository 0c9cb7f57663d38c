// The window canvas: the framebuffer through its palette, scaled by the
// one scaler (platform/picture/scaler.h) to the largest 4:3 area of the
// output, with black bars. After the first drawing only the output pixels
// that read a changed source pixel are worked out again and sent. The
// changed blocks and the picture kept between drawings serve the X
// server's scaling too.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "platform/picture/picture.h"
#include "platform/picture/scaler.h"
#include "platform/screens/window/output.h"

namespace pc {

// Which eight-pixel blocks of each row changed.
struct ChangedBlocks {
    static constexpr int kBlock = 8;
    int words_per_row = 0;
    std::vector<std::uint64_t> bits;  // bit k of row y's words: block k changed
    int top = -1, bottom = -1;        // rows with any change
    ChangedBlocks(int width, int height);
    void Mark(int y, int block) {
        bits[static_cast<std::size_t>(y) * words_per_row + block / 64] |= std::uint64_t{1} << (block % 64);
        MarkRow(y);
    }
    // Row y has changed blocks (its bits set through RowForWrite).
    void MarkRow(int y) {
        if (top < 0 || y < top) top = y;
        bottom = std::max(bottom, y);
    }
    std::uint64_t* RowForWrite(int y) { return bits.data() + static_cast<std::size_t>(y) * words_per_row; }
    void Clear();
    const std::uint64_t* Row(int y) const { return bits.data() + static_cast<std::size_t>(y) * words_per_row; }
    // The blocks changed in any of rows first..last, as one row's words.
    void OrRows(int first, int last, std::vector<std::uint64_t>* words) const;

    // Calls run(left, right) for each run of set blocks in `words` (a row's,
    // or several rows' ORed), as the pixel columns left..right, both
    // included, of a picture `width` wide; left to right.
    template <typename Run>
    void ForEachRun(const std::uint64_t* words, int width, Run run) const {
        for (int w = 0; w < words_per_row; ++w) {
            std::uint64_t set = words[w];
            while (set != 0) {
                const int from = std::countr_zero(set);
                const int length = std::countr_one(set >> from);
                set = from + length >= 64 ? 0 : set & ~((std::uint64_t{1} << (from + length)) - 1);
                run((w * 64 + from) * kBlock, std::min(width, (w * 64 + from + length) * kBlock) - 1);
            }
        }
    }
};

// The latest picture, and where it differs from the one last drawn.
class SourceChanges {
public:
    SourceChanges(int width, int height);

    // Keeps what `picture` changed, and notes which blocks now differ; cheap,
    // for the moment of the retrace.
    void Present(const Picture& picture);
    // Everything is to be drawn again (the window was exposed or resized).
    void Invalidate() { whole_ = true; }
    bool Whole() const { return whole_ || palette_ != shown_palette_; }
    // Whether anything is to be drawn.
    bool Any() const { return Whole() || blocks_.top >= 0; }
    // What Present kept is now what the window shows.
    void Drawn();

    const std::uint8_t* Pixels() const { return indices_.data(); }
    const Palette& Colours() const { return palette_; }
    const ChangedBlocks& Blocks() const { return blocks_; }

private:
    bool KeepRow(const std::uint8_t* pixels, int y, int first, int last);
    bool KeepPartialBlock(const std::uint8_t* pixels, int y, int block);

    int width_;
    std::vector<std::uint8_t> indices_;  // the latest picture
    Palette palette_{};
    Palette shown_palette_{};
    bool whole_ = true;
    ChangedBlocks blocks_;  // where indices_ differs from what was drawn last
};

// The picture scaled by the program, with the taps and the arithmetic of
// the one scaler: every output pixel is what Scaler::Scale gives for it.
// Fast paths where each output pixel reads at most two source pixels a way
// (every enlargement, and reductions of less than about a half); a
// reduction that reads more is worked out by the scaler itself.
class ProgramScaling {
public:
    ProgramScaling(int width, int height) : width_(width), height_(height) {}

    // Everything, with black bars, in the output's present size.
    void DrawAll(const SourceChanges& changes, WindowOutput& output);
    // Only the output pixels that read a changed block, each once.
    void DrawChanges(const SourceChanges& changes, WindowOutput& output);

private:
    struct Span {
        int y, left, right;
    };
    // One way of a two-tap drawing: per output pixel the two source pixels
    // (the same one twice where it reads one) and the weight of the second.
    struct TwoTaps {
        std::vector<int> first, second, weight;
        void Build(const AxisScale& axis);
    };
    // Where a 0x00RRGGBB colour's channels go in the output's pixels.
    struct Format {
        int red = 16, green = 8, blue = 0;
        std::uint32_t fixed = 0xFF000000u;
        std::uint32_t operator()(std::uint32_t rgb) const {
            return fixed | ((rgb >> 16) & 0xFFu) << red | ((rgb >> 8) & 0xFFu) << green | (rgb & 0xFFu) << blue;
        }
    };

    void Layout(const WindowOutput& output);
    void OutputSpans(const ChangedBlocks& blocks, int y);
    void Scale(const SourceChanges& changes, WindowOutput& output, int y, int x0, int x1);
    std::uint32_t Mixed(int top_left, int top_right, int bottom_left, int bottom_right, int wx, int wy) const;
    const std::uint32_t* VerticalBlend(int w);

    int width_, height_;
    int output_w_ = 0, output_h_ = 0;
    Rect out_;  // the 4:3 area of the output
    Scaler scaler_;
    TwoTaps columns_, rows_;
    bool two_taps_ = false;       // no output pixel reads more than two source pixels a way
    bool columns_whole_ = false;  // no output column mixes two source columns
    Format format_;
    std::uint32_t colours_[16] = {};
    std::uint64_t wide_[16] = {}, narrow_[16] = {};  // each colour's channels, spread for mixing
    std::array<std::vector<std::uint32_t>, 257> blends_;
    std::vector<Span> spans_;
    std::vector<std::uint64_t> merged_;  // the blocks of a row's source rows
    std::vector<std::uint32_t> line_;    // a span worked out by the scaler
};

// The latest picture, scaled by the program into a WindowOutput.
class WindowCanvas {
public:
    WindowCanvas(int width, int height) : changes_(width, height), scaling_(width, height) {}

    void Present(const Picture& picture) { changes_.Present(picture); }
    void Invalidate() { changes_.Invalidate(); }
    // Draws what changed since the last Draw into `output` and sends it;
    // false when there was nothing to draw, or the output cannot take a
    // drawing yet (what changed is then drawn next time).
    bool Draw(WindowOutput& output, bool wait);

private:
    SourceChanges changes_;
    ProgramScaling scaling_;
};

}  // namespace pc
