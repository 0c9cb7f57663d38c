/*
 * Draws through TGraph and checks both the object's own fields and the pixels or palette that
 * reach the machine's adapter. The fixture sets the environment before each test body builds its
 * TGraph, since construction is what opens the mode. The machine is shared by the whole process,
 * so a test sees the screen of the TGraph it built last.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/graph.h"
#include "platform/machine/machine.h"
#include "tests/support/standard_palette.h"

namespace {

const pc::Framebuffer& Video() { return pc::Machine::Get().GetAdapter().Video(); }

// Counts pixels of any colour but 0, so a stray pixel shows up whatever its colour.
int Lit() {
    int n = 0;
    for (auto p : Video().Pixels()) n += (p != 0);
    return n;
}

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The final 1 overwrites a value inherited from the shell, so the caller's settings do not
        // alter the tests.
        setenv("CUBE_DISPLAY", "none", 1);
        unsetenv("CUBE_RECORD");
        unsetenv("CUBE_KEY_AT");
    }
};

TEST_F(GraphTest, ConstructionOpensTheMode) {
    TGraph tg(VGAMED, ".");
    EXPECT_EQ(tg.forecolour, 15);
    EXPECT_EQ(tg.backcolour, 0);
    EXPECT_EQ(tg.MaxX, 639);
    EXPECT_EQ(tg.MaxY, 349);
    // Half the largest coordinate, rounded down: 639 / 2 is 319 and 349 / 2 is 174.
    EXPECT_EQ(tg.GetScrCentreX(), 319);
    EXPECT_EQ(tg.GetScrCentreY(), 174);
    EXPECT_EQ(tg.page, 0);
    EXPECT_EQ(tg.CurrentX, 0);
    EXPECT_EQ(tg.CurrentY, 0);
    EXPECT_EQ(Video().Width(), 640);
    EXPECT_EQ(Video().Height(), 350);
}

TEST_F(GraphTest, OtherVgaModesHaveTheirSizes) {
    TGraph low(VGALO, ".");
    EXPECT_EQ(low.GetScrCentreY(), 99);
    TGraph high(VGAHI, ".");
    EXPECT_EQ(high.GetScrCentreY(), 239);
}

TEST_F(GraphTest, FirstLineStartsAtTheTopLeftCorner) {
    TGraph tg(VGAMED, ".");
    tg.LineStyle(0xFFFF);
    tg.DrawLine(10, 0);
    for (int x = 0; x <= 10; ++x) EXPECT_EQ(Video().At(x, 0), 15) << x;
    // Both ends are drawn, so 0 to 10 makes 11 pixels; the total shows that nothing else was lit.
    EXPECT_EQ(Lit(), 11);
    EXPECT_EQ(tg.CurrentX, 10);
}

TEST_F(GraphTest, MoveToAndClearKeepTheirPlace) {
    TGraph tg(VGAMED, ".");
    tg.LineStyle(0xFFFF);
    tg.MoveTo(100, 100);
    EXPECT_EQ(Lit(), 0);
    tg.DrawLine(200, 150);
    EXPECT_GT(Lit(), 0);
    tg.ClearScreen();
    EXPECT_EQ(Lit(), 0);
    EXPECT_EQ(tg.CurrentX, 200);
    EXPECT_EQ(tg.CurrentY, 150);
}

TEST_F(GraphTest, EmptyPatternDrawsNothingButMovesTheCurrentPoint) {
    TGraph tg(VGAMED, ".");
    tg.MoveTo(264, 119);
    tg.LineStyle(0xFFFF);
    tg.DrawLine(374, 229);
    const auto solid = Video().Pixels();
    // The line moves 110 across and 110 down, one pixel per step, which makes 111 with both ends.
    EXPECT_EQ(Lit(), 111);
    for (auto p : solid) EXPECT_TRUE(p == 0 || p == 15);

    // The same edge again with an empty pattern leaves it whole.
    tg.LineStyle(0x0000);
    tg.MoveTo(374, 229);
    tg.DrawLine(264, 119);
    // A clear pattern bit must skip its pixel; writing colour 0 there would erase the line.
    EXPECT_EQ(Video().Pixels(), solid);
    EXPECT_EQ(tg.CurrentX, 264);
    EXPECT_EQ(tg.CurrentY, 119);
}

// The background is colour 0 showing the standard colour the low four bits
// of the number name, beyond 15 and below 0 too.
TEST_F(GraphTest, BackColourShowsTheStandardColourOfItsLowFourBits) {
    TGraph tg(VGAMED, ".");
    for (int colour : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, -1}) {
        SCOPED_TRACE(colour);
        tg.SetBackColour(static_cast<std::int16_t>(colour));
        // The mask turns 16 into entry 0 and -1 into entry 15.
        EXPECT_EQ(pc::Machine::Get().GetAdapter().PaletteForWrite()[0], testing_support::kStandardPalette[colour & 15]);
    }
}

}  // namespace
