/*
 * Checks the conversion of a 640x350 framebuffer to Braille cells at several grid sizes. One test
 * lights a single pixel and counts the dots of the whole grid; the other redraws a few lines at
 * each step and compares cells updated only in the changed region with cells worked out afresh.
 * Both hand the framebuffer over through View, which lends its pixels.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/adapter/framebuffer.h"
#include "platform/screens/terminal/braille.h"

namespace {

using pc::Framebuffer;
using pc::Picture;

Picture View(const Framebuffer& fb) {
    return Picture{fb.Width(), fb.Height(), fb.Pixels().data(), &pc::DefaultPalette()};
}

TEST(BrailleTest, EveryLitPixelLightsTheDotOverIt) {
    for (auto [w, h] : {std::pair{61, 23}, std::pair{157, 59}, std::pair{400, 120}, std::pair{10, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Framebuffer fb(640, 350);
        const int xs[] = {0, 1, 319, 638, 639}, ys[] = {0, 1, 174, 348, 349};
        for (int x : xs)
            for (int y : ys) {
                fb.Fill(0);
                fb.Line(x, y, x, y, 15, 0xFFFF);
                const auto cells = pc::ToBraille(View(fb), w, h);
                int lit = 0;
                for (const auto& c : cells) lit += __builtin_popcount(c.dots);
                EXPECT_GE(lit, 1) << x << "," << y;  // never vanishes
                EXPECT_LE(lit, 4) << x << "," << y;  // and stays a point
            }
    }
}

TEST(BrailleTest, UpdatingTheChangedRegionEqualsWorkingOutAll) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> x(0, 639), y(0, 349);
    for (auto [w, h] : {std::pair{61, 23}, std::pair{77, 29}, std::pair{157, 59}, std::pair{314, 100}, std::pair{46, 23}}) {
        Framebuffer before(640, 350), after(640, 350);
        auto cells = pc::ToBraille(View(before), w, h);
        for (int step = 0; step < 60; ++step) {
            after.Fill(0);
            // Dividing by 4 keeps the lines within columns 200 to 359 and rows 100 to 187, so the
            // changed region stays a part of the picture.
            for (int i = 0; i < 3; ++i) after.Line(x(rng) / 4 + 200, y(rng) / 4 + 100, x(rng) / 4 + 200, y(rng) / 4 + 100, 15, 0xFFFF);
            const pc::Rect changed = pc::ChangedRect(after.Pixels().data(), before.Pixels().data(), 640, 350);
            const pc::Rect region = pc::CellsOver(changed, View(after), w, h);
            if (!region.Empty()) pc::UpdateBraille(View(after), w, h, region, &cells);
            ASSERT_EQ(cells, pc::ToBraille(View(after), w, h)) << w << "x" << h << " step " << step;
            // The cells now show this frame, so the next difference must be taken against it.
            before = after;
        }
    }
}

}  // namespace
