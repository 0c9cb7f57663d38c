#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/adapter/framebuffer.h"
#include "platform/picture/scaler.h"
#include "platform/screens/window/canvas.h"
#include "tests/support/memory_output.h"

namespace {

using pc::Picture;
using pc::WindowCanvas;
using testing_support::MemoryOutput;

Picture Take(pc::Framebuffer& fb, const pc::Palette& palette) {
    return Picture{fb.Width(), fb.Height(), fb.Pixels().data(), &palette, fb.TakeWritten()};
}

// What a window of that size shows for `picture` when drawn from nothing.
std::vector<std::uint32_t> DrawnFresh(const pc::Framebuffer& fb, const pc::Palette& palette, int w, int h) {
    WindowCanvas fresh(fb.Width(), fb.Height());
    fresh.Present(Picture{fb.Width(), fb.Height(), fb.Pixels().data(), &palette});
    MemoryOutput output(w, h);
    fresh.Draw(output, false);
    return output.Window();
}

// Frame after frame of lines that move a little, cleared between, with a
// palette change and refreshes that change nothing: what the window was
// sent always adds up to the whole picture drawn afresh.
TEST(WindowCanvasTest, WhatIsSentAlwaysAddsUpToTheWholePicture) {
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{1280, 960}, Size{1000, 500}, Size{333, 250}, Size{1600, 1200}, Size{641, 351},
                            Size{300, 225}, Size{200, 150}, Size{160, 120}}) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        pc::Framebuffer fb(640, 350);
        pc::Palette palette = pc::DefaultPalette();
        WindowCanvas picture(640, 350);
        MemoryOutput output(size.w, size.h);
        std::mt19937 random(static_cast<unsigned>(size.w));
        for (int frame = 0; frame < 40; ++frame) {
            fb.Fill(0);
            const int shift = frame * 3;
            for (int i = 0; i < 6; ++i) {
                fb.Line(100 + shift + i * 60, 20 + i * 30, 300 + shift - i * 20, 330 - i * 10,
                        static_cast<std::uint8_t>(frame % 5 == 0 ? 9 : 15), 0xFFFF);
            }
            if (frame % 7 == 3) fb.Line(random() % 640, random() % 350, random() % 640, random() % 350, 4, 0xF0F0);
            if (frame == 20) palette[15] = pc::Rgb{0x10, 0x80, 0xF0};
            picture.Present(Take(fb, palette));
            if (frame % 4 == 1) picture.Present(Take(fb, palette));  // the same picture again
            picture.Draw(output, false);
            ASSERT_EQ(output.Window(), DrawnFresh(fb, palette, size.w, size.h)) << "frame " << frame;
        }
    }
}

// The program's fast paths give what the one scaler gives, pixel for pixel,
// enlarged (by whole factors and not), reduced a little (two taps) and a
// lot (the scaler's own path), and with bars either way.
TEST(WindowCanvasTest, EveryPixelIsTheOneScalersAtEverySize) {
    pc::Framebuffer fb(640, 350);
    std::mt19937 random(5);
    for (int i = 0; i < 40; ++i) {
        fb.Line(random() % 640, random() % 350, random() % 640, random() % 350, static_cast<std::uint8_t>(1 + random() % 15),
                0xFFFF);
    }
    const pc::Palette& palette = pc::DefaultPalette();
    const Picture picture{640, 350, fb.Pixels().data(), &palette};
    for (const auto& [w, h] : {std::pair{1280, 960}, {1000, 750}, {1920, 1080}, {641, 481}, {640, 480}, {600, 450},
                               {500, 375}, {333, 250}, {160, 120}, {2000, 300}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        auto want = pc::ScaleFourThree(picture, w, h);
        for (auto& pixel : want) pixel |= 0xFF000000u;
        EXPECT_EQ(DrawnFresh(fb, palette, w, h), want);
    }
}

TEST(WindowCanvasTest, NothingIsSentWhenNothingChanged) {
    pc::Framebuffer fb(640, 350);
    const pc::Palette& palette = pc::DefaultPalette();
    WindowCanvas picture(640, 350);
    MemoryOutput output(1280, 960);
    fb.Line(10, 10, 200, 100, 15, 0xFFFF);
    picture.Present(Take(fb, palette));
    EXPECT_TRUE(picture.Draw(output, false));
    fb.Fill(0);
    fb.Line(10, 10, 200, 100, 15, 0xFFFF);  // redrawn, but the same
    picture.Present(Take(fb, palette));
    EXPECT_FALSE(picture.Draw(output, false));
    EXPECT_EQ(output.Sends(), 1);
}

TEST(WindowCanvasTest, BarsAreBlackAndThePictureFillsTheLargestFourThreeArea) {
    pc::Framebuffer fb(640, 350);
    fb.Fill(15);
    const pc::Palette& palette = pc::DefaultPalette();
    const auto window = DrawnFresh(fb, palette, 1000, 500);  // 4:3 inside is 666x500 at x = 167
    auto at = [&](int x, int y) { return window[static_cast<std::size_t>(y) * 1000 + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(166, 250), 0u);
    EXPECT_EQ(at(167, 0), 0xFFFFFFu);
    EXPECT_EQ(at(832, 499), 0xFFFFFFu);
    EXPECT_EQ(at(833, 250), 0u);
    EXPECT_EQ(pc::FourThreeInside(1000, 500), (pc::Rect{167, 0, 666, 500}));
    EXPECT_EQ(pc::FourThreeInside(800, 900), (pc::Rect{0, 150, 800, 600}));
}

}  // namespace
