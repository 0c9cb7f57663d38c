#include "platform/screens/terminal/kitty.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/screens/terminal/bytes.h"
#include "platform/screens/terminal/runs_zlib.h"

namespace pc {

namespace {

// The data of a chunk, in base64: the most the protocol allows.
constexpr std::size_t kChunk = 4096;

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

// One kitty command with its data, in chunks.
void AppendKittyCommand(const std::string& control, const std::vector<unsigned char>& data, std::vector<char>* out) {
    std::vector<char> text;
    AppendBase64(data.data(), data.size(), &text);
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

// Edits of image 1 in place, each in one chunk: kitty (0.26) places the
// later chunks of an edit at the frame's corner, at the frame's size. So
// the rectangle goes in strips of rows whose stream fits a chunk; a row
// that does not fit alone is split across.
void AppendKittyEdits(const PixelCanvas& canvas, const Rect& r, std::vector<char>* out) {
    constexpr std::size_t kMostBytes = kChunk / 4 * 3;
    RunsZlibPieces(canvas.RgbFrom(r.left, r.top), r.width, r.height, canvas.Width(), kMostBytes,
                   [&](int first, int rows, const std::vector<unsigned char>& data) {
                       const Rect strip{r.left, r.top + first, r.width, rows};
                       if (data.size() > kMostBytes && strip.width > 1) {
                           const int half = strip.width / 2;
                           AppendKittyEdits(canvas, Rect{strip.left, strip.top, half, rows}, out);
                           AppendKittyEdits(canvas, Rect{strip.left + half, strip.top, strip.width - half, rows}, out);
                           return;
                       }
                       const std::string control = "a=f,r=1,i=1,q=2,X=1,f=24,o=z,x=" + std::to_string(strip.left) +
                                                   ",y=" + std::to_string(strip.top) + ",s=" + std::to_string(strip.width) +
                                                   ",v=" + std::to_string(strip.height);
                       AppendKittyCommand(control, data, out);
                   });
}

}  // namespace

void AppendKittyWhole(PixelCanvas& canvas, const PixelArea& area, std::vector<char>* out) {
    canvas.Refresh([](const BandSpan&) {});
    // Image 1, placement 1: each new picture replaces the last in place.
    const std::string control = "a=T,f=24,o=z,s=" + std::to_string(canvas.Width()) + ",v=" +
                                std::to_string(canvas.Height()) + ",i=1,p=1,q=2,C=1,c=" + std::to_string(area.cols) +
                                ",r=" + std::to_string(area.rows);
    AppendKittyCommand(control, RunsZlib(canvas.Rgb(), canvas.Width(), canvas.Height(), canvas.Width()), out);
}

// kitty works each edit into the whole image again, so there are as few as
// can be: the rectangle around all that differs, compressed.
void AppendKittyChanges(PixelCanvas& canvas, std::vector<char>* out) {
    Rect around;
    canvas.Refresh([&](const BandSpan& span) { around = Union(around, DiffersAround(span)); });
    if (!around.Empty()) AppendKittyEdits(canvas, around, out);
}

}  // namespace pc
