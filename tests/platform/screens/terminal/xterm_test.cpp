// The sixel picture in a real terminal: xterm as a VT340 under Xvfb, its
// window looked at and compared with the framebuffer, at full size and
// reduced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "tests/support/child.h"
#include "tests/support/png_read.h"
#include "tests/support/run_program.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace {

using testing_support::Child;
using testing_support::RgbImage;

const std::string kCube = CUBE_BINARY;

bool Dark(const RgbImage& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
    return image.rgb[i] < 16 && image.rgb[i + 1] < 16 && image.rgb[i + 2] < 16;
}

bool Light(const RgbImage& image, int x, int y) { return !Dark(image, x, y); }

struct Box {
    int left, top, width, height;
};

// The picture: black on xterm's white, the rows and columns mostly black
// (so that the cursor below it does not count).
Box PictureIn(const RgbImage& shot) {
    Box box{shot.width, shot.height, 0, 0};
    int right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y) {
        int dark = 0;
        for (int x = 0; x < shot.width; ++x) dark += Dark(shot, x, y);
        if (dark < 40) continue;
        box.top = std::min(box.top, y);
        bottom = y;
        for (int x = 0; x < shot.width; ++x) {
            if (!Dark(shot, x, y)) continue;
            // Runs of black only, not a dark letter.
            int run = 0;
            while (x + run < shot.width && Dark(shot, x + run, y)) ++run;
            if (run >= 20) {
                box.left = std::min(box.left, x);
                right = std::max(right, x + run - 1);
            }
            x += run;
        }
    }
    box.width = right - box.left + 1;
    box.height = bottom - box.top + 1;
    return box;
}

// The largest 4:3 area inside, centred, as the monitor showed the mode.
Box FourThree(const Box& b) {
    int w = b.width, h = b.width * 3 / 4;
    if (h > b.height) h = b.height, w = b.height * 4 / 3;
    return {b.left + (b.width - w) / 2, b.top + (b.height - h) / 2, w, h};
}

// The frame as the framebuffer holds it: a recording of the same frame.
RgbImage Framebuffer(int frame) {
    const std::string png = testing_support::MakeTempDir() + "/frame.png";
    testing_support::RunOptions options;
    options.env = {{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", std::to_string(frame)}, {"CUBE_RECORD", png}};
    EXPECT_EQ(testing_support::RunProgram(kCube, options).status, 0);
    return testing_support::ReadPng(png);
}

// Every lit source pixel shows light somewhere over its share of the area.
int LostPixels(const RgbImage& source, const RgbImage& shot, const Box& area) {
    int lost = 0;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            if (source.Black(x, y)) continue;
            const int x0 = area.left + x * area.width / source.width;
            const int x1 = area.left + static_cast<int>(std::ceil((x + 1.0) * area.width / source.width)) - 1;
            const int y0 = area.top + y * area.height / source.height;
            const int y1 = area.top + static_cast<int>(std::ceil((y + 1.0) * area.height / source.height)) - 1;
            bool light = false;
            for (int yy = y0; yy <= std::max(y0, y1) && !light; ++yy) {
                for (int xx = x0; xx <= std::max(x0, x1) && !light; ++xx) light = Light(shot, xx, yy);
            }
            lost += light ? 0 : 1;
        }
    }
    return lost;
}

// Light on the screen where no source pixel under it, or next to those, is lit.
int StrayPixels(const RgbImage& source, const RgbImage& shot, const Box& area) {
    const auto under = [](int o, int size, int source_size) {
        return std::pair{o * source_size / size - 1, static_cast<int>(std::ceil((o + 1.0) * source_size / size))};
    };
    int stray = 0;
    for (int y = area.top; y < area.top + area.height; ++y) {
        for (int x = area.left; x < area.left + area.width; ++x) {
            if (!Light(shot, x, y)) continue;
            const auto [sx0, sx1] = under(x - area.left, area.width, source.width);
            const auto [sy0, sy1] = under(y - area.top, area.height, source.height);
            bool lit = false;
            for (int sy = std::max(0, sy0); sy <= std::min(source.height - 1, sy1) && !lit; ++sy) {
                for (int sx = std::max(0, sx0); sx <= std::min(source.width - 1, sx1) && !lit; ++sx) {
                    lit = !source.Black(sx, sy);
                }
            }
            stray += lit ? 0 : 1;
        }
    }
    return stray;
}

// Whether the window shows `source` as the test wants it: a picture of
// width x height pixels, every lit pixel of it, and no light where none is.
bool ShowsExactly(const RgbImage& source, const RgbImage& shot, int width, int height) {
    const Box picture = PictureIn(shot);
    if (picture.width != width || picture.height != height) return false;
    const Box area = FourThree(picture);
    return area.width > 100 && LostPixels(source, shot, area) == 0 && StrayPixels(source, shot, area) == 0;
}

// xterm as a VT340 of `cols` x `rows` cells running the program to `frame`;
// its window once the program has ended and xterm shows `source` exactly in
// a picture of width x height pixels, or as it is after a while. A busy
// xterm draws what it was sent well after the run, and may answer the
// program's question only after the first pictures, which are then laid
// out without its answer: only the last picture counts, at its size.
RgbImage XtermShows(testing_support::VirtualDisplay& display, int cols, int rows, int frame, const RgbImage& source,
                    int width, int height, const std::string& most_pixels = "") {
    const std::string dir = testing_support::MakeTempDir();
    const std::string title = "cube-xterm-" + std::to_string(getpid()) + "-" + std::to_string(cols) + "x" + std::to_string(rows);
    const std::string run = "CUBE_DISPLAY=terminal CUBE_TERMINAL=sixel CUBE_CLOCK=virtual CUBE_KEY_AT=" +
                            std::to_string(frame) + " " + kCube + " 2> " + dir + "/err; echo $? > " + dir + "/status";
    std::vector<std::string> argv = {"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-T", title};
    if (!most_pixels.empty()) argv.insert(argv.end(), {"-xrm", "XTerm*maxGraphicSize: " + most_pixels});
    argv.insert(argv.end(), {"-geometry", std::to_string(cols) + "x" + std::to_string(rows) + "+0+0", "-hold", "-e",
                             "sh", "-c", run});
    Child xterm(argv, {{"DISPLAY", display.Name()}});
    const auto window = display.FindWindow(title, 30000);
    EXPECT_TRUE(window.has_value()) << "xterm did not open: " << xterm.Err();
    if (!window) return {};
    EXPECT_EQ(testing_support::WaitForLine(dir + "/status", 60000), "0\n") << testing_support::ReadFile(dir + "/err");
    RgbImage shot;
    testing_support::WaitUntil(60000,
                               [&] { return ShowsExactly(source, shot = display.Capture(*window), width, height); });
    return shot;
}

TEST(XtermTest, SixelShowsEveryLitPixelAtFullSizeAndReduced) {
    ASSERT_EQ(system("command -v xterm > /dev/null"), 0) << "xterm is missing (make test installs it)";
    testing_support::VirtualDisplay display(1600, 1200);  // room for 200x70 cells
    ASSERT_TRUE(display.Ok());
    struct Case {
        int cols, rows;
        bool reduced;
        int width, height;        // the picture's pixels: whole cells, a row kept for the cursor
        std::string most_pixels;  // xterm's maxGraphicSize, if not its own 1000x1000
    };
    // xterm's own font has 6x13 cells: 120x40 is larger than the mode in
    // both directions, 80x24 smaller in both, 200x20 smaller in height;
    // 200x70 (1200x910 pixels) is wider than the 1000 pixels xterm draws
    // unless told otherwise, and the picture fits within what it draws.
    for (const Case& c : {Case{120, 40, false, 678, 507, ""}, Case{80, 24, true, 402, 299, ""}, Case{200, 20, true, 336, 247, ""},
                          Case{200, 70, false, 1000, 897, ""}, Case{200, 70, false, 1200, 897, "2000x2000"}}) {
        for (int frame : {128, 170}) {
            SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " " + c.most_pixels + ", frame " +
                         std::to_string(frame));
            const RgbImage source = Framebuffer(frame);
            ASSERT_EQ(source.width, 640);
            const RgbImage shot = XtermShows(display, c.cols, c.rows, frame, source, c.width, c.height, c.most_pixels);
            ASSERT_GT(shot.width, 0);
            const Box picture = PictureIn(shot);
            EXPECT_EQ(picture.width, c.width);
            EXPECT_EQ(picture.height, c.height);
            const Box area = FourThree(picture);
            ASSERT_GT(area.width, 100);
            EXPECT_EQ(area.width < 640 || area.height < 350, c.reduced) << area.width << "x" << area.height;
            if (c.cols == 200 && c.rows == 70) {
                EXPECT_EQ(area.width > 1000, !c.most_pixels.empty()) << area.width << "x" << area.height;
            }
            EXPECT_EQ(LostPixels(source, shot, area), 0) << "in " << area.width << "x" << area.height;
            EXPECT_EQ(StrayPixels(source, shot, area), 0);
            if (HasFailure()) {
                const std::string path = testing_support::MakeTempDir() + "/xterm.png";
                testing_support::WritePng(path, shot);
                ADD_FAILURE() << "what xterm showed: " << path;
            }
        }
    }
}

}  // namespace
