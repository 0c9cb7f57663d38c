// The window's drawing by the X server, in a virtual X server: what frame
// after frame of changes leaves in the window is what a fresh drawing of
// the last picture shows, and that is the program's own scaling within the
// rounding of the server's bilinear weights.
#include <gtest/gtest.h>
// After the test framework: the X headers define None and Bool.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "tests/support/memory_output.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

#include "platform/adapter/framebuffer.h"
#include "platform/screens/window/drawing.h"
#include "platform/screens/window/canvas.h"

namespace {

using testing_support::RgbImage;

struct SdlWindow {
    SDL_Window* window = nullptr;
    ~SdlWindow() {
        if (window != nullptr) SDL_DestroyWindow(window);
    }
    Window Id() const {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        return SDL_GetWindowWMInfo(window, &info) ? info.info.x11.window : 0;
    }
};

pc::Picture Take(pc::Framebuffer& fb, const pc::Palette& palette) {
    return pc::Picture{fb.Width(), fb.Height(), fb.Pixels().data(), &palette, fb.TakeWritten()};
}

// The largest difference in any channel of any pixel.
int Farthest(const RgbImage& a, const std::vector<std::uint32_t>& b) {
    int far = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            const int want = static_cast<int>((b[i] >> (16 - 8 * c)) & 0xFF);
            far = std::max(far, std::abs(a.rgb[i * 3 + static_cast<std::size_t>(c)] - want));
        }
    }
    return far;
}

class WindowX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = std::make_unique<testing_support::VirtualDisplay>(2600, 1000);
        ASSERT_TRUE(display_->Ok()) << "Xvfb did not start";
        setenv("DISPLAY", display_->Name().c_str(), 1);
        // As the window screen does: SDL here would start a session bus
        // that outlives the test.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }

    SdlWindow Open(int x, int y, int w, int h) {
        return SdlWindow{SDL_CreateWindow("test", x, y, w, h, 0)};
    }

    std::unique_ptr<testing_support::VirtualDisplay> display_;
};

TEST_F(WindowX11Test, ChangesAddUpToAFreshDrawingAndMatchTheProgramsScaling) {
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{1280, 960}, Size{1000, 500}, Size{333, 250}, Size{641, 351}, Size{200, 150}}) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        SdlWindow changed = Open(0, 0, size.w, size.h), fresh = Open(1300, 0, size.w, size.h);
        ASSERT_NE(changed.window, nullptr);
        ASSERT_NE(fresh.window, nullptr);
        auto by_changes = pc::OpenX11RenderDrawing(changed.window, 640, 350);
        auto afresh = pc::OpenX11RenderDrawing(fresh.window, 640, 350);
        ASSERT_NE(by_changes, nullptr);
        ASSERT_NE(afresh, nullptr);
        pc::Framebuffer fb(640, 350);
        pc::Palette palette = pc::DefaultPalette();
        std::mt19937 random(static_cast<unsigned>(size.w));
        for (int frame = 0; frame < 24; ++frame) {
            fb.Fill(0);
            for (int i = 0; i < 6; ++i) {
                fb.Line(100 + frame * 5 + i * 60, 20 + i * 30, 300 + frame * 5 - i * 20, 349 - i * 10,
                        static_cast<std::uint8_t>(frame % 5 == 0 ? 9 : 15), 0xFFFF);
            }
            fb.Line(random() % 640, random() % 350, random() % 640, random() % 350, 4, 0xF0F0);
            fb.Line(0, frame, 639, frame, 2, 0xFFFF);  // edge to edge, through the bilinear border
            if (frame == 12) palette[15] = pc::Rgb{0x10, 0x80, 0xF0};
            const pc::Picture picture = Take(fb, palette);
            by_changes->Present(picture);
            ASSERT_TRUE(by_changes->Draw(true));
            afresh->Present(pc::Picture{640, 350, fb.Pixels().data(), &palette});
            afresh->Invalidate();
            ASSERT_TRUE(afresh->Draw(true));
            const RgbImage shown = display_->Capture(changed.Id());
            ASSERT_EQ(shown.rgb, display_->Capture(fresh.Id()).rgb) << "frame " << frame;
            if (frame % 8 != 0) continue;
            pc::WindowCanvas own(640, 350);
            own.Present(pc::Picture{640, 350, fb.Pixels().data(), &palette});
            testing_support::MemoryOutput output(size.w, size.h);
            own.Draw(output, false);
            // The server weighs in 1/128, the program in 1/256, each rounding down, in two directions.
            EXPECT_LE(Farthest(shown, output.Window()), 6) << "frame " << frame;
        }
    }
}

TEST_F(WindowX11Test, NothingIsDrawnWhenNothingChanged) {
    SdlWindow window = Open(0, 0, 640, 480);
    auto drawing = pc::OpenX11RenderDrawing(window.window, 640, 350);
    ASSERT_NE(drawing, nullptr);
    pc::Framebuffer fb(640, 350);
    const pc::Palette palette = pc::DefaultPalette();
    fb.Line(10, 10, 600, 300, 15, 0xFFFF);
    drawing->Present(Take(fb, palette));
    EXPECT_TRUE(drawing->Draw(true));
    fb.Line(10, 10, 600, 300, 15, 0xFFFF);  // written again, the same
    drawing->Present(Take(fb, palette));
    EXPECT_FALSE(drawing->Draw(true));
}

// A drawing that does not wait for the server still reaches it at once,
// not whenever the connection's buffer happens to fill.
TEST_F(WindowX11Test, WhatIsDrawnWithoutWaitingIsSentAtOnce) {
    SdlWindow window = Open(0, 0, 640, 480), fresh = Open(1300, 0, 640, 480);
    auto drawing = pc::OpenX11RenderDrawing(window.window, 640, 350);
    auto reference = pc::OpenX11RenderDrawing(fresh.window, 640, 350);
    ASSERT_NE(drawing, nullptr);
    ASSERT_NE(reference, nullptr);
    pc::Framebuffer fb(640, 350);
    const pc::Palette palette = pc::DefaultPalette();
    drawing->Present(Take(fb, palette));
    ASSERT_TRUE(drawing->Draw(true));
    fb.Line(10, 10, 600, 300, 15, 0xFFFF);
    drawing->Present(Take(fb, palette));
    ASSERT_TRUE(drawing->Draw(false));
    reference->Present(pc::Picture{640, 350, fb.Pixels().data(), &palette});
    ASSERT_TRUE(reference->Draw(true));
    const RgbImage want = display_->Capture(fresh.Id());
    EXPECT_TRUE(testing_support::WaitUntil(2000, [&] { return display_->Capture(window.Id()).rgb == want.rgb; }));
}

}  // namespace
