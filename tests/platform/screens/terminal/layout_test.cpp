/*
 * Checks the place, size and cell proportion worked out for a picture in terminals of several
 * sizes.
 */
#include <gtest/gtest.h>

#include "platform/screens/terminal/layout.h"

namespace {

TEST(TerminalLayoutTest, FourThreeFittedAndCentred) {
    struct Case {
        pc::TerminalSize size;
        pc::TerminalLayout layout;
    };
    // Without pixel sizes a cell is expected to be 2.0 times as tall as wide; 800x360 over 80x24
    // gives 1.5, so 23 * 1.5 * 4/3 = 46 columns, with (80 - 46) / 2 = 17 to the left.
    for (const Case& c : {
             Case{{80, 24, 0, 0}, {9, 0, 61, 23, 2.0}},     // height-bound: 23 rows * 2 * 4/3
             Case{{200, 60, 0, 0}, {21, 0, 157, 59, 2.0}},
             Case{{60, 40, 0, 0}, {0, 8, 60, 23, 2.0}},     // width-bound, centred vertically
             Case{{80, 24, 800, 480}, {9, 0, 61, 23, 2.0}},   // 10x20 cells: the same
             Case{{80, 24, 800, 360}, {17, 0, 46, 23, 1.5}},   // squarer cells: 10x15
         }) {
        const auto got = pc::LayOut(c.size);
        EXPECT_EQ(got.left, c.layout.left);
        EXPECT_EQ(got.top, c.layout.top);
        EXPECT_EQ(got.width, c.layout.width);
        EXPECT_EQ(got.height, c.layout.height);
        EXPECT_DOUBLE_EQ(got.cell_aspect, c.layout.cell_aspect);
    }
}

}  // namespace
