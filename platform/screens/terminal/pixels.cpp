/*
 * Encodes a whole picture for the terminal, appending to the caller's buffer and keeping nothing
 * between calls. AppendKitty makes a PNG, turns it into Base64 text and cuts that into chunks,
 * leaving the scaling to the terminal. AppendSixel scales by itself, six output rows at a time,
 * and writes each such band once for every colour found in it.
 */
#include "platform/screens/terminal/pixels.h"

#include "platform/files/png.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace pc {

namespace {

void Append(std::vector<char>* out, const std::string& text) { out->insert(out->end(), text.begin(), text.end()); }

// Three bytes become four characters, and '=' fills up an incomplete last group: four bytes give
// eight characters, the last two of them '='.
std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned a = bytes[i], b = i + 1 < bytes.size() ? bytes[i + 1] : 0, c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const unsigned triple = (a << 16) | (b << 8) | c;
        text += kAlphabet[(triple >> 18) & 63];
        text += kAlphabet[(triple >> 12) & 63];
        text += i + 1 < bytes.size() ? kAlphabet[(triple >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[triple & 63] : '=';
    }
    return text;
}

}  // namespace

void AppendKitty(const Picture& picture, const PixelArea& area, std::vector<char>* out) {
    std::string error;
    const std::string data = Base64(EncodePng(picture, &error));
    // A multiple of four, so no chunk splits a group of Base64 characters.
    constexpr std::size_t kChunk = 4096;
    for (std::size_t at = 0; at < data.size() || at == 0; at += kChunk) {
        // 10000 characters go out as 4096, 4096 and 1808, marked m=1, m=1 and m=0; only the first
        // chunk carries the picture's settings.
        const bool more = at + kChunk < data.size();
        std::string control;
        if (at == 0) {
            // Image 1, placement 1: each new picture replaces the last in place.
            control = "a=T,f=100,i=1,p=1,q=2,C=1,c=" + std::to_string(area.cols) + ",r=" + std::to_string(area.rows) + ",";
        }
        control += more ? "m=1" : "m=0";
        Append(out, "\x1b_G" + control + ";" + data.substr(at, kChunk) + "\x1b\\");
        if (data.empty()) break;
    }
}

void AppendSixel(const Picture& picture, const PixelArea& area, std::vector<char>* out) {
    const int w = area.pixel_width, h = area.pixel_height;
    if (w <= 0 || h <= 0) return;
    Append(out, "\x1bPq\"1;1;" + std::to_string(w) + ";" + std::to_string(h));
    for (int c = 0; c < 16; ++c) {
        const Rgb& rgb = (*picture.palette)[c];
        // Sixel takes colour channels in percent, rounded down here: 170 becomes 66.
        Append(out, "#" + std::to_string(c) + ";2;" + std::to_string(rgb.r * 100 / 255) + ";" +
                        std::to_string(rgb.g * 100 / 255) + ";" + std::to_string(rgb.b * 100 / 255));
    }
    std::vector<int> source_x(static_cast<std::size_t>(w));
    // Nearest neighbour, rounded down: from 320 pixels to 960, output column 5 shows source column
    // 1. The product is taken in long long so that it cannot overflow an int.
    for (int x = 0; x < w; ++x) source_x[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<long long>(x) * picture.width / w);
    std::vector<std::uint8_t> band(static_cast<std::size_t>(w) * 6);
    for (int top = 0; top < h; top += 6) {
        bool present[16] = {};
        for (int r = 0; r < 6; ++r) {
            const int y = top + r;
            for (int x = 0; x < w; ++x) {
                // Matches none of the colours 0 to 15, so rows past the bottom set no bits in any
                // pass.
                std::uint8_t colour = 0xFF;  // past the bottom: nothing
                if (y < h) {
                    const int sy = static_cast<int>(static_cast<long long>(y) * picture.height / h);
                    colour = picture.pixels[static_cast<std::size_t>(sy) * picture.width + source_x[static_cast<std::size_t>(x)]] & 15;
                    present[colour] = true;
                }
                band[static_cast<std::size_t>(r) * w + x] = colour;
            }
        }
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if (!present[c]) continue;
            // Back to the left edge of the same band, so that the next colour is laid over the
            // ones before.
            if (!first) out->push_back('$');
            first = false;
            Append(out, "#" + std::to_string(c));
            int run = 0;
            char run_char = 0;
            auto flush = [&] {
                if (run == 0) return;
                // A repeat count saves bytes only from four on: "!3" and the character are as long
                // as the three characters.
                if (run > 3) {
                    Append(out, "!" + std::to_string(run));
                    out->push_back(run_char);
                } else {
                    out->insert(out->end(), static_cast<std::size_t>(run), run_char);
                }
            };
            for (int x = 0; x < w; ++x) {
                int bits = 0;
                // The top row is the lowest bit: a colour in rows 0 and 2 gives 5, sent as 'D'.
                for (int r = 0; r < 6; ++r) bits |= (band[static_cast<std::size_t>(r) * w + x] == c) << r;
                const char ch = static_cast<char>('?' + bits);
                // run_char starts as 0, which no sixel character equals, so the first column
                // always begins a run and its flush writes nothing.
                if (ch == run_char) {
                    ++run;
                } else {
                    flush();
                    run_char = ch;
                    run = 1;
                }
            }
            // The last run of the row has no differing character after it to send it out.
            flush();
        }
        out->push_back('-');
    }
    Append(out, "\x1b\\");
}

}  // namespace pc
