/*
 * Checks drawing into a 640 by 350 picture of one byte per pixel, and the rectangles that tell a
 * screen which part of it to copy. Lines are compared with a floating-point model and with
 * themselves drawn backwards, and fills by counting pixels. The rectangle tests compare two
 * pictures, or keep a copy in step through TakeWritten and CopyRect. TakeWritten also resets what
 * it reports, so there the order of calls is part of the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "platform/adapter/framebuffer.h"

namespace {

using pc::Framebuffer;

constexpr int kW = 640, kH = 350;

int CountColour(const Framebuffer& fb, std::uint8_t colour) {
    int n = 0;
    for (auto p : fb.Pixels()) n += (p == colour);
    return n;
}

bool OnScreen(std::int64_t x, std::int64_t y) { return x >= 0 && y >= 0 && x < kW && y < kH; }

// Checks one line against the ideal segment: along its major axis every
// on-screen step lights exactly the pixel nearest the segment (within half
// a pixel), and nothing else is lit.
void ExpectIdealLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    // The checks below take any non-zero pixel as lit, so they rely on a new framebuffer being all
    // zero.
    Framebuffer fb(kW, kH);
    fb.Line(x1, y1, x2, y2, 15, 0xFFFF);
    const bool x_major = std::llabs(x2 - x1) >= std::llabs(y2 - y1);
    const std::int64_t a1 = x_major ? x1 : y1, a2 = x_major ? x2 : y2;
    const std::int64_t b1 = x_major ? y1 : x1, b2 = x_major ? y2 : x2;
    int expected_lit = 0;
    const std::int64_t lo = std::min(a1, a2), hi = std::max(a1, a2);
    // Only on-screen steps are walked: a line from -32768 to 32767 along x is checked from 0 to
    // 639.
    for (std::int64_t a = std::max<std::int64_t>(lo, 0); a <= std::min<std::int64_t>(hi, (x_major ? kW : kH) - 1); ++a) {
        // The major axis has no length only for a single point, which would otherwise divide by
        // zero. For 5,100 - 600,101 the ideal y at x = 302 is 100 + 297/595, just under 100.5, so
        // row 100 is lit; at 303 it is just over, so row 101 is.
        const long double ideal =
            a1 == a2 ? static_cast<long double>(b1)
                     : b1 + static_cast<long double>(b2 - b1) * (a - a1) / static_cast<long double>(a2 - a1);
        int lit_here = 0;
        // The whole column or row is scanned, not just the pixels near the ideal, so that a stray
        // pixel elsewhere in this step is found too.
        for (int b = 0; b < (x_major ? kH : kW); ++b) {
            const int x = x_major ? static_cast<int>(a) : b;
            const int y = x_major ? b : static_cast<int>(a);
            if (fb.At(x, y) == 0) continue;
            ++lit_here;
            ASSERT_LE(std::fabs(static_cast<double>(b - ideal)), 0.5 + 1e-9)
                << "line " << x1 << "," << y1 << " - " << x2 << "," << y2 << " at " << a;
        }
        // A tie goes to the higher coordinate, which matters at the screen's edge: an ideal of
        // -0.5 gives 0 and must be lit, while 349.5 gives row 350 and must leave the column empty.
        const std::int64_t nearest = static_cast<std::int64_t>(std::floor(ideal + 0.5L));
        const bool should = x_major ? OnScreen(a, nearest) : OnScreen(nearest, a);
        ASSERT_EQ(lit_here, should ? 1 : 0) << "line " << x1 << "," << y1 << " - " << x2 << "," << y2 << " at " << a;
        expected_lit += lit_here;
    }
    // Catches pixels lit before the first step or after the last, which the walk never looks at.
    EXPECT_EQ(CountColour(fb, 15), expected_lit);
}

TEST(LineTest, FollowsTheIdealSegmentOnAndOffScreen) {
    struct Segment {
        std::int64_t x1, y1, x2, y2;
    };
    // The last segment lies wholly to the right of the screen: its walk from 700 runs no step, so
    // the final count alone requires that nothing is lit.
    for (const Segment& s : {Segment{10, 10, 10, 10}, Segment{0, 0, 639, 349}, Segment{639, 0, 0, 349},
                             Segment{5, 100, 600, 101}, Segment{300, 0, 301, 349}, Segment{-32768, -32768, 32767, 32767},
                             Segment{-32768, 174, 32767, 175}, Segment{319, -32768, 320, 32767},
                             Segment{-20000, 30000, 30000, -20000}, Segment{-5, -5, 3, 3}, Segment{700, 10, 900, 200}}) {
        ExpectIdealLine(s.x1, s.y1, s.x2, s.y2);
    }
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> near(-200, 840), far(-32768, 32767);
    for (int i = 0; i < 300; ++i) {
        auto& d = (i % 3 == 0) ? far : near;
        // The compiler chooses the order in which the four draws are made, so the end points in a
        // failure's message identify the line better than i does.
        ExpectIdealLine(d(rng), d(rng), d(rng), d(rng));
    }
}

TEST(LineTest, SamePixelsWhicheverEndComesFirstAndBothEndsLit) {
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> x(0, kW - 1), y(0, kH - 1);
    for (int i = 0; i < 500; ++i) {
        const int x1 = x(rng), y1 = y(rng), x2 = x(rng), y2 = y(rng);
        Framebuffer forward(kW, kH), backward(kW, kH);
        forward.Line(x1, y1, x2, y2, 15, 0xFFFF);
        backward.Line(x2, y2, x1, y1, 15, 0xFFFF);
        ASSERT_EQ(forward.Pixels(), backward.Pixels()) << x1 << "," << y1 << " - " << x2 << "," << y2;
        EXPECT_EQ(forward.At(x1, y1), 15);
        EXPECT_EQ(forward.At(x2, y2), 15);
        // One pixel for each step of the major axis, ends included: 10,10 to 30,25 would light 21.
        // This holds without clipping because both ends are on screen.
        EXPECT_EQ(CountColour(forward, 15), std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1);
    }
}

TEST(LineTest, PatternBitsGovernPixelsAndZeroBitsKeepTheirColour) {
    Framebuffer fb(kW, kH);
    fb.Fill(3);
    fb.Line(100, 50, 131, 50, 15, 0x0000);
    EXPECT_EQ(CountColour(fb, 3), kW * kH);

    // The highest bit goes first: 100 to 107 are lit, 108 to 115 keep colour 3, and the pattern
    // repeats from 116.
    fb.Line(100, 50, 131, 50, 15, 0xFF00);  // eight on, eight off, from the lower end
    for (int x = 100; x <= 131; ++x) EXPECT_EQ(fb.At(x, 50), ((x - 100) % 16) < 8 ? 15 : 3) << x;

    // The pattern is still counted from x = 100 although the line starts at 131, so 0x00FF lights
    // 108 to 115 and 124 to 131. Counted from 131 it would have overwritten the pixels of colour
    // 15 instead.
    fb.Line(131, 50, 100, 50, 9, 0x00FF);  // the other half, started from the other end
    for (int x = 100; x <= 131; ++x) EXPECT_EQ(fb.At(x, 50), ((x - 100) % 16) < 8 ? 15 : 9) << x;
}

TEST(FramebufferTest, FillSetsEveryPixelHoweverItWasDrawn) {
    // Fills rewrite only what was drawn since the last fill of that colour:
    // each step must still leave every pixel right.
    Framebuffer fb(kW, kH);
    fb.Line(0, 0, 639, 349, 15, 0xFFFF);
    fb.Fill(0);
    EXPECT_EQ(CountColour(fb, 0), kW * kH);
    fb.Fill(3);
    EXPECT_EQ(CountColour(fb, 3), kW * kH);
    fb.Line(-30000, 5, 30000, 340, 15, 0xFFFF);
    fb.Line(600, -100, 600, 100, 9, 0x0F0F);
    // A single point uses only the first bit of the pattern, so 0x8000 is enough to light it.
    fb.Line(10, 10, 10, 10, 15, 0x8000);
    fb.Fill(3);
    EXPECT_EQ(CountColour(fb, 3), kW * kH);
    fb.Line(100, 100, 200, 200, 15, 0xFFFF);
    // Only a short line was drawn since the last fill, but that fill was of colour 3, so every
    // pixel has to be rewritten here.
    fb.Fill(0);
    EXPECT_EQ(CountColour(fb, 0), kW * kH);
}

TEST(PaletteTest, DefaultIsTheStandardSixteen) {
    const auto& p = pc::DefaultPalette();
    EXPECT_EQ(p[0], (pc::Rgb{0, 0, 0}));
    EXPECT_EQ(p[1], (pc::Rgb{0, 0, 0xAA}));
    // Colour 6 is the exception to the regular mix: red and green at 0xAA would give dark yellow,
    // and the halved green makes it brown.
    EXPECT_EQ(p[6], (pc::Rgb{0xAA, 0x55, 0}));
    EXPECT_EQ(p[7], (pc::Rgb{0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(p[8], (pc::Rgb{0x55, 0x55, 0x55}));
    EXPECT_EQ(p[14], (pc::Rgb{0xFF, 0xFF, 0x55}));
    EXPECT_EQ(p[15], (pc::Rgb{0xFF, 0xFF, 0xFF}));
}

}  // namespace

namespace {

TEST(ChangedRectTest, SmallestRectangleHoldingEveryDifference) {
    struct Case {
        std::vector<std::pair<int, int>> changed;
        pc::Rect expected;
    };
    for (const Case& c : {
             Case{{}, pc::Rect{}},
             Case{{{0, 0}}, pc::Rect{0, 0, 1, 1}},
             Case{{{639, 349}}, pc::Rect{639, 349, 1, 1}},
             Case{{{7, 3}, {8, 3}}, pc::Rect{7, 3, 2, 1}},  // across an eight-pixel boundary
             Case{{{100, 50}, {3, 200}, {630, 120}}, pc::Rect{3, 50, 628, 151}},
         }) {
        pc::Framebuffer a(640, 350), b(640, 350);
        // A line whose ends coincide sets one pixel. In the last case x runs from 3 to 630 and y
        // from 50 to 200, which makes 628 by 151 with both ends counted.
        for (auto [x, y] : c.changed) b.Line(x, y, x, y, 15, 0xFFFF);
        const pc::Rect r = pc::ChangedRect(b.Pixels().data(), a.Pixels().data(), 640, 350);
        EXPECT_EQ(r.Empty(), c.expected.Empty());
        // An empty result is judged by Empty() alone; its other fields are not compared.
        if (!c.expected.Empty()) {
            EXPECT_EQ(r.left, c.expected.left);
            EXPECT_EQ(r.top, c.expected.top);
            EXPECT_EQ(r.width, c.expected.width);
            EXPECT_EQ(r.height, c.expected.height);
        }
    }
}

}  // namespace

namespace {

// Whatever is drawn, the pixels outside the written rectangle are those of
// the picture when the rectangle was last taken: a screen that copies only
// that rectangle keeps an exact copy.
TEST(WrittenRectTest, CopyingOnlyTheWrittenRectangleKeepsAnExactCopy) {
    pc::Framebuffer fb(kW, kH);
    std::vector<std::uint8_t> copy(fb.Pixels().size(), 7);  // unlike anything drawn
    std::mt19937 random(5);
    // Gives -size to 2 * size - 1, so -640 to 1279 across, and many lines cross an edge or miss
    // the screen. The cast comes before the subtraction because the generator's values are
    // unsigned and would wrap instead of going negative.
    auto coordinate = [&](int size) { return static_cast<std::int64_t>(random() % (3 * size)) - size; };
    for (int step = 0; step < 300; ++step) {
        switch (random() % 6) {
            case 0: fb.Fill(static_cast<std::uint8_t>(random() % 3)); break;  // same colour or not
            case 1: break;                                                      // nothing drawn
            default:
                fb.Line(coordinate(kW), coordinate(kH), coordinate(kW), coordinate(kH),
                        static_cast<std::uint8_t>(random() % 16), static_cast<std::uint16_t>(random()));
        }
        // Each rectangle covers one step only, since taking it starts the next one empty. If it
        // were too small, the copy would keep old pixels and the comparison would fail at that
        // step.
        const pc::Rect written = fb.TakeWritten();
        pc::CopyRect(fb.Pixels().data(), copy.data(), kW, written);
        ASSERT_EQ(copy, fb.Pixels()) << "step " << step;
    }
}

TEST(WrittenRectTest, StartsWholeAndEmptiesWhenTaken) {
    pc::Framebuffer fb(kW, kH);
    EXPECT_EQ(fb.TakeWritten(), (pc::Rect{0, 0, kW, kH}));
    EXPECT_TRUE(fb.TakeWritten().Empty());
    fb.Line(10, 20, 30, 25, 15, 0x0000);  // a pattern of no bits writes nothing
    EXPECT_TRUE(fb.TakeWritten().Empty());
    fb.Line(-5, 20, 30, 25, 15, 0xFFFF);
    // The rectangle bounds the line's ends cut to the screen, not the pixels lit: x from -5 to 30
    // becomes 0 to 30, 31 wide, and y from 20 to 25 is 6 high. Row 20 is included although the
    // line is already nearest row 21 at x = 0.
    EXPECT_EQ(fb.TakeWritten(), (pc::Rect{0, 20, 31, 6}));
}

}  // namespace
