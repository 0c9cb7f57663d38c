// The pixel canvas as a terminal shows it: its sixel and kitty commands are
// played as a terminal would decode them, and what they show must have
// light over every lit source pixel at any size, and the changes must add
// up exactly to the whole new picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/adapter/framebuffer.h"
#include "platform/screens/terminal/kitty.h"
#include "platform/screens/terminal/pixel_canvas.h"
#include "platform/screens/terminal/sixel.h"
#include "tests/platform/screens/terminal/resent_cases.h"

namespace {

// The top byte is set here and zero in every colour the players build from three 8-bit parts, so
// this never equals a drawn colour, black included.
constexpr std::uint32_t kUntouched = 0xFF000000u;

// What a terminal shows: RGB, kUntouched where nothing was ever drawn.
struct Shown {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    Shown(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h, kUntouched) {}
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
    // Points outside are dropped, since sixel bands are six rows high and cleared cells are whole:
    // a height of 299 takes 50 bands, which reach row 299, one past the last.
    void Set(int x, int y, std::uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) rgb[static_cast<std::size_t>(y) * width + x] = c;
    }
};

// Reads the decimal digits at *i and leaves *i on the first character that is not one. Without
// digits it returns 0 and does not move, so callers step over separators themselves.
int Number(const std::string& s, std::size_t* i) {
    int n = 0;
    while (*i < s.size() && std::isdigit(static_cast<unsigned char>(s[*i]))) n = n * 10 + (s[(*i)++] - '0');
    return n;
}

// Plays every sixel picture in `out` onto what is shown: registers as
// defined, pixels no register paints left as they were. Without a grid
// each is laid over it from its top left, as xterm does; with one, each
// goes to the cell of the cursor and takes the place of what the cells it
// covers showed, as a terminal that keeps a picture a cell does.
void PlaySixel(const std::string& out, Shown* shown, const pc::CellGrid* grid = nullptr) {
    for (std::size_t start = out.find("\x1bP"); start != std::string::npos; start = out.find("\x1bP", start + 1)) {
        const std::size_t q = out.find('q', start), end = out.find("\x1b\\", start);
        ASSERT_NE(q, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(out.substr(start, q - start), "\x1bP0;1;0") << "transparent, square pixels";
        int x0 = 0, y0 = 0;
        if (grid != nullptr) {
            // The last escape sequence before the picture must be the cursor move, row first and
            // both counted from 1. That it ends right where the picture starts is checked below,
            // so nothing may stand between them.
            const std::size_t csi = out.rfind("\x1b[", start);
            ASSERT_NE(csi, std::string::npos);
            std::size_t i = csi + 2;
            const int row = Number(out, &i) - 1;
            ASSERT_EQ(out[i++], ';');
            const int col = Number(out, &i) - 1;
            ASSERT_EQ(out[i], 'H');
            ASSERT_EQ(i + 1, start) << "each picture at its cell";
            x0 = (col - grid->col) * grid->cell_width;
            y0 = (row - grid->row) * grid->cell_height;
            // Past the q and the quote come four numbers: the two of the pixel proportion, skipped
            // here with their semicolons, then the width and the height.
            std::size_t a = q + 2;
            for (int k = 0; k < 2; ++k) Number(out, &a), ++a;
            const int w = Number(out, &a);
            ++a;
            const int h = Number(out, &a);
            // Whole cells, but where the picture ends.
            EXPECT_TRUE(w % grid->cell_width == 0 || x0 + w == shown->width) << w;
            EXPECT_TRUE(h % grid->cell_height == 0 || y0 + h == shown->height) << h;
            // The size is rounded up to whole cells: with cells 17 rows high, a strip of 4 rows
            // clears 17. Clearing comes before painting, so a pixel the picture leaves out stays
            // untouched and makes the comparison with the whole picture fail, even if it had been
            // right before.
            for (int y = y0; y < y0 + (h + grid->cell_height - 1) / grid->cell_height * grid->cell_height; ++y) {
                for (int x = x0; x < x0 + (w + grid->cell_width - 1) / grid->cell_width * grid->cell_width; ++x) {
                    shown->Set(x, y, kUntouched);
                }
            }
        }
        // The registers start out black for each picture; definitions do not carry over from the
        // one before.
        std::vector<std::uint32_t> colours(256, 0);
        int colour = 0, x = 0, band = 0;
        for (std::size_t i = q + 1; i < end;) {
            const char c = out[i];
            if (c == '"') {
                ++i;
                for (int k = 0; k < 4; ++k) {
                    Number(out, &i);
                    if (out[i] == ';') ++i;
                }
            } else if (c == '#') {
                ++i;
                colour = Number(out, &i);
                // A number alone selects a register; followed by a semicolon it also defines the
                // colour, and the register stays selected.
                if (out[i] == ';') {
                    ++i;
                    EXPECT_EQ(Number(out, &i), 2) << "RGB";
                    int rgb[3];
                    for (int& v : rgb) {
                        EXPECT_EQ(out[i], ';');
                        ++i;
                        // Sixel colours are percentages, so they come back rounded: 200 sent as 78
                        // percent plays as 198. Sixel output is therefore compared with other
                        // sixel output, not with the palette.
                        v = Number(out, &i) * 255 / 100;
                    }
                    colours[static_cast<std::size_t>(colour)] = static_cast<std::uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
                }
            } else if (c == '$') {
                // Back to the left edge of the same band, so that another colour can be laid over
                // it; a minus sign goes on to the band below.
                x = 0, ++i;
            } else if (c == '-') {
                x = 0, ++band, ++i;
            } else {
                int count = 1;
                if (c == '!') {
                    ++i;
                    count = Number(out, &i);
                }
                // Each character holds six pixels of one column, the lowest bit on top: '@' is 1
                // and paints the top row alone, '~' is 63 and paints all six. A clear bit leaves
                // its pixel as it was.
                const int bits = out[i++] - '?';
                ASSERT_GE(bits, 0);
                ASSERT_LT(bits, 64);
                for (int k = 0; k < count; ++k, ++x) {
                    for (int r = 0; r < 6; ++r) {
                        if (bits >> r & 1) shown->Set(x0 + x, y0 + band * 6 + r, colours[static_cast<std::size_t>(colour)]);
                    }
                }
            }
        }
    }
}

// The value of one key in a comma-separated list, or an empty string without it. The comma put in
// front makes the key match only at the start of an entry, the first included. It also shifts the
// position found by one, so `at` is where the key itself starts in `control`. For the last entry
// the search for a comma fails and substr runs to the end.
std::string Field(const std::string& control, const std::string& key) {
    const std::size_t at = ("," + control).find("," + key + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size() + 1;
    return control.substr(from, control.find(',', from) - from);
}

std::vector<unsigned char> Unbase64(const std::string& text) {
    std::vector<unsigned char> bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+') v = 62;
        if (c == '/') v = 63;
        // Padding and other characters are skipped, and fewer than eight bits left at the end are
        // dropped: "TQ==" gives 19 and 16, twelve bits, of which the upper eight make 77 and four
        // remain.
        if (v < 0) continue;
        buffer = buffer << 6 | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>(buffer >> bits));
        }
    }
    return bytes;
}

// Plays the kitty commands in `out` onto image 1: a=T makes it, a=f edits it.
void PlayKitty(const std::string& out, Shown* image) {
    // Both outlive a single chunk: the keys come with the first one, while the data grows until a
    // chunk without m=1 completes the command.
    std::string control, payload;
    for (std::size_t start = out.find("\x1b_G"); start != std::string::npos; start = out.find("\x1b_G", start + 1)) {
        const std::size_t semicolon = out.find(';', start), end = out.find("\x1b\\", start);
        ASSERT_NE(end, std::string::npos);
        ASSERT_LE(end - semicolon - 1, 4096u) << "a chunk is at most 4096 bytes";
        const std::string keys = out.substr(start + 3, semicolon - start - 3);
        // Later chunks have no action of their own, so the keys of the first stay in force for
        // them.
        if (Field(keys, "a") != "") control = keys;
        payload += out.substr(semicolon + 1, end - semicolon - 1);
        if (Field(keys, "m") == "1") continue;
        const std::string action = Field(control, "a");
        EXPECT_EQ(Field(control, "q"), "2") << "no answers, which would read as keys";
        EXPECT_EQ(Field(control, "f"), "24");
        const int w = std::stoi(Field(control, "s")), h = std::stoi(Field(control, "v"));
        std::vector<unsigned char> packed = Unbase64(payload), raw(static_cast<std::size_t>(w) * h * 3);
        payload.clear();
        ASSERT_EQ(Field(control, "o"), "z");
        // Goes in as the room available and comes back as the bytes unpacked, so the check below
        // also catches data too short for w x h pixels of three bytes.
        uLongf size = raw.size();
        ASSERT_EQ(uncompress(raw.data(), &size, packed.data(), packed.size()), Z_OK);
        ASSERT_EQ(size, raw.size());
        int x0 = 0, y0 = 0;
        if (action == "T") {
            *image = Shown(w, h);
        } else {
            ASSERT_EQ(action, "f");
            ASSERT_EQ(Field(control, "r"), "1") << "the picture's own frame, edited";
            x0 = std::stoi(Field(control, "x"));
            y0 = std::stoi(Field(control, "y"));
            EXPECT_NE(keys.find("m=0"), std::string::npos) << "an edit is one chunk";
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = raw.data() + (static_cast<std::size_t>(y) * w + x) * 3;
                image->Set(x0 + x, y0 + y, static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
            }
        }
    }
}

// The picture is given the addresses of the pixels and of the palette, so both must outlive it.
pc::Picture View(const pc::Framebuffer& fb, const pc::Palette& palette = pc::DefaultPalette()) {
    return pc::Picture{fb.Width(), fb.Height(), fb.Pixels().data(), &palette};
}

// The unrotated square with its diagonal, and thin lines at shallow and
// steep angles through the whole picture.
pc::Framebuffer ThinDiagonals() {
    pc::Framebuffer fb(640, 350);
    for (auto [x1, y1, x2, y2] : {std::array{264, 119, 374, 119}, std::array{374, 119, 374, 229},
                                  std::array{374, 229, 264, 229}, std::array{264, 229, 264, 119},
                                  std::array{264, 119, 374, 229}, std::array{0, 0, 639, 349},
                                  std::array{0, 349, 639, 0}, std::array{10, 300, 630, 290},
                                  std::array{600, 10, 610, 340}, std::array{0, 0, 639, 0}, std::array{639, 0, 639, 349}}) {
        fb.Line(x1, y1, x2, y2, 15, 0xFFFF);
    }
    return fb;
}

// Where source pixel (x, y) lands in a w x h output: in the largest 4:3
// area inside it, each pixel an equal share of it (worked out here, not by
// the scaler).
struct Footprint {
    int left, top, right, bottom;  // both ends included
};

// The width is tried first, then the height if that is too tall: 1200x100 would need 900 rows, so
// the area becomes 133x100 and starts at column 533.
Footprint Under(int x, int y, int w, int h) {
    int fw = w, fh = w * 3 / 4;
    if (fh > h) fh = h, fw = h * 4 / 3;
    const int ox = (w - fw) / 2, oy = (h - fh) / 2;
    // The first and last output pixel that a source pixel touches, even in part. From 640 to 1080
    // columns, pixel 1 covers 1.69 to 3.375, so 1 to 3; from 640 to 160, pixel 5 shares column 1
    // with its neighbours.
    const auto span = [](int s, int source, int size) {
        const int first = static_cast<int>(std::floor(static_cast<double>(s) * size / source));
        const int last = static_cast<int>(std::ceil(static_cast<double>(s + 1) * size / source)) - 1;
        return std::pair{first, std::max(first, last)};
    };
    const auto [x0, x1] = span(x, 640, fw);
    const auto [y0, y1] = span(y, 350, fh);
    return {ox + x0, oy + y0, ox + x1, oy + y1};
}

// A lit source pixel counts as shown if anything in its footprint is neither black nor untouched.
// The colour is not compared, because scaling may mix it with its surroundings.
void ExpectEveryLitPixelShows(const pc::Framebuffer& fb, const Shown& shown) {
    int lost = 0, lit = 0;
    for (int y = 0; y < 350; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (fb.At(x, y) == 0) continue;
            ++lit;
            const Footprint f = Under(x, y, shown.width, shown.height);
            bool light = false;
            for (int yy = f.top; yy <= f.bottom; ++yy) {
                for (int xx = f.left; xx <= f.right; ++xx) {
                    const std::uint32_t c = shown.At(xx, yy);
                    light |= c != 0 && c != kUntouched;
                }
            }
            lost += light ? 0 : 1;
        }
    }
    // An empty picture would lose nothing and pass, so enough lit pixels are required.
    EXPECT_GT(lit, 1000);
    EXPECT_EQ(lost, 0) << "of " << lit << " lit pixels";
}

// Sizes below and above the source in one or both directions, with wide and tall ones that leave
// much of the output outside the 4:3 area.
const std::pair<int, int> kSizes[] = {{396, 299}, {330, 247}, {160, 120}, {500, 300}, {1200, 100}, {100, 500},
                                       {640, 350}, {676, 507}, {1080, 810}};

TEST(PixelCanvasTest, EveryLitPixelShowsAtEverySize) {
    const pc::Framebuffer fb = ThinDiagonals();
    for (const auto& [w, h] : kSizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        pc::PixelCanvas canvas;
        canvas.Lay(640, 350, w, h);
        canvas.Take(View(fb));
        pc::SixelColours colours(pc::DefaultPalette(), canvas.Colours());
        std::vector<char> out;
        pc::AppendSixel(canvas, colours, &out);
        Shown sixel(w, h);
        PlaySixel(std::string(out.begin(), out.end()), &sixel);
        for (std::uint32_t c : sixel.rgb) ASSERT_NE(c, kUntouched) << "the first picture paints every pixel";
        ExpectEveryLitPixelShows(fb, sixel);

        canvas.Lay(640, 350, w, h);  // all again, from what was taken
        out.clear();
        pc::AppendKittyWhole(canvas, pc::PixelArea{w / 8, h / 16, w, h}, &out);
        // The image starts without a size, as the command that makes it sets one. The width is
        // checked before the pixels are looked up.
        Shown kitty(0, 0);
        PlayKitty(std::string(out.begin(), out.end()), &kitty);
        ASSERT_EQ(kitty.width, w);
        ExpectEveryLitPixelShows(fb, kitty);
    }
}

TEST(PixelCanvasTest, ChangesAddUpToTheWholeNewPicture) {
    std::mt19937 random(11);
    struct Size {
        int w, h;
        bool four_three;  // else the source's own size, as kitty takes it to enlarge it itself
    };
    for (const auto& [w, h, four_three] : {Size{396, 299, true}, Size{720, 650, true}, Size{640, 350, true},
                                           Size{1080, 900, true}, Size{640, 350, false}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        pc::Framebuffer fb(640, 350);
        pc::Palette palette = pc::DefaultPalette();
        // Each way of sending has its own canvas and its own shown picture, kept through all the
        // steps. An error in one step's changes thus remains visible in later comparisons unless
        // something paints over it.
        pc::PixelCanvas sixel_canvas, kitty_canvas;
        sixel_canvas.Lay(640, 350, w, h, four_three);
        kitty_canvas.Lay(640, 350, w, h, four_three);
        Shown sixel(w, h), cells(w, h), kitty(0, 0);
        pc::PixelCanvas cells_canvas;
        cells_canvas.Lay(640, 350, w, h, four_three);
        const pc::CellGrid grid{9, 17, 3, 5};
        for (int step = 0; step < 40; ++step) {
            fb.Fill(0);
            for (int i = 0; i < 6; ++i) {
                const int x = static_cast<int>(random() % 640), y = static_cast<int>(random() % 350);
                // The second end lies 40 before to 39 after the first in each direction, so lines
                // can also run over the edge of the picture.
                fb.Line(x, y, x + static_cast<int>(random() % 80) - 40, y + static_cast<int>(random() % 80) - 40,
                        static_cast<std::uint8_t>(step % 3 == 0 ? 9 : 15), 0xFFFF);
            }
            // Step 30 is a multiple of 3, so its lines are drawn in colour 9 and the new entry
            // shows at once.
            if (step == 30) palette[9] = {10, 200, 30};  // a palette change redraws everything
            pc::Picture picture = View(fb, palette);
            // Taken once a step and handed to all three canvases, so that they work from the same
            // changed area.
            picture.changed = fb.TakeWritten();
            sixel_canvas.Take(picture);
            cells_canvas.Take(picture);
            kitty_canvas.Take(picture);
            // One set of colours serves every sixel output of the step, the fresh one included, so
            // that equal pixels play back equal.
            pc::SixelColours colours(palette, 0xFFFF);
            std::vector<char> out;
            pc::AppendSixel(sixel_canvas, colours, &out);
            PlaySixel(std::string(out.begin(), out.end()), &sixel);
            out.clear();
            if (cells_canvas.Whole()) {
                // Row 4 and column 6, counted from 1, are the grid's 3 and 5 counted from 0, which
                // puts the picture at 0,0 in PlaySixel.
                out.insert(out.end(), {'\x1b', '[', '4', ';', '6', 'H'});  // the grid's corner
                pc::AppendSixel(cells_canvas, colours, &out);
            } else {
                pc::AppendSixelCells(cells_canvas, colours, grid, &out);
            }
            PlaySixel(std::string(out.begin(), out.end()), &cells, &grid);
            out.clear();
            // An edit needs an image to work on, so the first step must send the whole picture,
            // which also gives the empty `kitty` its size.
            if (kitty_canvas.Whole()) {
                pc::AppendKittyWhole(kitty_canvas, pc::PixelArea{10, 10, w, h}, &out);
            } else {
                pc::AppendKittyChanges(kitty_canvas, &out);
            }
            PlayKitty(std::string(out.begin(), out.end()), &kitty);
            // What was played equals the whole picture worked out afresh.
            pc::PixelCanvas fresh;
            fresh.Lay(640, 350, w, h, four_three);
            fresh.Take(picture);
            Shown whole(w, h), whole_kitty(0, 0);
            out.clear();
            pc::AppendSixel(fresh, colours, &out);
            PlaySixel(std::string(out.begin(), out.end()), &whole);
            ASSERT_EQ(sixel.rgb, whole.rgb) << "sixel, step " << step;
            ASSERT_EQ(cells.rgb, whole.rgb) << "sixel by cells, step " << step;
            // Laying it out again makes the canvas whole once more, so the kitty picture comes
            // from the same source as the sixel one without another Take.
            fresh.Lay(640, 350, w, h, four_three);
            out.clear();
            pc::AppendKittyWhole(fresh, pc::PixelArea{10, 10, w, h}, &out);
            PlayKitty(std::string(out.begin(), out.end()), &whole_kitty);
            ASSERT_EQ(kitty.rgb, whole_kitty.rgb) << "kitty, step " << step;
            // Source and output are both 640x350 here, so each pixel maps to itself. Only kitty
            // can be held to the exact palette, as it sends full bytes where sixel sends
            // percentages.
            if (!four_three) {
                // Not resized: each pixel exactly its colour.
                for (int y = 0; y < 350; ++y) {
                    for (int x = 0; x < 640; ++x) {
                        const pc::Rgb c = palette[fb.At(x, y)];
                        ASSERT_EQ(kitty.At(x, y), static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(PixelCanvasTest, AnUnchangedPictureSendsNothingAndAChangeLittle) {
    pc::Framebuffer fb = ThinDiagonals();
    pc::PixelCanvas canvas;
    canvas.Lay(640, 350, 720, 650);
    canvas.Take(View(fb));
    pc::SixelColours colours(pc::DefaultPalette(), canvas.Colours());
    std::vector<char> whole;
    pc::AppendSixel(canvas, colours, &whole);
    // Drops what drawing the diagonals wrote, so the next call reports only what came after it:
    // nothing.
    fb.TakeWritten();
    pc::Picture same = View(fb);
    same.changed = fb.TakeWritten();
    canvas.Take(same);
    EXPECT_FALSE(canvas.Any());
    fb.Line(300, 100, 301, 100, 15, 0xFFFF);  // two pixels
    pc::Picture small = View(fb);
    small.changed = fb.TakeWritten();
    // The canvas still holds the diagonals from the first Take, so only the area around the two
    // new pixels has to be sent.
    canvas.Take(small);
    ASSERT_TRUE(canvas.Any());
    std::vector<char> change;
    pc::AppendSixel(canvas, colours, &change);
    EXPECT_LT(change.size(), 400u) << "of " << whole.size() << " for the whole picture";
}

}  // namespace

// The changed pixels of a block of eight are found exactly wherever they
// lie in it, in either byte order (resent_cases.h).
TEST(PixelCanvasTest, TheResentPixelsAreExactlyTheChangedOnes) {
    for (const resent_cases::Case& c : resent_cases::Cases()) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", first column " + std::to_string(c.columns[0]));
        // Equality fails both ways: for a changed pixel that is missed and for an unchanged one
        // that is sent.
        EXPECT_EQ(resent_cases::Resent(c.width, c.Changed()), c.Changed());
    }
}
