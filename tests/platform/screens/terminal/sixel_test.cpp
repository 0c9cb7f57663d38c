// The registers of a sixel picture; the pictures themselves are played in
// pixel_canvas_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/adapter/framebuffer.h"
#include "platform/screens/terminal/sixel.h"

namespace {

TEST(SixelColoursTest, OnlyTheBackgroundItselfIsDark) {
    struct Case {
        pc::Rgb background;
        std::uint16_t colours;
    };
    for (const Case& c : {Case{{0, 0, 0}, 1u << 15}, Case{{0, 0, 170}, 1u << 15}, Case{{0, 0, 0}, 0x7FFE}}) {
        pc::Palette palette = pc::DefaultPalette();
        palette[0] = c.background;
        pc::SixelColours colours(palette, c.colours);
        EXPECT_LE(colours.Count(), 16) << "what a VT340 has";
        const std::uint32_t background = static_cast<std::uint32_t>(c.background.r << 16 | c.background.g << 8 | c.background.b);
        EXPECT_EQ(colours.Register(background), 0);
        // The faintest trace of light, and black bars beside a blue background.
        for (std::uint32_t rgb : {background + 1, 0x010101u, 0x808080u, 0xFFFFFFu, 0x55FF55u}) {
            if (rgb == background) continue;
            EXPECT_NE(colours.Register(rgb), 0) << std::hex << rgb;
        }
        if (background != 0) {
            EXPECT_NE(colours.Register(0), 0);
        }
    }
}

}  // namespace
