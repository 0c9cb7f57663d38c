#include "platform/screens/terminal/pixels.h"

#include "platform/screens/terminal/runs_zlib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

namespace pc {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

void Append(std::vector<char>* out, const std::string& text) { out->insert(out->end(), text.begin(), text.end()); }

void AppendNumber(std::vector<char>* out, int n) {
    // Most are register numbers and short runs.
    if (n >= 0 && n < 10) {
        out->push_back(static_cast<char>('0' + n));
        return;
    }
    if (n >= 10 && n < 100) {
        out->push_back(static_cast<char>('0' + n / 10));
        out->push_back(static_cast<char>('0' + n % 10));
        return;
    }
    char digits[12];
    int count = 0;
    unsigned u = static_cast<unsigned>(n < 0 ? -n : n);
    do {
        digits[count++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0) out->push_back('-');
    while (count > 0) out->push_back(digits[--count]);
}

std::uint32_t Packed(const Rgb& c) { return static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b; }

int Channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

}  // namespace

void PixelPicture::Lay(int source_width, int source_height, int width, int height, bool four_three) {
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
    words_per_row_ = ((width_ + kTileWidth - 1) / kTileWidth + 63) / 64;
    dirty_.assign(At(words_per_row_) * At((height_ + kTileHeight - 1) / kTileHeight), 0);
    TakeAll();
}

// Everything is to be worked out and sent again, from the source as it stands.
void PixelPicture::TakeAll() {
    colours_ = 0;
    for (std::uint8_t p : source_) colours_ = static_cast<std::uint16_t>(colours_ | 1u << (p & 15));
    rgb_.assign(At(width_) * At(height_), 0);
    std::fill(dirty_.begin(), dirty_.end(), ~std::uint64_t{0});
    dirty_top_ = 0;
    dirty_bottom_ = (height_ + kTileHeight - 1) / kTileHeight - 1;
    whole_ = true;
}

void PixelPicture::Take(const Picture& picture) {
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
            if (n == kBlock) {
                std::uint64_t a = 0, b = 0;
                std::memcpy(&a, now + x, kBlock);
                std::memcpy(&b, kept + x, kBlock);
                first = x + std::countr_zero(a ^ b) / 8;
                last = x + 7 - std::countl_zero(a ^ b) / 8;
            }
            for (int i = first; i <= last; ++i) colours_ = static_cast<std::uint16_t>(colours_ | 1u << (now[i] & 15));
            if (run_start >= 0 && first - run_end > kGap) {
                MarkSource(y, run_start, run_end);
                run_start = -1;
            }
            if (run_start < 0) run_start = first;
            run_end = last + 1;
            std::memcpy(kept + x, now + x, At(n));
        }
        if (run_start >= 0) MarkSource(y, run_start, run_end);
    }
}

void PixelPicture::MarkSource(int y, int left, int right) {
    const auto [x0, x1] = scaler_.Columns().OutputsOf(left, right);
    const auto [y0, y1] = scaler_.Rows().OutputsOf(y, y + 1);
    if (x0 >= x1 || y0 >= y1) return;
    const int tx0 = (area_.left + x0) / kTileWidth, tx1 = (area_.left + x1 - 1) / kTileWidth;
    const int ty0 = (area_.top + y0) / kTileHeight, ty1 = (area_.top + y1 - 1) / kTileHeight;
    for (int ty = ty0; ty <= ty1; ++ty) {
        std::uint64_t* row = dirty_.data() + At(ty) * At(words_per_row_);
        for (int t = tx0; t <= tx1; ++t) row[t / 64] |= std::uint64_t{1} << (t % 64);
    }
    dirty_top_ = dirty_top_ < 0 ? ty0 : std::min(dirty_top_, ty0);
    dirty_bottom_ = std::max(dirty_bottom_, ty1);
}

void PixelPicture::RunsOf(int tile_row) {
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
BandSpan PixelPicture::RefreshSpan(const Rect& r) {
    const std::size_t count = At(r.width) * At(r.height);
    const Rect inside = Clip(Rect{r.left - area_.left, r.top - area_.top, r.width, r.height}, area_.width, area_.height);
    if (inside.width != r.width || inside.height != r.height) {
        fresh_.assign(count, 0);  // the bars are black
    } else {
        fresh_.resize(count);
    }
    differs_.resize(count);
    std::uint32_t* corner = fresh_.data() + At(area_.top + inside.top - r.top) * At(r.width) + At(area_.left + inside.left - r.left);
    if (area_.width == source_width_ && area_.height == source_height_) {
        // Not resized (kitty enlarges it): each pixel its colour.
        std::uint32_t colours[16];
        for (int i = 0; i < 16; ++i) colours[i] = Packed(palette_[At(i)]);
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
        if (whole_) {
            std::fill(differs, differs + r.width, 1);
        } else {
            for (int x = 0; x < r.width; ++x) differs[x] = now[x] != kept[x];
        }
        std::copy(now, now + r.width, kept);
    }
    return BandSpan{r, fresh_.data(), differs_.data()};
}

void PixelPicture::Clear() {
    if (dirty_top_ >= 0) {
        std::fill(dirty_.begin() + dirty_top_ * words_per_row_, dirty_.begin() + (dirty_bottom_ + 1) * words_per_row_, 0);
    }
    dirty_top_ = dirty_bottom_ = -1;
    whole_ = false;
}

SixelColours::SixelColours(const Palette& palette, std::uint16_t colours, int registers)
    : cache_key_(1024, 0), cache_register_(1024, 0) {
    const std::uint32_t background = Packed(palette[0]);
    rgb_.push_back(background);
    if (background != 0) rgb_.push_back(0);
    first_level_ = Count();
    std::vector<std::uint32_t> lit;
    for (int c = 1; c < 16; ++c) {
        const std::uint32_t rgb = Packed(palette[At(c)]);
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

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(const unsigned char* bytes, std::size_t size, std::vector<char>* out) {
    const std::size_t start = out->size();
    out->resize(start + (size + 2) / 3 * 4);
    char* to = out->data() + start;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned triple = static_cast<unsigned>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        *to++ = kBase64[triple >> 18];
        *to++ = kBase64[(triple >> 12) & 63];
        *to++ = kBase64[(triple >> 6) & 63];
        *to++ = kBase64[triple & 63];
    }
    if (i < size) {
        const unsigned a = bytes[i], b = i + 1 < size ? bytes[i + 1] : 0;
        const unsigned triple = a << 16 | b << 8;
        *to++ = kBase64[triple >> 18];
        *to++ = kBase64[(triple >> 12) & 63];
        *to++ = i + 1 < size ? kBase64[(triple >> 6) & 63] : '=';
        *to++ = '=';
    }
}

// One kitty command with its data, in chunks of the 4096 bytes the protocol allows.
void AppendKittyCommand(const std::string& control, const std::vector<unsigned char>& data, std::vector<char>* out) {
    std::vector<char> text;
    AppendBase64(data.data(), data.size(), &text);
    constexpr std::size_t kChunk = 4096;
    for (std::size_t at = 0; at == 0 || at < text.size(); at += kChunk) {
        const bool more = at + kChunk < text.size();
        Append(out, "\x1b_G");
        if (at == 0) Append(out, control + ",");
        Append(out, more ? "m=1;" : "m=0;");
        out->insert(out->end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                    text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), at + kChunk)));
        Append(out, "\x1b\\");
    }
}

// The rectangle around the pixels of a span that differ (empty if none).
Rect DiffersAround(const BandSpan& span) {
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

}  // namespace

void AppendSixel(PixelPicture& picture, SixelColours& colours, std::vector<char>* out) {
    std::vector<char> body;
    SixelBand band(colours.Count());
    int band_top = 0;
    picture.Refresh([&](const BandSpan& span) {
        if (span.rect.top != band_top) {
            band.AppendTo(&body);
            for (; band_top < span.rect.top; band_top += PixelPicture::kTileHeight) body.push_back('-');
        }
        band.Add(span, colours);
    });
    band.AppendTo(&body);
    AppendSixelStart(picture.Width(), picture.Height(), colours, band.TakeUsed(), out);
    out->insert(out->end(), body.begin(), body.end());
    Append(out, "\x1b\\");
}

void AppendSixelCells(PixelPicture& picture, SixelColours& colours, const CellGrid& grid, std::vector<char>* out) {
    const int cw = std::max(1, grid.cell_width), ch = std::max(1, grid.cell_height);
    const int cols = (picture.Width() + cw - 1) / cw, rows = (picture.Height() + ch - 1) / ch;
    std::vector<std::uint8_t> changed(At(cols) * At(rows), 0);
    picture.Refresh([&](const BandSpan& span) {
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
            const Rect cells = Clip(Rect{c * cw, r * ch, (last + 1 - c) * cw, ch}, picture.Width(), picture.Height());
            c = last + 1;
            body.clear();
            for (int top = cells.top; top < cells.Bottom(); top += 6) {
                if (top != cells.top) body.push_back('-');
                band.Add(picture.Rgb() + At(top) * At(picture.Width()) + At(cells.left), picture.Width(), nullptr, 0,
                         cells.width, std::min(6, cells.Bottom() - top), colours);
                band.AppendTo(&body);
            }
            out->insert(out->end(), {'\x1b', '['});
            AppendNumber(out, grid.row + r + 1);
            out->push_back(';');
            AppendNumber(out, grid.col + cells.left / cw + 1);
            out->push_back('H');
            AppendSixelStart(cells.width, cells.height, colours, band.TakeUsed(), out);
            out->insert(out->end(), body.begin(), body.end());
            Append(out, "\x1b\\");
        }
    }
}

void AppendKittyWhole(PixelPicture& picture, const PixelArea& area, std::vector<char>* out) {
    picture.Refresh([](const BandSpan&) {});
    // Image 1, placement 1: each new picture replaces the last in place.
    const std::string control = "a=T,f=24,o=z,s=" + std::to_string(picture.Width()) + ",v=" +
                                std::to_string(picture.Height()) + ",i=1,p=1,q=2,C=1,c=" + std::to_string(area.cols) +
                                ",r=" + std::to_string(area.rows);
    AppendKittyCommand(control, RunsZlib(picture.Rgb(), picture.Width(), picture.Height(), picture.Width()), out);
}

namespace {

// Edits of image 1 in place, each in one chunk: kitty (0.26) places the
// later chunks of an edit at the frame's corner, at the frame's size. So
// the rectangle goes in strips of rows whose stream fits a chunk; a row
// that does not fit alone is split across.
void AppendKittyEdits(const PixelPicture& picture, const Rect& r, std::vector<char>* out) {
    constexpr std::size_t kChunk = 4096, kMostBytes = kChunk / 4 * 3;
    const std::uint32_t* corner = picture.Rgb() + At(r.top) * At(picture.Width()) + At(r.left);
    RunsZlibPieces(corner, r.width, r.height, picture.Width(), kMostBytes,
                   [&](int first, int rows, const std::vector<unsigned char>& data) {
                       const Rect strip{r.left, r.top + first, r.width, rows};
                       if (data.size() > kMostBytes && strip.width > 1) {
                           const int half = strip.width / 2;
                           AppendKittyEdits(picture, Rect{strip.left, strip.top, half, rows}, out);
                           AppendKittyEdits(picture, Rect{strip.left + half, strip.top, strip.width - half, rows}, out);
                           return;
                       }
                       const std::string control = "a=f,r=1,i=1,q=2,X=1,f=24,o=z,x=" + std::to_string(strip.left) +
                                                   ",y=" + std::to_string(strip.top) + ",s=" + std::to_string(strip.width) +
                                                   ",v=" + std::to_string(strip.height);
                       AppendKittyCommand(control, data, out);
                   });
}

}  // namespace

// kitty works each edit into the whole image again, so there are as few as
// can be: the rectangle around all that differs, compressed.
void AppendKittyChanges(PixelPicture& picture, std::vector<char>* out) {
    Rect around;
    picture.Refresh([&](const BandSpan& span) { around = Union(around, DiffersAround(span)); });
    if (!around.Empty()) AppendKittyEdits(picture, around, out);
}

}  // namespace pc
