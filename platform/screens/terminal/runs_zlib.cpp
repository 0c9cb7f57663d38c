#include "platform/screens/terminal/runs_zlib.h"

#include <array>
#include <cstring>
#include <memory>

namespace pc {

namespace {

constexpr std::uint32_t kAdlerBase = 65521;

// Bits go out least significant first; Huffman codes are reversed to match.
class BitWriter {
public:
    explicit BitWriter(std::vector<unsigned char>* out) : out_(out) {}
    void Put(std::uint32_t bits, int count) {
        buffer_ |= static_cast<std::uint64_t>(bits) << filled_;
        filled_ += count;
        if (filled_ >= 32) {
            for (int i = 0; i < 4; ++i) out_->push_back(static_cast<unsigned char>(buffer_ >> (8 * i)));
            buffer_ >>= 32;
            filled_ -= 32;
        }
    }
    void Finish() {
        for (; filled_ > 0; filled_ -= 8) {
            out_->push_back(static_cast<unsigned char>(buffer_));
            buffer_ >>= 8;
        }
        buffer_ = 0;
        filled_ = 0;
    }

private:
    std::vector<unsigned char>* out_;
    std::uint64_t buffer_ = 0;
    int filled_ = 0;
};

struct Code {
    std::uint16_t bits = 0;
    std::uint8_t length = 0;
};

constexpr std::uint16_t Reversed(std::uint32_t code, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
    return static_cast<std::uint16_t>(r);
}

// The fixed literal/length code.
constexpr std::array<Code, 288> kLiteral = [] {
    std::array<Code, 288> codes {};
    for (int v = 0; v < 288; ++v) {
        std::uint32_t code = 0;
        int length = 0;
        if (v < 144) {
            code = 0x30u + static_cast<std::uint32_t>(v), length = 8;
        } else if (v < 256) {
            code = 0x190u + static_cast<std::uint32_t>(v - 144), length = 9;
        } else if (v < 280) {
            code = static_cast<std::uint32_t>(v - 256), length = 7;
        } else {
            code = 0xC0u + static_cast<std::uint32_t>(v - 280), length = 8;
        }
        codes[static_cast<std::size_t>(v)] = Code{Reversed(code, length), static_cast<std::uint8_t>(length)};
    }
    return codes;
}();

// A copy's length, 3 to 258: its symbol, then extra bits.
struct Length {
    std::uint16_t symbol = 0;
    std::uint8_t extra_bits = 0;
    std::uint8_t extra = 0;
};

constexpr std::array<Length, 259> kLength = [] {
    std::array<Length, 259> lengths {};
    const int base[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    const int bits[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (int s = 0; s < 29; ++s) {
        const int last = s == 28 ? 258 : base[s + 1] - 1;
        for (int l = base[s]; l <= last && l <= 258; ++l) {
            lengths[static_cast<std::size_t>(l)] =
                Length{static_cast<std::uint16_t>(257 + s), static_cast<std::uint8_t>(bits[s]), static_cast<std::uint8_t>(l - base[s])};
        }
    }
    return lengths;
}();

// Distance 3 is distance code 2, five bits, no extra bits.
constexpr std::uint16_t kDistanceThree = Reversed(2, 5);

class Encoder {
public:
    // One final block of the fixed codes: BFINAL 1, BTYPE 01.
    explicit Encoder(std::vector<unsigned char>* out) : bits_(out) { bits_.Put(0b011, 3); }

    void Pixel(std::uint32_t rgb) {
        const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        const Code& cr = kLiteral[r];
        const Code& cg = kLiteral[g];
        const Code& cb = kLiteral[b];
        bits_.Put(cr.bits | static_cast<std::uint32_t>(cg.bits) << cr.length |
                      static_cast<std::uint32_t>(cb.bits) << (cr.length + cg.length),
                  cr.length + cg.length + cb.length);
        b_ += 3 * a_ + 3 * r + 2 * g + b;
        a_ += r + g + b;
        if (++unreduced_ >= 64) Reduce();
    }

    // `count` more of the last pixel, `last`.
    void Repeat(std::uint32_t last, std::uint64_t count) {
        for (std::uint64_t bytes = count * 3; bytes > 0;) {
            std::uint64_t n = bytes > 258 ? 258 : bytes;
            if (bytes > 258 && bytes - n < 3) n = bytes - 3;  // leave a copy of three at least
            const Length& l = kLength[n];
            const Code& symbol = kLiteral[l.symbol];
            bits_.Put(symbol.bits | static_cast<std::uint32_t>(l.extra) << symbol.length |
                          static_cast<std::uint32_t>(kDistanceThree) << (symbol.length + l.extra_bits),
                      symbol.length + l.extra_bits + 5);
            bytes -= n;
        }
        // The checksum of `count` times the three bytes r, g, b, at once:
        // a grows by r+g+b each time, b by 3a + 3r + 2g + b. Reduced only
        // now and then (each term of a run under 2^16 pixels stays below
        // 2^42, so 64 of them cannot overflow); a longer run is reduced first.
        if (count >= (1u << 16)) {
            Reduce();
            const std::uint64_t k = count % kAdlerBase, pairs = (count * (count - 1) / 2) % kAdlerBase;
            AddRuns(last, k, pairs);
            Reduce();
            return;
        }
        a_ %= kAdlerBase;
        AddRuns(last, count, count * (count - 1) / 2);
        if (++unreduced_ >= 64) Reduce();
    }

    void End() {
        Reduce();
        bits_.Put(kLiteral[256].bits, kLiteral[256].length);
        bits_.Finish();
    }
    std::uint32_t Adler() const { return static_cast<std::uint32_t>(b_ << 16 | a_); }

private:
    // `count` repeats of the pixel `last` into the checksum, with
    // pairs = count (count - 1) / 2, both as given (reduced or not).
    void AddRuns(std::uint32_t last, std::uint64_t count, std::uint64_t pairs) {
        b_ += 3 * count * a_;
        if (last == 0) return;
        const std::uint64_t r = (last >> 16) & 0xFF, g = (last >> 8) & 0xFF, bl = last & 0xFF;
        const std::uint64_t s = r + g + bl;
        b_ += 3 * s * pairs + count * (3 * r + 2 * g + bl);
        a_ += count * s;
    }

    void Reduce() {
        a_ %= kAdlerBase;
        b_ %= kAdlerBase;
        unreduced_ = 0;
    }

    BitWriter bits_;
    std::uint64_t a_ = 1, b_ = 0;
    int unreduced_ = 0;
};

// A stream being written, row by row; its state can be kept and gone back
// to, to end a piece before a row that would make it too long.
class Stream {
public:
    Stream() : out_{0x78, 0x01}, encoder_(&out_) { out_.reserve(4096); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    struct Mark {
        std::size_t size;
        Encoder encoder;
        std::uint32_t last;
        std::uint64_t repeats;
        bool any;
    };
    Mark Save() const { return {out_.size(), encoder_, last_, repeats_, any_}; }
    void Restore(const Mark& mark) {
        out_.resize(mark.size);
        encoder_ = mark.encoder;
        last_ = mark.last;
        repeats_ = mark.repeats;
        any_ = mark.any;
    }

    void Row(const std::uint32_t* row, int width) {
        int x = 0;
        if (!any_ && width > 0) {
            encoder_.Pixel(row[0]);
            last_ = row[0];
            any_ = true;
            x = 1;
        }
        while (x < width) {
            const int from = x;
            // Four at a time through the long runs.
            const std::uint64_t two = static_cast<std::uint64_t>(last_) << 32 | last_;
            while (x + 4 <= width) {
                std::uint64_t p[2];
                std::memcpy(p, row + x, sizeof p);
                if ((p[0] ^ two) | (p[1] ^ two)) break;
                x += 4;
            }
            while (x < width && row[x] == last_) ++x;
            repeats_ += static_cast<std::uint64_t>(x - from);
            if (x == width) break;
            if (repeats_ > 0) encoder_.Repeat(last_, repeats_);
            repeats_ = 0;
            encoder_.Pixel(row[x]);
            last_ = row[x++];
        }
    }

    // At most what Finish will give: the bits waiting, the run not yet
    // written (a copy of up to 258 bytes takes at most 18 bits), the end
    // of the block and the checksum.
    std::size_t MostSize() const { return out_.size() + 8 + (repeats_ * 3 / 258 + 1) * 18 / 8 + 1 + 4; }

    std::vector<unsigned char> Finish() {
        if (repeats_ > 0) encoder_.Repeat(last_, repeats_);
        repeats_ = 0;
        encoder_.End();
        const std::uint32_t adler = encoder_.Adler();
        for (int shift : {24, 16, 8, 0}) out_.push_back(static_cast<unsigned char>(adler >> shift));
        return std::move(out_);
    }

private:
    std::vector<unsigned char> out_;
    Encoder encoder_;
    std::uint32_t last_ = 0;
    std::uint64_t repeats_ = 0;
    bool any_ = false;
};

}  // namespace

std::vector<unsigned char> RunsZlib(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride) {
    Stream stream;
    for (int y = 0; y < height; ++y) stream.Row(pixels + y * stride, width);
    return stream.Finish();
}

void RunsZlibPieces(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, std::size_t most,
                    const std::function<void(int, int, const std::vector<unsigned char>&)>& piece) {
    auto stream = std::make_unique<Stream>();
    int first = 0;
    for (int y = 0; y < height; ++y) {
        const Stream::Mark mark = stream->Save();
        stream->Row(pixels + y * stride, width);
        if (stream->MostSize() <= most || y == first) continue;
        stream->Restore(mark);
        piece(first, y - first, stream->Finish());
        stream = std::make_unique<Stream>();
        first = y;
        stream->Row(pixels + y * stride, width);
    }
    if (height > 0) piece(first, height - first, stream->Finish());
}

}  // namespace pc
