// The window screen in a real X server (Xvfb, no GPU), driven as a user
// would: look at it, resize it, type at it, close it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/child.h"
#include "tests/support/png_read.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

using testing_support::Child;
using testing_support::RgbImage;
using testing_support::VirtualDisplay;

const char kNotInitialised[] = "\r\nBGI Error: Graphics not initialized (use 'initgraph')\r\n\r\n";

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};

bool Bright(const RgbImage& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
    return image.rgb[i] > 128 && image.rgb[i + 1] > 128 && image.rgb[i + 2] > 128;
}

bool Dark(const RgbImage& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
    return image.rgb[i] < 8 && image.rgb[i + 1] < 8 && image.rgb[i + 2] < 8;
}

Box BrightBox(const RgbImage& image) {
    Box box;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!Bright(image, x, y)) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

// Every picture of the cube lies within 87 pixels of the centre (319, 174)
// of the 640x350 mode, which fills the 4:3 area `w` x `h` at (ox, oy).
void ExpectCubeInProportion(const RgbImage& image, int ox, int oy, int w, int h) {
    const double sx = w / 640.0, sy = h / 350.0;
    const Box box = BrightBox(image);
    ASSERT_FALSE(box.Empty()) << "nothing drawn";
    const double cx = ox + 319.5 * sx, cy = oy + 174.5 * sy;
    EXPECT_GE(box.left, cx - 88 * sx - 2);
    EXPECT_LE(box.right, cx + 88 * sx + 2);
    EXPECT_GE(box.top, cy - 88 * sy - 2);
    EXPECT_LE(box.bottom, cy + 88 * sy + 2);
    // The far side alone spans 90 pixels; the picture is never smaller.
    EXPECT_GE(box.right - box.left, 85 * sx);
    EXPECT_GE(box.bottom - box.top, 85 * sy);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{image.width - 1, 0}, std::pair{0, image.height - 1},
                        std::pair{image.width - 1, image.height - 1}}) {
        EXPECT_TRUE(Dark(image, x, y)) << x << "," << y;
    }
}

// The window's picture once the cube is on it (a slow machine, or a
// sanitized build, takes a while to start).
RgbImage CaptureWhenDrawn(VirtualDisplay& display, Window window) {
    RgbImage shot;
    for (int i = 0; i < 100; ++i) {
        shot = display.Capture(window);
        if (!BrightBox(shot).Empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return shot;
}

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new VirtualDisplay(1600, 1200); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override {
        if (!display_->Ok()) GTEST_FAIL() << "Xvfb did not start";
    }

    std::unique_ptr<Child> StartCube(std::map<std::string, std::string> env = {}) {
        env["DISPLAY"] = display_->Name();
        env.emplace("CUBE_DISPLAY", "window");
        return std::make_unique<Child>(std::vector<std::string>{CUBE_BINARY}, env,
                                       std::vector<std::string>{"CUBE_KEY_AT", "CUBE_RECORD", "CUBE_CLOCK", "WAYLAND_DISPLAY"});
    }

    static VirtualDisplay* display_;
};

VirtualDisplay* WindowTest::display_ = nullptr;

TEST_F(WindowTest, OpensAtFourThreeWithTheCubeCentredInProportion) {
    auto cube = StartCube({{"CUBE_DISPLAY", "auto"}});
    const auto window = display_->FindWindow("cube", 5000);
    ASSERT_TRUE(window.has_value());
    int w = 0, h = 0;
    ASSERT_TRUE(display_->Size(*window, &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    const RgbImage shot = CaptureWhenDrawn(*display_, *window);
    testing_support::WritePng(CUBE_BUILD_DIR "/window-shot.png", shot);  // to look at
    ExpectCubeInProportion(shot, 0, 0, 1280, 960);
    EXPECT_TRUE(cube->Running());
}

TEST_F(WindowTest, ResizedWindowKeepsFourThreeBehindBlackBars) {
    auto cube = StartCube();
    const auto window = display_->FindWindow("cube", 5000);
    ASSERT_TRUE(window.has_value());
    CaptureWhenDrawn(*display_, *window);
    display_->Resize(*window, 1000, 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const RgbImage shot = CaptureWhenDrawn(*display_, *window);
    ASSERT_EQ(shot.width, 1000);
    ASSERT_EQ(shot.height, 500);
    testing_support::WritePng(CUBE_BUILD_DIR "/window-resized.png", shot);
    // 500 tall at 4:3 is 666 wide, centred: bars of 167 on either side.
    for (int y = 0; y < 500; y += 7) {
        for (int x = 0; x < 160; x += 3) {
            ASSERT_TRUE(Dark(shot, x, y)) << x << "," << y;
            ASSERT_TRUE(Dark(shot, 999 - x, y)) << 999 - x << "," << y;
        }
    }
    ExpectCubeInProportion(shot, 167, 0, 666, 500);
}

TEST_F(WindowTest, ModifierAloneDoesNotEndTheRunButALetterDoes) {
    auto cube = StartCube();
    const auto window = display_->FindWindow("cube", 5000);
    ASSERT_TRUE(window.has_value());
    for (const char* key : {"shift", "ctrl", "alt", "F11", "F11", "alt+Return", "alt+Return"}) {
        ASSERT_TRUE(display_->TypeKey(*window, key));
        EXPECT_FALSE(cube->Wait(300).has_value()) << key << " ended the run";
    }
    ASSERT_TRUE(display_->TypeKey(*window, "a"));
    EXPECT_EQ(cube->Wait(3000), 0);
    EXPECT_EQ(cube->Out(), "");
}

TEST_F(WindowTest, ClosingTheWindowEndsTheRunWithStatusZero) {
    const std::string dir = testing_support::MakeTempDir();
    auto cube = StartCube({{"CUBE_RECORD", dir + "/last.png"}});
    const auto window = display_->FindWindow("cube", 5000);
    ASSERT_TRUE(window.has_value());
    CaptureWhenDrawn(*display_, *window);
    display_->RequestClose(*window);
    EXPECT_EQ(cube->Wait(3000), 0);
    EXPECT_EQ(cube->Err(), "");
    // The recorder works beside the window.
    EXPECT_EQ(testing_support::ReadPng(dir + "/last.png").width, 640);
}

TEST_F(WindowTest, SmallDesktopGetsTheLargestFourThreeThatFits) {
    VirtualDisplay small(1024, 700);
    ASSERT_TRUE(small.Ok());
    Child cube({CUBE_BINARY}, {{"DISPLAY", small.Name()}, {"CUBE_DISPLAY", "window"}});
    const auto window = small.FindWindow("cube", 5000);
    ASSERT_TRUE(window.has_value());
    int w = 0, h = 0;
    ASSERT_TRUE(small.Size(*window, &w, &h));
    EXPECT_EQ(h, 700);
    EXPECT_EQ(w, 933);
}

// A server that cannot scale: the program scales the picture itself.
TEST_F(WindowTest, WithoutTheRenderExtensionTheProgramScalesThePicture) {
    VirtualDisplay plain(1600, 1200, {"-extension", "RENDER"});
    ASSERT_TRUE(plain.Ok());
    Child cube({CUBE_BINARY}, {{"DISPLAY", plain.Name()}, {"CUBE_DISPLAY", "window"}});
    const auto window = plain.FindWindow("cube", 5000);
    ASSERT_TRUE(window.has_value());
    ExpectCubeInProportion(CaptureWhenDrawn(plain, *window), 0, 0, 1280, 960);
    EXPECT_TRUE(cube.Running());
}

TEST(WindowFailureTest, NoGraphicalSessionMeansNoGraphicsMode) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string reason;
    };
    for (const Case& c : {Case{{{"CUBE_DISPLAY", "window"}},
                               "cube: CUBE_DISPLAY=window: no graphical session (DISPLAY and WAYLAND_DISPLAY are not set)\n"},
                          Case{{{"CUBE_DISPLAY", "window"}, {"DISPLAY", ":9999"}},
                               "cube: CUBE_DISPLAY=window: cannot open a window: cannot connect to the graphical session (DISPLAY=:9999)\n"}}) {
        testing_support::RunOptions options;
        options.env = c.env;
        if (!c.env.count("DISPLAY")) options.unset = {"DISPLAY"};
        options.unset.push_back("WAYLAND_DISPLAY");
        const auto r = testing_support::RunProgram(CUBE_BINARY, options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, kNotInitialised);
        EXPECT_EQ(r.err, c.reason);
    }
}

}  // namespace
