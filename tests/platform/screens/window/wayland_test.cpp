// The window screen on Wayland without X: weston nested in a virtual X
// server (its output is a window there, to look at and type into), and
// weston headless, which has no input seat.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/frames.h"
#include "tests/support/held_run.h"
#include "tests/support/library_message.h"
#include "tests/support/run_program.h"
#include "tests/support/wait.h"
#include "tests/support/weston.h"
#include "tests/support/xvfb.h"

namespace {

using testing_support::Box;
using testing_support::kLibraryOutput;
using testing_support::RgbImage;
using testing_support::VirtualDisplay;
using testing_support::Weston;

// The session is Wayland's alone, and nothing of the test's own settings leaks in.
const std::vector<std::string> kUnset{"DISPLAY", "CUBE_KEY_AT", "CUBE_RECORD", "CUBE_CLOCK", "SDL_VIDEODRIVER"};
constexpr int kPanel = 32;  // the height of weston's panel, in logical pixels

// SDL 2.26 loads OpenGL (Mesa) for every Wayland window and unloads it at
// the end; what Mesa keeps for the process is traced back to SDL, whose
// leaks tests/sanitizer.supp lets pass, only by a full unwinding.
std::map<std::string, std::string> With(std::map<std::string, std::string> env, const Weston& weston) {
    env.merge(weston.Env());
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":fast_unwind_on_malloc=0";
    return env;
}

// The window on weston's output: the rows and columns mostly black (the
// background and the panel have no black, the pointer only a little).
Box WindowIn(const RgbImage& output) {
    std::vector<int> rows(static_cast<std::size_t>(output.height)), columns(static_cast<std::size_t>(output.width));
    for (int y = 0; y < output.height; ++y) {
        for (int x = 0; x < output.width; ++x) {
            if (!output.Black(x, y)) continue;
            ++rows[static_cast<std::size_t>(y)];
            ++columns[static_cast<std::size_t>(x)];
        }
    }
    constexpr int kMostly = 64;
    Box box;
    for (int y = 0; y < output.height; ++y) {
        if (rows[static_cast<std::size_t>(y)] < kMostly) continue;
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    for (int x = 0; x < output.width; ++x) {
        if (columns[static_cast<std::size_t>(x)] < kMostly) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
    }
    return box;
}

// weston's output once the window on it is as wanted (it repaints in its
// own time).
template <typename Wanted>
RgbImage OutputOnce(VirtualDisplay& x, const Weston& weston, Wanted wanted) {
    RgbImage shot;
    testing_support::WaitUntil(10000, [&] {
        shot = x.Capture(*weston.OutputWindow());
        const Box box = WindowIn(shot);
        return !box.Empty() && wanted(box);
    });
    return shot;
}

// The pointer's arrow on the panel, away from its launcher (whose tooltip
// would come down over the window) and off the window.
constexpr int kPointerX = 512, kPointerY = 2;

// Whether weston repaints its output after now, with everything it was
// given before: the pointer, moved along the panel, is seen to move.
bool Repaints(VirtualDisplay& x, const Weston& weston, int scale) {
    const Window output = *weston.OutputWindow();
    const auto panel = [&] {
        const RgbImage shot = x.Capture(output);
        return shot.width > 0 ? testing_support::Crop(shot, 0, 0, shot.width, kPanel * scale).rgb : shot.rgb;
    };
    const std::vector<std::uint8_t> before = panel();
    x.PointAt(output, kPointerX + 8, kPointerY);
    return testing_support::WaitUntil(10000, [&] { return panel() != before; });
}

bool FourThree(const Box& box) { return box.Width() >= 100 && box.Width() == box.Height() * 4 / 3; }

// The share of a core, in percent, the run takes over about `seconds`.
double CpuShare(testing_support::Child& cube, int seconds) {
    const auto began = std::chrono::steady_clock::now();
    const long long before = cube.CpuNs();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));  // the span measured over, not a wait for anything
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
    return (cube.CpuNs() - before) * 100 / ns;
}

// The last picture of a run, pixel for pixel the one scaler's at the
// window's size, which is the device's: at an output scale of 2 a picture
// drawn at the logical size and doubled by the compositor would differ.
// The window lies inside the output's usable area, below the panel. With
// Xwayland beside (DISPLAY named too, as a Wayland desktop names it) the
// window is still a Wayland one: no X11 window opens.
struct Still {
    int scale;
    bool xwayland;
};

class WaylandStillTest : public ::testing::TestWithParam<Still> {};

TEST_P(WaylandStillTest, TheLastPictureIsTheScalersAtTheDevicesPixelsInsideTheUsableArea) {
    const Still still = GetParam();
    const int scale = still.scale;
    VirtualDisplay x(1600, 1200);
    Weston weston(x, Weston::Output{1024 / scale, 768 / scale, scale, still.xwayland});
    ASSERT_TRUE(weston.Ok()) << "weston did not start";
    x.PointAt(*weston.OutputWindow(), kPointerX, kPointerY);
    auto env = With({{"CUBE_DISPLAY", still.xwayland ? "auto" : "window"}, {"CUBE_KEY_AT", "128"}}, weston);
    std::vector<std::string> unset = kUnset;
    if (still.xwayland) {
        env["DISPLAY"] = weston.XwaylandDisplay();
        ASSERT_FALSE(env["DISPLAY"].empty()) << "weston started no Xwayland";
        unset.erase(std::find(unset.begin(), unset.end(), "DISPLAY"));
    }
    testing_support::HeldRun run(CUBE_BINARY, env, unset);
    ASSERT_TRUE(run.Held(30000));
    if (still.xwayland) {
        testing_support::Child search({"xdotool", "search", "--name", "^cube$"}, {{"DISPLAY", env["DISPLAY"]}});
        EXPECT_EQ(search.Wait(10000), 1) << "an X11 window on Xwayland";
    }
    // The compositor has the last picture; it shows it at its next repaint.
    ASSERT_TRUE(Repaints(x, weston, scale)) << "weston repaints once the pointer moves";
    const RgbImage output = OutputOnce(x, weston, FourThree);
    ASSERT_EQ(run.Release(10000), 0);
    EXPECT_EQ(run.Process().Err(), "");
    testing_support::WritePng(
        CUBE_BUILD_DIR "/wayland-still-" + std::to_string(scale) + (still.xwayland ? "-beside-xwayland" : "") + ".png",
        output);
    const Box box = WindowIn(output);
    ASSERT_FALSE(box.Empty());
    EXPECT_GE(box.top, kPanel * scale);
    EXPECT_LE(box.bottom, output.height - 1);
    // Frame 128, the still, unless a busy machine had time for fewer.
    ASSERT_GT(run.Frames(), 100);
    const RgbImage want = testing_support::ScaledFrame(CUBE_BINARY, run.Frames(), box.Width(), box.Height());
    const RgbImage shown = testing_support::Crop(output, box.left, box.top, box.Width(), box.Height());
    EXPECT_EQ(testing_support::Differing(shown, want), 0) << "of " << box.Width() * box.Height() << " pixels";
}

INSTANTIATE_TEST_SUITE_P(OutputScales, WaylandStillTest,
                         ::testing::Values(Still{1, false}, Still{2, false}, Still{2, true}), [](const auto& info) {
                             return "scale" + std::to_string(info.param.scale) +
                                    (info.param.xwayland ? "_beside_xwayland" : "");
                         });

// What the window costs in CPU, windowed at 1280x960 and fullscreen, is
// reported (bench/ keeps the figures); a key then ends the run.
TEST(WaylandWindowTest, RunsAtLowCostAndAKeyEndsItWithStatusZero) {
    VirtualDisplay x(1600, 1200);
    Weston weston(x, Weston::Output{1400, 1100, 1});
    ASSERT_TRUE(weston.Ok()) << "weston did not start";
    testing_support::Child cube({CUBE_BINARY}, With({{"CUBE_DISPLAY", "window"}}, weston), kUnset);
    ASSERT_EQ(WindowIn(OutputOnce(x, weston, FourThree)).Width(), 1280);
    // The program draws into memory of its own: no OpenGL (Mesa, LLVM) is loaded.
    const std::string maps = testing_support::ReadFile("/proc/" + std::to_string(cube.Pid()) + "/maps");
    for (const char* library : {"libGL.so", "libEGL", "libGLX", "libLLVM", "libgallium", "dri/"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
    }
    const std::string status = testing_support::ReadFile("/proc/" + std::to_string(cube.Pid()) + "/status");
    const auto rss = status.find("VmRSS:");
    const long resident_kb = rss == std::string::npos ? -1 : std::atol(status.c_str() + rss + 6);
    RecordProperty("resident_kb", std::to_string(resident_kb));
    const double windowed = CpuShare(cube, 3);
    ASSERT_TRUE(x.TypeKey(*weston.OutputWindow(), "F11"));
    const auto whole = [](const Box& box) { return box.Width() == 1400 && box.Height() == 1100; };
    ASSERT_TRUE(whole(WindowIn(OutputOnce(x, weston, whole)))) << "fullscreen";
    const double fullscreen = CpuShare(cube, 3);
    RecordProperty("cpu_percent_windowed", std::to_string(windowed));
    RecordProperty("cpu_percent_fullscreen", std::to_string(fullscreen));
    std::printf(
        "CPU of the window under weston: %.1f%% of a core at 1280x960, %.1f%% fullscreen at 1400x1100; "
        "%ld kB resident\n",
        windowed, fullscreen, resident_kb);
    EXPECT_TRUE(cube.Running());
    ASSERT_TRUE(x.TypeKey(*weston.OutputWindow(), "a"));
    EXPECT_EQ(cube.Wait(5000), 0);
    EXPECT_EQ(cube.Err(), "");
}

// weston draws no frames for its clients: the window has a title bar with
// a close button of its own (libdecor's plugin), and the button ends the
// run as closing the window does.
TEST(WaylandWindowTest, TheTitleBarsCloseButtonEndsTheRunWithStatusZero) {
    VirtualDisplay x(1600, 1200);
    // Room for the whole window below the panel, where weston puts it.
    Weston weston(x, Weston::Output{1400, 1100, 1});
    ASSERT_TRUE(weston.Ok()) << "weston did not start";
    testing_support::Child cube({CUBE_BINARY}, With({{"CUBE_DISPLAY", "window"}}, weston), kUnset);
    // The title bar: the band above the picture, across its width, has the
    // title's letters and the buttons, light on it; weston's background
    // there has none.
    constexpr int kTitleBar = 24;
    RgbImage output;
    const auto light_above = [&](const Box& box) {
        if (output.width == 0 || box.Empty()) return 0;
        int light = 0;
        for (int y = std::max(0, box.top - kTitleBar); y < box.top; ++y) {
            for (int col = box.left; col <= box.right; ++col) {
                const std::size_t i = (static_cast<std::size_t>(y) * output.width + col) * 3;
                light += output.rgb[i] > 150 && output.rgb[i + 1] > 150 && output.rgb[i + 2] > 150;
            }
        }
        return light;
    };
    testing_support::WaitUntil(10000, [&] {
        output = x.Capture(*weston.OutputWindow());
        const Box box = WindowIn(output);
        // weston zooms a window in as it maps it: its whole size, not a
        // frame of that, is where the buttons are.
        return !box.Empty() && box.Width() == 1280 && FourThree(box) && light_above(box) > 20;
    });
    const Box box = WindowIn(output);
    ASSERT_FALSE(box.Empty());
    testing_support::WritePng(CUBE_BUILD_DIR "/wayland-title-bar.png", output);
    ASSERT_GE(box.top, kTitleBar);
    EXPECT_GT(light_above(box), 20) << "no title or buttons above the window";
    // The close button is the last of the buttons, at the right end. A
    // click that a loaded machine's weston passes on before the pointer's
    // entry into the frame is lost, as a user's would be: clicked again.
    // weston's X11 output moves its pointer by the X pointer's moves since
    // it last came in, so it is taken out first: the click's then comes in
    // where it is.
    std::optional<int> status;
    for (int click = 0; click < 3 && !status; ++click) {
        x.PointAt(*weston.OutputWindow(), 1450, 1150);
        x.Click(*weston.OutputWindow(), box.right - 15, box.top - kTitleBar / 2);
        status = cube.Wait(5000);
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cube.Err(), "");
}

// SDL 2.26 crashes in its initialisation on a compositor without an input
// seat: no window, so `auto` goes on to the terminal.
TEST(WaylandWindowTest, ACompositorWithoutAnInputSeatMeansNoWindow) {
    Weston weston;
    ASSERT_TRUE(weston.Ok()) << "weston did not start";
    testing_support::RunOptions options;
    options.env = With({{"CUBE_DISPLAY", "window"}}, weston);
    options.unset = kUnset;
    const auto window = testing_support::RunProgram(CUBE_BINARY, options);
    EXPECT_EQ(window.status, 255);
    EXPECT_EQ(window.out, kLibraryOutput);
    EXPECT_EQ(window.err, "cube: CUBE_DISPLAY=window: cannot open a window: the Wayland compositor "
                          "(WAYLAND_DISPLAY=wayland-test) has no input seat\n");
    // In a terminal (script gives the program one): the picture in braille.
    options.env = With({{"CUBE_DISPLAY", "auto"}, {"CUBE_KEY_AT", "10"}, {"TERM", "xterm"}}, weston);
    options.argv = {"-qefc", CUBE_BINARY, "/dev/null"};
    const auto automatic = testing_support::RunProgram("script", options);
    EXPECT_EQ(automatic.status, 0) << automatic.err;
    EXPECT_NE(automatic.out.find("\xe2\xa0"), std::string::npos) << "no braille";
}

}  // namespace
