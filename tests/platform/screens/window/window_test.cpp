// The window screen in a real X server (Xvfb, no GPU), driven as a user
// would: look at it, resize it, type at it, close it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "tests/support/child.h"
#include "tests/support/frames.h"
#include "tests/support/held_run.h"
#include "tests/support/library_message.h"
#include "tests/support/png_read.h"
#include "tests/support/run_program.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

#include <X11/XKBlib.h>  // after the tests' headers: its macros would rename theirs
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

using testing_support::Box;
using testing_support::Child;
using testing_support::kLibraryOutput;
using testing_support::RgbImage;
using testing_support::VirtualDisplay;

bool Dark(const RgbImage& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
    return image.rgb[i] < 8 && image.rgb[i + 1] < 8 && image.rgb[i + 2] < 8;
}

Box BrightBox(const RgbImage& image) {
    return testing_support::BoxOf(image, [](int r, int g, int b) { return r > 128 && g > 128 && b > 128; });
}

// Where the cube may lie when the 640x350 mode fills the 4:3 area `w` x `h`
// at (ox, oy): every picture of it lies within 87 pixels of the centre
// (319, 174), and the far side alone spans 90 pixels, so none is smaller.
struct CubeBounds {
    double left, right, top, bottom;
    double least_width, least_height;
};

CubeBounds CubeBoundsIn(int ox, int oy, int w, int h) {
    const double sx = w / 640.0, sy = h / 350.0;
    const double cx = ox + 319.5 * sx, cy = oy + 174.5 * sy;
    return {cx - 88 * sx - 2, cx + 88 * sx + 2, cy - 88 * sy - 2, cy + 88 * sy + 2, 85 * sx, 85 * sy};
}

void ExpectCubeInProportion(const RgbImage& image, int ox, int oy, int w, int h) {
    const CubeBounds bounds = CubeBoundsIn(ox, oy, w, h);
    const Box box = BrightBox(image);
    ASSERT_FALSE(box.Empty()) << "nothing drawn";
    EXPECT_GE(box.left, bounds.left);
    EXPECT_LE(box.right, bounds.right);
    EXPECT_GE(box.top, bounds.top);
    EXPECT_LE(box.bottom, bounds.bottom);
    EXPECT_GE(box.right - box.left, bounds.least_width);
    EXPECT_GE(box.bottom - box.top, bounds.least_height);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{image.width - 1, 0}, std::pair{0, image.height - 1},
                        std::pair{image.width - 1, image.height - 1}}) {
        EXPECT_TRUE(Dark(image, x, y)) << x << "," << y;
    }
}

// Whether the picture is laid out for that area: the cube within its bounds there.
bool ShowsCubeInProportion(const RgbImage& image, int ox, int oy, int w, int h) {
    const CubeBounds bounds = CubeBoundsIn(ox, oy, w, h);
    const Box box = BrightBox(image);
    return !box.Empty() && box.left >= bounds.left && box.right <= bounds.right && box.top >= bounds.top &&
           box.bottom <= bounds.bottom && box.right - box.left >= bounds.least_width &&
           box.bottom - box.top >= bounds.least_height;
}

// The window's picture once shown(it) holds (a slow machine, or a sanitized
// build, takes a while to start, and the program redraws in its own time),
// or the last look at it.
template <typename Shown>
RgbImage CaptureWhen(VirtualDisplay& display, Window window, const Shown& shown) {
    RgbImage shot;
    testing_support::WaitUntil(10000, [&] { return shown(shot = display.Capture(window)); });
    return shot;
}

// The window's picture once the cube is on it.
RgbImage CaptureWhenDrawn(VirtualDisplay& display, Window window) {
    return CaptureWhen(display, window, [](const RgbImage& shot) { return !BrightBox(shot).Empty(); });
}

// Whether the run goes on: its window shows `pictures` new pictures, one
// after the other, each within a few seconds.
bool DrawsOn(VirtualDisplay& display, Window window, int pictures) {
    RgbImage last = display.Capture(window);
    const auto another = [&] {
        RgbImage now = display.Capture(window);
        if (now.width == 0 || now.rgb == last.rgb) return false;  // gone, or the same
        last = std::move(now);
        return true;
    };
    for (int i = 0; i < pictures; ++i) {
        if (!testing_support::WaitUntil(5000, another)) return false;
    }
    return true;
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
    // 500 tall at 4:3 is 666 wide, centred: bars of 167 on either side.
    const RgbImage shot = CaptureWhen(*display_, *window, [](const RgbImage& shot) {
        return shot.width == 1000 && shot.height == 500 && ShowsCubeInProportion(shot, 167, 0, 666, 500);
    });
    ASSERT_EQ(shot.width, 1000);
    ASSERT_EQ(shot.height, 500);
    testing_support::WritePng(CUBE_BUILD_DIR "/window-resized.png", shot);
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
        // The run looks for a key before every frame: pictures drawn after
        // the key show that it has read the key and gone on.
        EXPECT_TRUE(DrawsOn(*display_, *window, 5)) << key << " ended the run";
        EXPECT_TRUE(cube->Running()) << key << " ended the run";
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

// Destroyed without asking the window manager, and with SDL's connection
// killed: the run ends as on a close, in silence, with the last picture
// recorded; on a server that scales and on one that cannot.
TEST_F(WindowTest, AWindowDestroyedFromOutsideEndsTheRunAsAClose) {
    VirtualDisplay plain(1600, 1200, {"-extension", "RENDER"});
    ASSERT_TRUE(plain.Ok());
    for (VirtualDisplay* display : {display_, &plain}) {
        for (const std::string how : {"windowkill", "windowclose"}) {
            SCOPED_TRACE(how + (display == &plain ? " without the render extension" : ""));
            const std::string dir = testing_support::MakeTempDir();
            Child cube({CUBE_BINARY}, {{"DISPLAY", display->Name()}, {"CUBE_DISPLAY", "window"}, {"CUBE_RECORD", dir + "/last.png"}},
                       {"CUBE_KEY_AT", "CUBE_CLOCK", "WAYLAND_DISPLAY"});
            const auto window = display->FindWindow("cube", 5000);
            ASSERT_TRUE(window.has_value());
            CaptureWhenDrawn(*display, *window);
            Child xdotool({"xdotool", how, std::to_string(*window)}, {{"DISPLAY", display->Name()}});
            EXPECT_EQ(xdotool.Wait(5000), 0);
            EXPECT_EQ(cube.Wait(5000), 0);
            EXPECT_EQ(cube.Err(), "");
            EXPECT_EQ(testing_support::ReadPng(dir + "/last.png").width, 640);
        }
    }
}

// What panels and task switchers read of a window: its class, as the
// desktop entry's StartupWMClass names it; its icon; and no window it is
// transient for (a panel takes such a window for a dialog).
TEST_F(WindowTest, ItsClassAndIconAreTheDesktopEntrysAndItIsNoDialog) {
    auto cube = StartCube({{"CUBE_DISPLAY", "window"}});
    const auto window = display_->FindWindow("cube", 5000);
    ASSERT_TRUE(window.has_value());
    Display* x = display_->X();
    XClassHint names{};
    ASSERT_NE(XGetClassHint(x, *window, &names), 0);
    EXPECT_STREQ(names.res_name, "cube");
    EXPECT_STREQ(names.res_class, "cube");
    XFree(names.res_name);
    XFree(names.res_class);
    const std::string entry = testing_support::ReadFile(CUBE_SOURCE_DIR "/dist/cube.desktop");
    EXPECT_NE(entry.find("\nStartupWMClass=cube\n"), std::string::npos);
    Window transient_for = 0;
    EXPECT_EQ(XGetTransientForHint(x, *window, &transient_for), 0) << "transient for " << transient_for;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(x, *window, XInternAtom(x, "_NET_WM_ICON", False), 0, 1 << 16, False, XA_CARDINAL,
                                 &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr) << "no icon";
    const long* icon = reinterpret_cast<const long*>(data);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(icon[0], 48);
    EXPECT_EQ(icon[1], 48);
    // The installed 48-pixel icon, pixel for pixel (ARGB, premultiplied by nothing).
    const RgbImage installed = testing_support::ReadPng(CUBE_SOURCE_DIR "/dist/icons/cube-48.png");
    ASSERT_EQ(installed.width, 48);
    ASSERT_EQ(count, 2u + 48 * 48);
    int differing = 0;
    for (int i = 0; i < 48 * 48; ++i) {
        const unsigned long argb = static_cast<unsigned long>(icon[2 + i]);
        const unsigned long alpha = argb >> 24;
        if (alpha != 255) continue;  // the rounded corners: the RGB file has no alpha to compare
        const auto* rgb = &installed.rgb[static_cast<std::size_t>(i) * 3];
        differing += ((argb >> 16) & 255) != rgb[0] || ((argb >> 8) & 255) != rgb[1] || (argb & 255) != rgb[2];
    }
    XFree(data);
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(cube->Running());
}

// Processes that carry `mark` in their environment: what the run started
// inherits it (dbus-launch and the bus it starts, say).
std::vector<std::string> ProcessesMarked(const std::string& mark) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string environ = testing_support::ReadFile(entry.path() / "environ");
        if (environ.find(mark + '\0') != std::string::npos) {
            found.push_back(pid + " " + testing_support::ReadFile(entry.path() / "comm"));
        }
    }
    return found;
}

TEST_F(WindowTest, NoProcessIsLeftBehindOnADisplayWithoutASessionBus) {
    // Without dbus-launch nothing could be started, and this would prove nothing.
    ASSERT_EQ(access("/usr/bin/dbus-launch", X_OK), 0) << "dbus-x11 is not installed";
    const std::string mark = "CUBE_TEST_RUN=" + std::to_string(getpid()) + "-" + display_->Name();
    Child cube({CUBE_BINARY},
               {{"DISPLAY", display_->Name()}, {"CUBE_DISPLAY", "window"}, {"CUBE_KEY_AT", "30"},
                {"CUBE_TEST_RUN", mark.substr(mark.find('=') + 1)}},
               {"DBUS_SESSION_BUS_ADDRESS", "CUBE_RECORD", "CUBE_CLOCK", "WAYLAND_DISPLAY"});
    EXPECT_EQ(cube.Wait(10000), 0);
    // Looked for at once: what the run started is there from its fork on,
    // and what that forks in turn is there before its parent can end, so a
    // process left behind shows now.
    EXPECT_EQ(ProcessesMarked(mark), std::vector<std::string>{});
}

// A small window, after frames of motion at its size, shows the last frame
// exactly as the one scaler reduces it: every edge there, nothing stale.
struct SmallWindow {
    int width, height, frames;
    bool render;  // the server can scale (the program still reduces)
};

void PrintTo(const SmallWindow& c, std::ostream* out) {
    *out << c.width << "x" << c.height << ", " << c.frames << " frames" << (c.render ? "" : ", no render extension");
}

class SmallWindowTest : public ::testing::TestWithParam<SmallWindow> {};

TEST_P(SmallWindowTest, ShowsEveryEdgeAndNothingStale) {
    const SmallWindow c = GetParam();
    VirtualDisplay display(1600, 1200, c.render ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "RENDER"});
    ASSERT_TRUE(display.Ok());
    testing_support::HeldRun run(CUBE_BINARY,
                                 {{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}, {"CUBE_KEY_AT", std::to_string(c.frames)}},
                                 {"CUBE_RECORD", "CUBE_CLOCK", "WAYLAND_DISPLAY"});
    const auto window = display.FindWindow("cube", 10000);
    ASSERT_TRUE(window.has_value());
    display.Resize(*window, c.width, c.height);
    ASSERT_TRUE(run.Held(30000));
    const RgbImage shot = display.Capture(*window);
    ASSERT_EQ(run.Release(10000), 0);
    ASSERT_GT(run.Frames(), c.frames / 2);  // most of them drawn at the small size
    const RgbImage want = testing_support::ScaledFrame(CUBE_BINARY, run.Frames(), c.width, c.height);
    ASSERT_FALSE(BrightBox(want).Empty());
    testing_support::WritePng(CUBE_BUILD_DIR "/window-small-" + std::to_string(c.width) + ".png", shot);
    EXPECT_EQ(testing_support::Differing(shot, want), 0) << "of " << c.width * c.height << " pixels";
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallWindowTest,
                         ::testing::Values(SmallWindow{300, 225, 150, true}, SmallWindow{300, 225, 175, true},
                                           SmallWindow{200, 150, 160, true}, SmallWindow{160, 120, 170, true},
                                           SmallWindow{300, 225, 155, false}, SmallWindow{160, 120, 165, false}),
                         [](const auto& info) {
                             const SmallWindow& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) + "_frame" +
                                    std::to_string(c.frames) + (c.render ? "" : "_without_render");
                         });

// The window on X servers of every depth: its last picture, frame 128, is
// the one scaler's at the window's size, as the depth can hold it: each
// channel cut to its bits (the X server's render extension stores 8-bit
// channels so, and the program does the same), within the server's
// bilinear rounding where it scales the picture (6 levels, plus one step of
// the depth's channels), exactly where the program scales it; at 8 bits,
// through a colour map of the 16 colours and 52 greys, within 2 levels.
struct Depth {
    int depth;
    std::vector<std::string> options;  // Xvfb's
    int tolerance;                     // levels, in any channel of any pixel
    const char* name;
};

void PrintTo(const Depth& d, std::ostream* out) { *out << d.name; }

class DepthTest : public ::testing::TestWithParam<Depth> {};

// The bits of each channel of the window's visual (8 through a colour map).
std::array<int, 3> ChannelBits(Display* display, Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) ||
        (a.visual->c_class != TrueColor && a.visual->c_class != DirectColor)) {
        return {8, 8, 8};
    }
    return {__builtin_popcountl(a.visual->red_mask), __builtin_popcountl(a.visual->green_mask),
            __builtin_popcountl(a.visual->blue_mask)};
}

// `want` as a visual with channels of `bits` would hold it, read back as Capture does.
RgbImage AsHeld(const RgbImage& want, const std::array<int, 3>& channel_bits) {
    RgbImage held = want;
    for (std::size_t i = 0; i < held.rgb.size(); ++i) {
        const int bits = channel_bits[i % 3];
        if (bits >= 8) continue;
        const unsigned top = held.rgb[i] >> (8 - bits);
        unsigned wide = 0;
        for (int filled = 0; filled < 8; filled += bits) wide = (wide << bits) | top;
        held.rgb[i] = static_cast<std::uint8_t>(wide >> (((8 + bits - 1) / bits) * bits - 8));
    }
    return held;
}

// The largest difference of any channel of any pixel, and where it is.
int Farthest(const RgbImage& a, const RgbImage& b, std::string* where) {
    if (a.rgb.size() != b.rgb.size()) return 256;
    int far = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const int d = std::abs(a.rgb[i] - b.rgb[i]);
        if (d <= far) continue;
        far = d;
        const std::size_t p = i / 3, c = i - i % 3;
        *where = "at " + std::to_string(p % static_cast<std::size_t>(a.width)) + "," +
                 std::to_string(p / static_cast<std::size_t>(a.width)) + ": " + std::to_string(a.rgb[c]) + " " +
                 std::to_string(a.rgb[c + 1]) + " " + std::to_string(a.rgb[c + 2]) + " where " +
                 std::to_string(b.rgb[c]) + " " + std::to_string(b.rgb[c + 1]) + " " + std::to_string(b.rgb[c + 2]);
    }
    return far;
}

TEST_P(DepthTest, TheWindowShowsTheRecordingAsTheDepthHoldsIt) {
    const Depth& d = GetParam();
    VirtualDisplay display(1600, 1200, d.options, d.depth);
    ASSERT_TRUE(display.Ok());
    testing_support::HeldRun run(CUBE_BINARY,
                                 {{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}, {"CUBE_KEY_AT", "128"}},
                                 {"CUBE_RECORD", "CUBE_CLOCK", "WAYLAND_DISPLAY"});
    const auto window = display.FindWindow("cube", 10000);
    ASSERT_TRUE(window.has_value()) << run.Process().Err();
    ASSERT_TRUE(run.Held(30000));
    const RgbImage shot = display.Capture(*window);
    const std::array<int, 3> bits = ChannelBits(display.X(), *window);
    ASSERT_EQ(run.Release(10000), 0);
    EXPECT_EQ(run.Process().Err(), "");
    ASSERT_GT(run.Frames(), 100);
    const RgbImage want =
        AsHeld(testing_support::ScaledFrame(CUBE_BINARY, run.Frames(), shot.width, shot.height), bits);
    ASSERT_FALSE(BrightBox(want).Empty());
    testing_support::WritePng(CUBE_BUILD_DIR "/window-depth-" + std::string(d.name) + ".png", shot);
    std::string where;
    const int far = Farthest(shot, want, &where);
    RecordProperty("farthest", far);
    EXPECT_LE(far, d.tolerance) << shot.width << "x" << shot.height << ", " << where;
}

INSTANTIATE_TEST_SUITE_P(XServers, DepthTest,
                         ::testing::Values(Depth{8, {}, 2, "8"}, Depth{15, {}, 6 + 8, "15"}, Depth{16, {}, 6 + 8, "16"},
                                           Depth{16, {"-extension", "MIT-SHM"}, 6 + 8, "16_without_shared_memory"},
                                           Depth{24, {}, 6, "24"},
                                           Depth{24, {"-extension", "RENDER"}, 0, "24_without_render"},
                                           Depth{16, {"-extension", "RENDER"}, 0, "16_without_render"},
                                           Depth{24,
                                                 {"-extension", "RENDER", "-extension", "MIT-SHM"},
                                                 0,
                                                 "24_without_render_or_shared_memory"},
                                           Depth{30, {}, 6, "30"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With a window manager and a panel that takes the top of the screen: the
// first window, frame and all, inside the usable area, as the window
// manager says it (its frame extents) and as it covers the screen (its
// frame window with its border), under each window manager tried.
class WindowManagerFitTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WindowManagerFitTest, TheFirstWindowFitsTheUsableAreaWithItsFrame) {
    for (const auto& [w, h] : {std::pair{1366, 768}, {1024, 768}, {1280, 800}, {1600, 900}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        VirtualDisplay display(w, h);
        ASSERT_TRUE(display.Ok());
        const auto manager = display.StartWindowManager(GetParam());
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(display.AddTopPanel(30));
        Child cube({CUBE_BINARY}, {{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}}, {"CUBE_KEY_AT", "CUBE_RECORD", "WAYLAND_DISPLAY"});
        const auto window = display.FindWindow("cube", 10000);
        ASSERT_TRUE(window.has_value());
        const auto area = display.WorkArea();
        ASSERT_TRUE(area.has_value());
        // Fitted once framed, where the window manager tells the frame only then.
        std::optional<testing_support::Area> outer, covers;
        testing_support::WaitUntil(5000, [&] {
            outer = display.WithFrame(*window);
            covers = display.Outermost(*window);
            return outer && covers && outer->Inside(*area) && covers->Inside(*area);
        });
        ASSERT_TRUE(outer && covers);
        EXPECT_TRUE(outer->Inside(*area)) << outer->x << "," << outer->y << " " << outer->width << "x" << outer->height;
        EXPECT_TRUE(covers->Inside(*area))
            << covers->x << "," << covers->y << " " << covers->width << "x" << covers->height;
        int cw = 0, ch = 0;
        ASSERT_TRUE(display.Size(*window, &cw, &ch));
        EXPECT_EQ(cw, ch * 4 / 3);
        EXPECT_GE(outer->height, area->height - 1) << "the largest that fits";
        EXPECT_TRUE(cube.Running());
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowManagerFitTest,
                         ::testing::Values(std::vector<std::string>{"openbox"}, std::vector<std::string>{"fluxbox"},
                                           std::vector<std::string>{"xfwm4", "--compositor=off"}),
                         [](const auto& info) { return info.param[0]; });

// A viewable top-level window titled "cube" other than `other`.
std::optional<Window> AnotherCube(VirtualDisplay& display, Window other) {
    std::optional<Window> found;
    testing_support::WaitUntil(5000, [&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display.X(), DefaultRootWindow(display.X()), &root, &parent, &children, &count) == 0) return false;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (children[i] != other && XFetchName(display.X(), children[i], &name) && name == std::string("cube") &&
                XGetWindowAttributes(display.X(), children[i], &attributes) && attributes.map_state == IsViewable) {
                found = children[i];
            }
            if (name != nullptr) XFree(name);
        }
        if (children != nullptr) XFree(children);
        return found.has_value();
    });
    return found;
}

// Without a window manager the keyboard's focus goes back to the window
// under the pointer once the window that had it is gone, so that a second
// window left open still ends on a key.
TEST(WindowFocusTest, WithoutAWindowManagerAKeyReachesTheWindowLeftWhenAnotherCloses) {
    VirtualDisplay display(1600, 1200);
    ASSERT_TRUE(display.Ok());
    const std::vector<std::string> unset = {"CUBE_KEY_AT", "CUBE_RECORD", "CUBE_CLOCK", "WAYLAND_DISPLAY"};
    Child left({CUBE_BINARY}, {{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}}, unset);
    const auto left_window = display.FindWindow("cube", 5000);
    ASSERT_TRUE(left_window.has_value());
    CaptureWhenDrawn(display, *left_window);
    Child closed({CUBE_BINARY}, {{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}}, unset);
    const auto closed_window = AnotherCube(display, *left_window);
    ASSERT_TRUE(closed_window.has_value());
    CaptureWhenDrawn(display, *closed_window);
    display.RequestClose(*closed_window);
    ASSERT_EQ(closed.Wait(5000), 0);
    ASSERT_TRUE(display.TypeKey(*left_window, "a"));
    EXPECT_EQ(left.Wait(5000), 0) << "the key reached no window";
}

// Without a window manager, F11 and Alt+Enter have the window take the
// whole screen itself, and give it back.
TEST_F(WindowTest, WithoutAWindowManagerTheFullscreenKeysTakeTheScreen) {
    auto cube = StartCube();
    const auto window = display_->FindWindow("cube", 5000);
    ASSERT_TRUE(window.has_value());
    CaptureWhenDrawn(*display_, *window);
    for (const char* key : {"F11", "alt+Return"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(display_->TypeKey(*window, key));
        int w = 0, h = 0;
        EXPECT_TRUE(
            testing_support::WaitUntil(5000, [&] { return display_->Size(*window, &w, &h) && w == 1600 && h == 1200; }))
            << w << "x" << h;
        const auto covers = display_->Outermost(*window);
        ASSERT_TRUE(covers.has_value());
        EXPECT_EQ(covers->x, 0);
        EXPECT_EQ(covers->y, 0);
        const RgbImage full = CaptureWhen(
            *display_, *window, [](const RgbImage& shot) { return ShowsCubeInProportion(shot, 0, 0, 1600, 1200); });
        testing_support::WritePng(CUBE_BUILD_DIR "/window-fullscreen-without-manager.png", full);
        ExpectCubeInProportion(full, 0, 0, 1600, 1200);
        ASSERT_TRUE(display_->TypeKey(*window, key));
        EXPECT_TRUE(
            testing_support::WaitUntil(5000, [&] { return display_->Size(*window, &w, &h) && w == 1280 && h == 960; }))
            << w << "x" << h;
    }
    EXPECT_TRUE(cube->Running());
}

TEST(WindowManagerTest, F11GoesFullscreenAndBack) {
    VirtualDisplay display(1366, 768);
    ASSERT_TRUE(display.Ok());
    const auto manager = display.StartWindowManager();
    ASSERT_NE(manager, nullptr);
    Child cube({CUBE_BINARY}, {{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}}, {"CUBE_KEY_AT", "CUBE_RECORD", "WAYLAND_DISPLAY"});
    const auto window = display.FindWindow("cube", 10000);
    ASSERT_TRUE(window.has_value());
    CaptureWhenDrawn(display, *window);
    // The first size once settled: a window manager slow to tell the frame
    // (a loaded machine) has it fitted after it is shown.
    const auto area = display.WorkArea();
    ASSERT_TRUE(area.has_value());
    testing_support::WaitUntil(5000, [&] {
        const auto outer = display.WithFrame(*window);
        return outer && outer->Inside(*area);
    });
    int w = 0, h = 0;
    ASSERT_TRUE(display.Size(*window, &w, &h));
    const auto waitFor = [&](bool full) {
        return testing_support::WaitUntil(5000,
                                          [&] { return display.HasState(*window, "_NET_WM_STATE_FULLSCREEN") == full; });
    };
    ASSERT_TRUE(display.TypeKey(*window, "F11"));
    ASSERT_TRUE(waitFor(true));
    int fw = 0, fh = 0;
    ASSERT_TRUE(display.Size(*window, &fw, &fh));
    EXPECT_EQ(fw, 1366);
    EXPECT_EQ(fh, 768);
    // 768 tall at 4:3 is 1024 wide, centred.
    const RgbImage full = CaptureWhen(display, *window, [](const RgbImage& shot) {
        return ShowsCubeInProportion(shot, 171, 0, 1024, 768);
    });
    testing_support::WritePng(CUBE_BUILD_DIR "/window-fullscreen.png", full);
    ExpectCubeInProportion(full, 171, 0, 1024, 768);
    ASSERT_TRUE(display.TypeKey(*window, "F11"));
    ASSERT_TRUE(waitFor(false));
    // Back at the size it had, once the window manager has given it back.
    int bw = 0, bh = 0;
    testing_support::WaitUntil(5000, [&] { return display.Size(*window, &bw, &bh) && bw == w && bh == h; });
    ASSERT_TRUE(display.Size(*window, &bw, &bh));
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    EXPECT_TRUE(cube.Running());
}

// F11 pressed (down) or let go (up) over the window, as typed.
bool F11(VirtualDisplay& display, Window window, const char* how) {
    int w = 0, h = 0, x = 0, y = 0;
    Window child = 0;
    display.Size(window, &w, &h);
    XTranslateCoordinates(display.X(), window, DefaultRootWindow(display.X()), w / 2, h / 2, &x, &y, &child);
    Child xdotool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), how, "F11"},
                  {{"DISPLAY", display.Name()}});
    return xdotool.Wait(10000) == 0;
}

// Once the program has read every event sent to its window before this
// call: the window is painted red and said to be exposed, and the program
// draws it all again.
bool ProgramCaughtUp(VirtualDisplay& display, Window window) {
    Display* x = display.X();
    int w = 0, h = 0;
    if (!display.Size(window, &w, &h)) return false;
    GC gc = XCreateGC(x, window, 0, nullptr);
    XSetForeground(x, gc, 0xFF0000);
    XFillRectangle(x, window, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(x, gc);
    XEvent expose{};
    expose.xexpose.type = Expose;
    expose.xexpose.window = window;
    expose.xexpose.width = w;
    expose.xexpose.height = h;
    XSendEvent(x, window, False, ExposureMask, &expose);
    XSync(x, False);
    const auto red = [](int r, int g, int b) { return r == 255 && g == 0 && b == 0; };
    return testing_support::WaitUntil(10000, [&] {
        const RgbImage shot = display.Capture(window);
        return shot.width > 0 && testing_support::BoxOf(shot, red).Empty();
    });
}

// Once the window manager has acted on every request made before this
// call: it is asked to keep the window above others, a state of no other
// consequence here, and has done so.
bool WindowManagerCaughtUp(VirtualDisplay& display, Window window) {
    Display* x = display.X();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(x, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[3] = 2;  // as a user asks it, through a pager
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(x, False);
    return testing_support::WaitUntil(10000, [&] { return display.HasState(window, "_NET_WM_STATE_ABOVE"); });
}

// The presses of a key the test has seen reach `window` since it last looked.
int KeyPresses(VirtualDisplay& display, Window window) {
    int presses = 0;
    XEvent event;
    while (XCheckTypedWindowEvent(display.X(), window, KeyPress, &event)) ++presses;
    return presses;
}

// F11 held until it repeats goes fullscreen once; the next press brings
// the window back.
TEST(WindowManagerTest, F11HeldGoesFullscreenOnce) {
    VirtualDisplay display(1366, 768);
    ASSERT_TRUE(display.Ok());
    // A held key repeats once, soon, and then not for a minute.
    ASSERT_TRUE(XkbSetAutoRepeatRate(display.X(), XkbUseCoreKbd, 200, 60000));
    const auto manager = display.StartWindowManager();
    ASSERT_NE(manager, nullptr);
    Child cube({CUBE_BINARY}, {{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}},
               {"CUBE_KEY_AT", "CUBE_RECORD", "WAYLAND_DISPLAY"});
    const auto window = display.FindWindow("cube", 10000);
    ASSERT_TRUE(window.has_value());
    CaptureWhenDrawn(display, *window);
    int w = 0, h = 0;
    ASSERT_TRUE(display.Size(*window, &w, &h));
    XSelectInput(display.X(), *window, KeyPressMask);
    ASSERT_TRUE(F11(display, *window, "keydown"));
    int presses = 0;
    ASSERT_TRUE(testing_support::WaitUntil(10000, [&] { return (presses += KeyPresses(display, *window)) >= 2; }))
        << "F11 did not repeat";
    ASSERT_TRUE(ProgramCaughtUp(display, *window));
    ASSERT_TRUE(WindowManagerCaughtUp(display, *window));
    EXPECT_TRUE(display.HasState(*window, "_NET_WM_STATE_FULLSCREEN")) << "the repeat left fullscreen";
    ASSERT_TRUE(F11(display, *window, "keyup"));
    ASSERT_TRUE(display.TypeKey(*window, "F11"));
    ASSERT_TRUE(
        testing_support::WaitUntil(10000, [&] { return !display.HasState(*window, "_NET_WM_STATE_FULLSCREEN"); }));
    int bw = 0, bh = 0;
    testing_support::WaitUntil(10000, [&] { return display.Size(*window, &bw, &bh) && bw == w && bh == h; });
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    EXPECT_TRUE(cube.Running());
}

std::string ToHex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lX", value);
    return text;
}

TEST(WindowFailureTest, NoGraphicalSessionMeansNoGraphicsMode) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string reason;
    };
    for (const Case& c :
         {Case{{{"CUBE_DISPLAY", "window"}},
               "cube: CUBE_DISPLAY=window: no graphical session (DISPLAY and WAYLAND_DISPLAY are not set)\n"},
          Case{{{"CUBE_DISPLAY", "window"}, {"DISPLAY", ":9999"}},
               "cube: CUBE_DISPLAY=window: cannot open a window: cannot connect to the graphical session "
               "(DISPLAY=:9999): no X server there\n"}}) {
        testing_support::RunOptions options;
        options.env = c.env;
        if (!c.env.count("DISPLAY")) options.unset = {"DISPLAY"};
        options.unset.push_back("WAYLAND_DISPLAY");
        const auto r = testing_support::RunProgram(CUBE_BINARY, options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, kLibraryOutput);
        EXPECT_EQ(r.err, c.reason);
    }
}

// Run by the X screensaver, the program draws into the window the
// screensaver names (XSCREENSAVER_WINDOW), following its size, and has no
// window of its own; it runs until the screensaver ends it with a signal.
TEST(ScreensaverTest, DrawsIntoTheNamedWindowAtItsSizeWithBars) {
    VirtualDisplay display(1024, 768);
    ASSERT_TRUE(display.Ok());
    const Window saver = display.CreatePlainWindow(400, 300);
    testing_support::HeldRun run(CUBE_BINARY,
                                 {{"DISPLAY", display.Name()},
                                  {"CUBE_DISPLAY", "auto"},
                                  {"XSCREENSAVER_WINDOW", "0x" + ToHex(saver)},
                                  {"CUBE_KEY_AT", "160"}},
                                 {"CUBE_RECORD", "CUBE_CLOCK", "WAYLAND_DISPLAY"});
    ASSERT_FALSE(BrightBox(CaptureWhenDrawn(display, saver)).Empty());
    // Wider than 4:3, as a preview pane may be: bars left and right.
    display.Resize(saver, 500, 300);
    ASSERT_TRUE(run.Held(30000));
    const RgbImage shot = display.Capture(saver);
    EXPECT_FALSE(display.FindWindow("cube", 0).has_value()) << "a window of its own";
    ASSERT_EQ(run.Release(10000), 0);
    ASSERT_GT(run.Frames(), 80);
    const RgbImage want = testing_support::ScaledFrame(CUBE_BINARY, run.Frames(), 500, 300);
    testing_support::WritePng(CUBE_BUILD_DIR "/screensaver.png", shot);
    EXPECT_EQ(testing_support::Differing(shot, want), 0) << "of " << 500 * 300 << " pixels";
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display.X(), saver, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable) << "the screensaver's window is its own to unmap";
}

TEST(ScreensaverTest, RunsUntilASignalEndsIt) {
    VirtualDisplay display(1024, 768);
    ASSERT_TRUE(display.Ok());
    const Window saver = display.CreatePlainWindow(320, 240);
    Child cube({CUBE_BINARY}, {{"DISPLAY", display.Name()}, {"XSCREENSAVER_WINDOW", std::to_string(saver)}},
               {"CUBE_KEY_AT", "CUBE_DISPLAY", "CUBE_RECORD", "CUBE_CLOCK", "WAYLAND_DISPLAY"});
    // Keys go to the screensaver, not to the program.
    ASSERT_TRUE(DrawsOn(display, saver, 2));
    ASSERT_TRUE(display.TypeKey(saver, "a"));
    ASSERT_TRUE(DrawsOn(display, saver, 2));
    kill(cube.Pid(), SIGTERM);
    EXPECT_EQ(cube.Wait(5000), 128 + SIGTERM);
    EXPECT_EQ(cube.Err(), "");
}

TEST(ScreensaverTest, AWindowThatIsNotThereOrNoNumberIsOneLine) {
    VirtualDisplay display(640, 480);
    ASSERT_TRUE(display.Ok());
    struct Case {
        std::string value, line;
    };
    for (const Case& c : {Case{"zz", "XSCREENSAVER_WINDOW=zz: not a window's number"},
                          Case{"0x12", "XSCREENSAVER_WINDOW=0x12: no such window on DISPLAY=" + display.Name()},
                          Case{"-5", "XSCREENSAVER_WINDOW=-5: not a window's number"}}) {
        SCOPED_TRACE(c.value);
        testing_support::RunOptions options;
        options.env = {{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}, {"XSCREENSAVER_WINDOW", c.value}};
        options.unset = {"WAYLAND_DISPLAY", "CUBE_KEY_AT"};
        const auto r = testing_support::RunProgram(CUBE_BINARY, options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "cube: CUBE_DISPLAY=window: cannot draw into the screensaver's window: " + c.line + "\n");
    }
}

}  // namespace
