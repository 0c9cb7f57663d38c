#include "platform/screens/terminal/sixel.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "platform/screens/terminal/bytes.h"

namespace pc {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

int Channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

}  // namespace

SixelColours::SixelColours(const Palette& palette, std::uint16_t colours, int registers)
    : cache_key_(1024, 0), cache_register_(1024, 0) {
    const std::uint32_t background = PackedRgb(palette[0]);
    rgb_.push_back(background);
    if (background != 0) rgb_.push_back(0);
    first_level_ = Count();
    std::vector<std::uint32_t> lit;
    for (int c = 1; c < 16; ++c) {
        const std::uint32_t rgb = PackedRgb(palette[At(c)]);
        if ((colours >> c & 1) && rgb != background && std::find(lit.begin(), lit.end(), rgb) == lit.end()) {
            lit.push_back(rgb);
        }
    }
    if (lit.empty()) return;
    // Seven levels are smooth enough in a terminal, and a band of sixel
    // writes a line for each register it uses.
    constexpr int kMostLevels = 7;
    const int room = std::max(1, registers - first_level_);
    const int levels = std::clamp(room / static_cast<int>(lit.size()), 1, kMostLevels);
    for (std::size_t i = 0; i < lit.size() && Count() < std::max(registers, first_level_ + 1); ++i) {
        for (int l = 1; l <= levels; ++l) {
            std::uint32_t mix = 0;
            for (int shift : {16, 8, 0}) {
                const int from = Channel(background, shift), to = Channel(lit[i], shift);
                mix |= static_cast<std::uint32_t>(from + ((to - from) * l * 2 + levels) / (2 * levels)) << shift;
            }
            rgb_.push_back(mix);
        }
    }
}

int SixelColours::Level(std::uint32_t rgb) {
    const std::uint32_t key = rgb | 1u << 24;
    std::size_t slot = (rgb * 2654435761u) >> 22;
    for (int probe = 0; probe < 8; ++probe, slot = (slot + 1) % cache_key_.size()) {
        if (cache_key_[slot] == key) return cache_register_[slot];
        if (cache_key_[slot] == 0) {
            cache_key_[slot] = key;
            cache_register_[slot] = static_cast<std::uint8_t>(Nearest(rgb));
            return cache_register_[slot];
        }
    }
    return Nearest(rgb);
}

int SixelColours::Nearest(std::uint32_t rgb) const {
    const int from = first_level_ < Count() ? first_level_ : 0;
    int best = from;
    long best_distance = -1;
    for (int i = from; i < Count(); ++i) {
        long distance = 0;
        for (int shift : {16, 8, 0}) {
            const long d = Channel(rgb, shift) - Channel(rgb_[At(i)], shift);
            distance += d * d;
        }
        if (best_distance < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

void SixelColours::AppendDefinitions(std::vector<char>* out, std::uint64_t which) const {
    if (definitions_.size() != rgb_.size()) {
        // Written into every picture: worked out once.
        definitions_.resize(rgb_.size());
        for (int i = 0; i < Count(); ++i) {
            std::vector<char>& text = definitions_[At(i)];
            text.push_back('#');
            AppendNumber(&text, i);
            text.insert(text.end(), {';', '2'});
            for (int shift : {16, 8, 0}) {
                text.push_back(';');
                AppendNumber(&text, (Channel(rgb_[At(i)], shift) * 100 + 127) / 255);
            }
        }
    }
    for (std::uint64_t rest = which & (Count() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << Count()) - 1); rest != 0;
         rest &= rest - 1) {
        const std::vector<char>& text = definitions_[At(std::countr_zero(rest))];
        out->insert(out->end(), text.begin(), text.end());
    }
}

namespace {

// Repeats of one sixel character, written as "!n" once that is shorter.
class SixelRun {
public:
    void Add(char c, int n, std::vector<char>* out) {
        if (n == 0) return;  // no gap: the run before goes on
        if (c != char_) {
            Flush(out);
            char_ = c;
        }
        count_ += n;
    }
    // A run of nothing at the end of a line need not be written.
    void End(std::vector<char>* out) {
        if (char_ != '?') Flush(out);
        count_ = 0;
        char_ = 0;
    }

private:
    void Flush(std::vector<char>* out) {
        if (count_ > 3) {
            out->push_back('!');
            AppendNumber(out, count_);
            out->push_back(char_);
        } else {
            for (int i = 0; i < count_; ++i) out->push_back(char_);
        }
        count_ = 0;
    }

    char char_ = 0;
    int count_ = 0;
};

// A band of six rows in one pass: each column adds a character to the line
// of each register its changed pixels use, after the gap since that line's
// last one.
class SixelBand {
public:
    explicit SixelBand(int registers) : lines_(At(registers)), runs_(At(registers)), at_(At(registers), -1) {}

    void Add(const BandSpan& span, SixelColours& colours) {
        Add(span.rgb, span.rect.width, span.differs, span.rect.left, span.rect.width, span.rect.height, colours);
    }

    // `rows` rows of `width` pixels at `rgb`, `stride` apart, that go to the
    // columns from `column` on; those that `differs` (the same layout,
    // `width` apart) does not mark are left as they are, none when null.
    void Add(const std::uint32_t* rgb, std::ptrdiff_t stride, const std::uint8_t* differs, int column, int width,
             int rows, SixelColours& colours) {
        // Column by column, the registers of its six pixels in one word,
        // 0xFF for a pixel that stays (and below the last row).
        const std::uint64_t all_background = rows == 6 ? 0 : ~std::uint64_t{0} << (8 * rows);
        const std::uint32_t background = colours.Background();  // most pixels: kept out of memory
        if (differs == nullptr) {
            // Every pixel is painted: all start as the background, register 0.
            columns_.assign(At(width), all_background);
            std::uint64_t* columns = columns_.data();
            for (int r = 0; r < rows; ++r) {
                const std::uint32_t* row = rgb + r * stride;
                for (int x = 0; x < width; ++x) {
                    if (row[x] != background) columns[x] |= static_cast<std::uint64_t>(colours.Register(row[x])) << (8 * r);
                }
            }
        } else {
            columns_.assign(At(width), ~std::uint64_t{0});
            std::uint64_t* columns = columns_.data();
            for (int r = 0; r < rows; ++r) {
                const std::uint32_t* row = rgb + r * stride;
                const std::uint8_t* marks = differs + At(r) * At(width);
                const std::uint64_t keep = ~(std::uint64_t{0xFF} << (8 * r));
                for (int x = 0; x < width; ++x) {
                    if (!marks[x]) continue;
                    const std::uint64_t n = row[x] == background ? 0 : static_cast<std::uint64_t>(colours.Register(row[x]));
                    columns[x] &= keep | n << (8 * r);
                }
            }
        }
        for (int x = 0; x < width; ++x) {
            std::uint64_t word = columns_[At(x)];
            if (word == all_background) {  // most columns of an opaque picture
                Put(0, column + x, (1 << rows) - 1);
                continue;
            }
            // Register by register, the rows that use it: the bytes equal to
            // it, found all at once (a zero byte of word ^ n), a bit each.
            constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
            while (word != ~std::uint64_t{0}) {
                const std::uint64_t n = word >> (std::countr_one(word) / 8 * 8) & 0xFF;
                const std::uint64_t equal = word ^ (n * kOnes);
                const std::uint64_t zero = ~(((equal & ~kHigh) + ~kHigh) | equal | ~kHigh);  // 0x80 in each zero byte
                const int bits = static_cast<int>((zero >> 7) * 0x0102040810204080ull >> 56) & 0x3F;
                word |= (zero >> 7) * 0xFF;
                Put(static_cast<std::size_t>(n), column + x, bits);
            }
        }
    }

    // The registers used since the last call, a bit each.
    std::uint64_t TakeUsed() { return std::exchange(used_, 0); }

    // The band's lines, one a register, and the band begun afresh.
    void AppendTo(std::vector<char>* out) {
        bool first = true;
        for (std::size_t n = 0; n < lines_.size(); ++n) {
            if (at_[n] < 0) continue;
            runs_[n].End(&lines_[n]);
            if (!first) out->push_back('$');
            first = false;
            out->push_back('#');
            AppendNumber(out, static_cast<int>(n));
            out->insert(out->end(), lines_[n].begin(), lines_[n].end());
            lines_[n].clear();
            at_[n] = -1;
        }
    }

private:
    void Put(std::size_t n, int column, int bits) {
        used_ |= std::uint64_t{1} << n;
        if (at_[n] < 0) at_[n] = 0;
        runs_[n].Add('?', column - at_[n], &lines_[n]);
        runs_[n].Add(static_cast<char>('?' + bits), 1, &lines_[n]);
        at_[n] = column + 1;
    }

    std::vector<std::vector<char>> lines_;
    std::vector<SixelRun> runs_;
    std::vector<int> at_;  // one past the column last written, -1 when unused
    std::vector<std::uint64_t> columns_;
    std::uint64_t used_ = 0;
};

// The start of a sixel picture of w x h pixels whose registers `used` are
// defined. P2 = 1: pixels no register paints keep what the terminal shows.
void AppendSixelStart(int w, int h, const SixelColours& colours, std::uint64_t used, std::vector<char>* out) {
    static constexpr char kStart[] = "\x1bP0;1;0q\"1;1;";
    out->insert(out->end(), kStart, kStart + sizeof kStart - 1);
    AppendNumber(out, w);
    out->push_back(';');
    AppendNumber(out, h);
    colours.AppendDefinitions(out, used);
}

}  // namespace

void AppendSixel(PixelCanvas& canvas, SixelColours& colours, std::vector<char>* out) {
    std::vector<char> body;
    SixelBand band(colours.Count());
    int band_top = 0;
    canvas.Refresh([&](const BandSpan& span) {
        if (span.rect.top != band_top) {
            band.AppendTo(&body);
            for (; band_top < span.rect.top; band_top += PixelCanvas::kTileHeight) body.push_back('-');
        }
        band.Add(span, colours);
    });
    band.AppendTo(&body);
    AppendSixelStart(canvas.Width(), canvas.Height(), colours, band.TakeUsed(), out);
    out->insert(out->end(), body.begin(), body.end());
    Append(out, "\x1b\\");
}

void AppendSixelCells(PixelCanvas& canvas, SixelColours& colours, const CellGrid& grid, std::vector<char>* out) {
    const int cw = std::max(1, grid.cell_width), ch = std::max(1, grid.cell_height);
    const int cols = (canvas.Width() + cw - 1) / cw, rows = (canvas.Height() + ch - 1) / ch;
    std::vector<std::uint8_t> changed(At(cols) * At(rows), 0);
    canvas.Refresh([&](const BandSpan& span) {
        const Rect d = DiffersAround(span);
        if (d.Empty()) return;
        for (int r = d.top / ch; r <= (d.Bottom() - 1) / ch; ++r) {
            std::fill(changed.begin() + r * cols + d.left / cw, changed.begin() + r * cols + (d.Right() - 1) / cw + 1, 1);
        }
    });
    // A few cells that stay, between two that changed, cost less than a
    // picture's start.
    constexpr int kJoin = 3;
    SixelBand band(colours.Count());
    std::vector<char> body;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = changed.data() + At(r) * At(cols);
        for (int c = 0; c < cols;) {
            if (!row[c]) {
                ++c;
                continue;
            }
            int end = c + 1, last = c;
            while (end < cols && end - last <= kJoin) {
                if (row[end]) last = end;
                ++end;
            }
            const Rect cells = Clip(Rect{c * cw, r * ch, (last + 1 - c) * cw, ch}, canvas.Width(), canvas.Height());
            c = last + 1;
            body.clear();
            for (int top = cells.top; top < cells.Bottom(); top += 6) {
                if (top != cells.top) body.push_back('-');
                band.Add(canvas.RgbFrom(cells.left, top), canvas.Width(), nullptr, 0, cells.width,
                         std::min(6, cells.Bottom() - top), colours);
                band.AppendTo(&body);
            }
            AppendCursor(out, grid.row + r, grid.col + cells.left / cw);
            AppendSixelStart(cells.width, cells.height, colours, band.TakeUsed(), out);
            out->insert(out->end(), body.begin(), body.end());
            Append(out, "\x1b\\");
        }
    }
}

}  // namespace pc
