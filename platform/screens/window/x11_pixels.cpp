/*
 * Turns 24-bit colours into pixel values for one X visual and writes them into a row of an XImage.
 * The visual's class decides the path: channel tables computed once up front, or a colour map in
 * which cells are allocated and then searched for the nearest match. On the colour map path cells_
 * is the source of truth, and the grey table, nearest_ and the last colour are answers cached from
 * it, so they have to be renewed when it grows. PutPixels works the same on both paths, as it asks
 * Pixel for its values.
 */
#include "platform/screens/window/x11_pixels.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace pc {

namespace {

constexpr int kGreyStep = 5;  // 52 greys, 0 to 255: the palette's own greys (85, 170) among them

bool LittleEndianHost() { return std::endian::native == std::endian::little; }

// An 8-bit channel in `bits` bits: cut to its top bits where there are
// fewer (as the render extension stores it), its top bits repeated below
// where there are more (so that the top 8 bits are the channel again).
unsigned long Channel(unsigned v, int bits) {
    // With 5 bits, 255 becomes 31 and 7 becomes 0: the low bits are dropped, not rounded.
    if (bits <= 8) return v >> (8 - bits);
    unsigned long wide = 0;
    // With 10 bits, 0x80 is repeated to 0x8080, then the 6 surplus low bits go, leaving 0x202,
    // whose top 8 bits are 0x80 again.
    for (int filled = 0; filled < bits; filled += 8) wide = (wide << 8) | v;
    const int extra = ((bits + 7) / 8) * 8 - bits;
    return wide >> extra;
}

std::uint32_t Rgb24(unsigned r, unsigned g, unsigned b) { return (r << 16) | (g << 8) | b; }

}  // namespace

std::unique_ptr<X11Pixels> X11Pixels::For(Display* display, Window window, const XVisualInfo& visual,
                                          std::string* why) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<X11Pixels> pixels(new X11Pixels);
    pixels->display_ = display;
    pixels->depth_ = visual.depth;
    pixels->visual_class_ = visual.c_class;
    if (visual.c_class == TrueColor || visual.c_class == DirectColor) {
        const unsigned long masks[3] = {visual.red_mask, visual.green_mask, visual.blue_mask};
        bool eight = true;
        for (int c = 0; c < 3; ++c) {
            const int bits = std::popcount(masks[c]);
            const int shift = std::countr_zero(masks[c]);
            // The zero test comes first because an empty mask gives a shift as wide as the type,
            // which must not reach the >>. The last test demands one unbroken run of bits: 0xF800
            // has 5 bits at shift 11, and 0xF800 >> 11 is 31, or (1 << 5) - 1.
            if (bits == 0 || bits > 16 || (masks[c] >> shift) != (1ul << bits) - 1) {
                *why = "a " + std::to_string(visual.depth) + "-bit display whose colours are not in whole channels";
                return nullptr;
            }
            pixels->shift_[c] = shift;
            eight = eight && bits == 8;
            unsigned long* table = c == 0 ? pixels->red_ : c == 1 ? pixels->green_ : pixels->blue_;
            for (unsigned v = 0; v < 256; ++v) table[v] = Channel(v, bits) << shift;
        }
        int count = 0;
        int bits_per_pixel = 0;
        if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
            for (int i = 0; i < count; ++i) {
                // Depth is not storage size: pixels of depth 24 commonly take 32 bits. With no
                // matching format this stays 0, and whole_ is then false.
                if (formats[i].depth == visual.depth) bits_per_pixel = formats[i].bits_per_pixel;
            }
            XFree(formats);
        }
        // A depth of 32 has alpha in the bits no colour uses: opaque.
        if (visual.depth == 32) pixels->fixed_ = ~static_cast<std::uint32_t>(masks[0] | masks[1] | masks[2]);
        // Whole pixels can be stored as plain 32-bit integers, so besides the 8-bit channels the
        // server's image byte order has to match the host's.
        pixels->whole_ =
            eight && bits_per_pixel == 32 && ImageByteOrder(display) == (LittleEndianHost() ? LSBFirst : MSBFirst);
        return pixels;
    }
    // A colour map. With the screen's default visual the screen's default
    // map serves, shown whatever window has the focus and with no window
    // manager at all; SDL gave the window a map of its own, which nobody
    // would install.
    pixels->indexed_ = true;
    const int screen = DefaultScreen(display);
    if (visual.visual == DefaultVisual(display, screen)) {
        pixels->colormap_ = DefaultColormap(display, screen);
        XSetWindowColormap(display, window, pixels->colormap_);
    } else {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) == 0) {
            *why = "the window's colour map cannot be read";
            return nullptr;
        }
        pixels->colormap_ = attributes.colormap;
    }
    // On failure the returning unique_ptr runs the destructor, which gives back the cells
    // allocated so far.
    if (!pixels->AllocateColours()) {
        *why = "the " + std::to_string(visual.depth) + "-bit " + pixels->ClassName() +
               " display's colour map has no room for the picture's 16 colours";
        return nullptr;
    }
    return pixels;
}

X11Pixels::~X11Pixels() {
    // The cells are freed through display_, so the connection must outlive this object.
    if (!indexed_ || cells_.empty()) return;
    std::vector<unsigned long> allocated;
    for (const Cell& cell : cells_) allocated.push_back(cell.pixel);
    XFreeColors(display_, colormap_, allocated.data(), static_cast<int>(allocated.size()), 0);
}

const char* X11Pixels::ClassName() const {
    switch (visual_class_) {
        case StaticGray: return "StaticGray";
        case GrayScale: return "GrayScale";
        case StaticColor: return "StaticColor";
        case PseudoColor: return "PseudoColor";
        case TrueColor: return "TrueColor";
        case DirectColor: return "DirectColor";
        default: return "unknown";
    }
}

// The palette's colours first (all of them, or the display is refused),
// then as many of the greys as there is room for.
bool X11Pixels::AllocateColours() {
    for (const Rgb& c : DefaultPalette()) Allocate(Rgb24(c.r, c.g, c.b));
    // Allocate skips a colour that fails and merges one that lands in a cell already held, so
    // either case leaves the count short.
    if (cells_.size() < DefaultPalette().size()) return false;
    for (unsigned v = 0; v <= 255; v += kGreyStep) Allocate(Rgb24(v, v, v));
    // This has to follow the allocations, since Nearest sees just the cells present when it is
    // called.
    for (unsigned v = 0; v < 256; ++v) grey_[v] = Nearest(Rgb24(v, v, v));
    return true;
}

void X11Pixels::Allocate(std::uint32_t rgb) {
    XColor colour{};
    // Multiplying by 257 repeats the byte, 0xAB to 0xABAB, so 255 reaches the full 65535.
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display_, colormap_, &colour) == 0) return;
    // What the map holds, which a static one rounds to its own colours.
    const std::uint32_t held = Rgb24(colour.red >> 8, colour.green >> 8, colour.blue >> 8);
    for (const Cell& cell : cells_) {
        if (cell.pixel == colour.pixel) {  // the same cell again: one allocation is enough
            // The server counts allocations per cell, so the extra one is returned here and the
            // destructor's single free per cell balances.
            XFreeColors(display_, colormap_, &colour.pixel, 1, 0);
            return;
        }
    }
    cells_.push_back(Cell{held, colour.pixel});
}

void X11Pixels::Take(const Palette& palette) {
    if (!indexed_) return;
    bool added = false;
    for (const Rgb& c : palette) {
        const std::uint32_t rgb = Rgb24(c.r, c.g, c.b);
        // This compares the colour the map really holds. A colour the map rounded is not found, so
        // it goes to Allocate again, which drops the duplicate cell.
        const bool held = std::any_of(cells_.begin(), cells_.end(), [&](const Cell& cell) { return cell.rgb == rgb; });
        if (held) continue;
        const std::size_t before = cells_.size();
        Allocate(rgb);
        added |= cells_.size() != before;
    }
    if (!added) return;
    // A new cell may be nearer than an answer already cached, so the cached answers go, and the
    // grey table is recomputed below.
    nearest_.clear();
    last_rgb_ = 0xFFFFFFFFu;
    for (unsigned v = 0; v < 256; ++v) grey_[v] = Nearest(Rgb24(v, v, v));
}

unsigned long X11Pixels::Nearest(std::uint32_t rgb) const {
    long best = LONG_MAX;
    unsigned long pixel = 0;
    for (const Cell& cell : cells_) {
        const long dr = static_cast<long>((cell.rgb >> 16) & 0xFF) - static_cast<long>((rgb >> 16) & 0xFF);
        const long dg = static_cast<long>((cell.rgb >> 8) & 0xFF) - static_cast<long>((rgb >> 8) & 0xFF);
        const long db = static_cast<long>(cell.rgb & 0xFF) - static_cast<long>(rgb & 0xFF);
        const long d = dr * dr + dg * dg + db * db;
        // Distance is the sum of squared channel differences: grey 87 is 12 from grey 85 and 27
        // from grey 90, so 85 wins. Being strict, the test leaves a tie with the earlier cell, and
        // the starting palette comes before the greys.
        if (d < best) {
            best = d;
            pixel = cell.pixel;
        }
    }
    return pixel;
}

unsigned long X11Pixels::Indexed(std::uint32_t rgb) {
    // Clearing the top byte also keeps any colour from equaling the 0xFFFFFFFF that marks
    // last_rgb_ as unset.
    rgb &= 0xFFFFFFu;
    if (rgb == last_rgb_) return last_pixel_;  // runs of one colour, black above all
    const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    unsigned long pixel;
    if (r == g && g == b) {
        pixel = grey_[r];
    } else if (auto it = nearest_.find(rgb); it != nearest_.end()) {
        pixel = it->second;
    } else {
        // One entry is kept for each distinct colour that is not grey, until Take adds a cell and
        // empties the map.
        pixel = nearest_[rgb] = Nearest(rgb);
    }
    last_rgb_ = rgb;
    last_pixel_ = pixel;
    return pixel;
}

// Both ends are included, and x indexes the image row and rgb alike, so rgb[0] belongs to column
// 0, not to x0. Nothing is written when x1 is below x0.
void PutPixels(XImage* image, int y, int x0, int x1, X11Pixels& pixels, const std::uint32_t* rgb) {
    // Byte order cannot matter for pixels of a single byte.
    const bool native = image->byte_order == (LittleEndianHost() ? LSBFirst : MSBFirst) || image->bits_per_pixel == 8;
    char* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    if (native && image->bits_per_pixel == 32) {
        auto* to = reinterpret_cast<std::uint32_t*>(row);
        for (int x = x0; x <= x1; ++x) to[x] = static_cast<std::uint32_t>(pixels.Pixel(rgb[x]));
    } else if (native && image->bits_per_pixel == 16) {
        auto* to = reinterpret_cast<std::uint16_t*>(row);
        for (int x = x0; x <= x1; ++x) to[x] = static_cast<std::uint16_t>(pixels.Pixel(rgb[x]));
    } else if (native && image->bits_per_pixel == 8) {
        auto* to = reinterpret_cast<std::uint8_t*>(row);
        for (int x = x0; x <= x1; ++x) to[x] = static_cast<std::uint8_t>(pixels.Pixel(rgb[x]));
    } else {
        // XPutPixel handles the remaining layouts, such as packed 24-bit pixels or the opposite
        // byte order, at the cost of a call per pixel.
        for (int x = x0; x <= x1; ++x) XPutPixel(image, x, y, pixels.Pixel(rgb[x]));
    }
}

}  // namespace pc
