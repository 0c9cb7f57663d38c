// The program as a user runs it: headless on the virtual clock, its last
// picture recorded, its messages and statuses.
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "tests/support/library_message.h"
#include "tests/support/png_read.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::kLibraryOutput;
using testing_support::ReadPng;
using testing_support::RgbImage;
using testing_support::RunProgram;
using testing_support::RunOptions;
using testing_support::RunResult;

// Each test runs the program as a process of its own and judges it from outside, by its exit
// status, its two output streams and the files it leaves in dir_. SetUp gives every test its own
// dir_, so each path below is built from it.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing_support::MakeTempDir(); }

    // Runs headless until the keystroke at refresh n; returns the last picture.
    RgbImage PictureAfter(int n) {
        // The number in the name keeps the pictures of one test apart: for n = 1 the keystroke
        // test records frame1.png, frame257.png and frame2.png. A number asked for again is
        // recorded over the same file.
        const std::string path = dir_ + "/frame" + std::to_string(n) + ".png";
        const RunResult r = RunProgram(CUBE_BINARY, Headless(n, path));
        // These checks cannot be ASSERT_*, which needs a function that returns void. After a
        // failed run the picture is therefore still read, and callers check its size before they
        // rely on its pixels.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        return ReadPng(path);
    }

    // The smallest environment for a run that ends by itself: no display, a keystroke at refresh n
    // to end it, and a file for the picture. Tests that need more add to env before they run it.
    static RunOptions Headless(int n, const std::string& record) {
        RunOptions options;
        options.env = {{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", std::to_string(n)}, {"CUBE_RECORD", record}};
        return options;
    }

    std::string dir_;
};

// The unrotated cube: only the near side faces the viewer, drawn as its
// square and the diagonal the two triangles share.
std::set<std::pair<int, int>> SquareWithDiagonal() {
    // The centre is (319, 174) and the half side 55, so x runs from 319 - 55 = 264 to 374 and y
    // from 119 to 229, both ends included: 111 pixels a side. The diagonal goes from the upper
    // left corner to the lower right. The set absorbs the corners that several lines share: 555
    // insertions leave 549 pixels.
    std::set<std::pair<int, int>> lit;
    for (int i = 0; i <= 110; ++i) {
        lit.insert({264 + i, 119});
        lit.insert({264 + i, 229});
        lit.insert({264, 119 + i});
        lit.insert({374, 119 + i});
        lit.insert({264 + i, 119 + i});
    }
    return lit;
}

// Compares all 640 x 350 pixels, so a stray pixel fails as surely as one that is absent. The size
// comes first because the loops index by it. ASSERT_* leaves only this function, at the first
// wrong pixel; a caller's loop goes on to its next case.
void ExpectExactly(const RgbImage& image, const std::set<std::pair<int, int>>& lit) {
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 350);
    for (int y = 0; y < 350; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (lit.count({x, y})) {
                ASSERT_TRUE(image.White(x, y)) << x << "," << y;
            } else {
                ASSERT_TRUE(image.Black(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(ProgramTest, HalfAndWholeTurnsShowTheUnrotatedSquare) {
    // A turn has 256 steps, so 128 is half a turn and 256 a whole one; 384 is 256 + 128, a half
    // turn reached after the angle has wrapped.
    for (int n : {128, 256, 384}) {
        SCOPED_TRACE(n);
        ExpectExactly(PictureAfter(n), SquareWithDiagonal());
    }
}

TEST_F(ProgramTest, KeystrokeAtRefreshNDrawsExactlyNFrames) {
    // The picture after N frames is that of angle index N mod 256, and its
    // neighbours differ: so the run drew N frames, not one more or less.
    for (int n : {1, 2, 255, 256, 257}) {
        SCOPED_TRACE(n);
        const RgbImage picture = PictureAfter(n);
        // Without this check, two pictures of the same wrong size and content would pass the
        // comparison below.
        ASSERT_EQ(picture.width, 640);
        // For n = 255 this compares frames 255 and 511, both at angle index 255, and the next line
        // compares with frame 256, at index 0. Where the count starts is pinned by the tests with
        // fixed pictures, at 1 and at 128.
        EXPECT_EQ(picture.rgb, PictureAfter(n + 256).rgb);
        EXPECT_NE(picture.rgb, PictureAfter(n + 1).rgb);
    }
}

TEST_F(ProgramTest, FirstFrameUsesAngleOne) {
    // At angle 1 the near corners (0, 1, 2, 3) land at these offsets.
    const RgbImage picture = PictureAfter(1);
    // The offsets are from the centre (319, 174). The last two tell angle 1 from angle 0: (52, 58)
    // is pixel (371, 232), below the unrotated square's last row 229, and (-57, 55) is (262, 229),
    // left of its first column 264. The first two lie on that square's outline as well.
    for (auto [dx, dy] : {std::pair{-55, -55}, std::pair{55, -53}, std::pair{52, 58}, std::pair{-57, 55}}) {
        EXPECT_TRUE(picture.White(319 + dx, 174 + dy)) << dx << "," << dy;
    }
}

TEST_F(ProgramTest, RecordingReplacesAnEarlierFileWhole) {
    const std::string path = dir_ + "/cube.png";
    // Three bytes that are no PNG: the picture read back below can only come from the new
    // recording.
    FILE* f = fopen(path.c_str(), "w");
    fputs("old", f);
    fclose(f);
    ASSERT_EQ(RunProgram(CUBE_BINARY, Headless(128, path)).status, 0);
    ExpectExactly(ReadPng(path), SquareWithDiagonal());
    // Names that begin with a dot, "." and ".." among them, are not counted, so the one entry
    // expected is cube.png itself.
    int entries = 0;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST_F(ProgramTest, NoScreenGivesTheLibraryMessageAndStatus255) {
    // One refused setting and the whole of standard error it must give. The text is compared
    // exactly, so a change of wording in the program, or a new display or machine in its lists,
    // has to be made here too.
    struct Case {
        std::map<std::string, std::string> env;
        std::string reason;
    };
    const std::string missing = dir_ + "/missing/out.png";
    const std::string missing_report = dir_ + "/missing/pacing";
    for (const Case& c : {
             Case{{{"CUBE_DISPLAY", "vga"}},
                  "cube: CUBE_DISPLAY=vga: unknown display (expected auto, none, window, x11, wayland or terminal)\n"},
             Case{{{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", "0"}}, "cube: CUBE_KEY_AT=0: not a whole number of at least 1\n"},
             Case{{{"CUBE_DISPLAY", "none"}, {"CUBE_MACHINE", "486"}, {"CUBE_RECORD", dir_ + "/machine.png"}},
                  "cube: CUBE_MACHINE=486: unknown machine (expected ideal, 386sx-16, 386dx-33, 486dx-33, "
                  "486dx2-66 or pentium-90)\n"},
             Case{{{"CUBE_DISPLAY", "none"}, {"CUBE_RECORD", missing}},
                  "cube: CUBE_RECORD=" + missing + ": folder " + dir_ + "/missing: No such file or directory\n"},
             Case{{{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", "647000000000"}},
                  "cube: CUBE_KEY_AT=647000000000: too far off (the last retrace that can be timed is number "
                  "646432046292)\n"},
             Case{{{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", "5"}, {"CUBE_PACING_REPORT", missing_report}},
                  "cube: CUBE_PACING_REPORT=" + missing_report + ": folder " + dir_ +
                      "/missing: No such file or directory\n"},
             Case{{}, "cube: CUBE_DISPLAY=auto: no screen found (window: no graphical session (DISPLAY and "
                      "WAYLAND_DISPLAY are not set); terminal: standard output is not a terminal)\n"},
         }) {
        RunOptions options;
        options.env = c.env;
        // With these inherited from a desktop session, the last case, which leaves the display to
        // be chosen automatically, could find a screen and open a window.
        options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        const RunResult r = RunProgram(CUBE_BINARY, options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, kLibraryOutput);
        EXPECT_EQ(r.err, c.reason);
    }
    EXPECT_FALSE(testing_support::FileExists(missing));
    // The folder of machine.png does exist, so its absence shows that the unknown machine was
    // refused before a recording was made.
    EXPECT_FALSE(testing_support::FileExists(dir_ + "/machine.png"));
}

// The window's and the video's modules are looked for beside the program,
// then where an install puts them, and nowhere else.
TEST_F(ProgramTest, WithoutItsModulesTheProgramSaysSoAndEnds255) {
    // A copy in a folder with no modules: the search beside the program finds nothing there,
    // whatever the build folder holds.
    const std::string alone = dir_ + "/cube";
    std::filesystem::copy_file(CUBE_BINARY, alone);
    std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
    struct Case {
        std::map<std::string, std::string> env;
        std::string error;
    };
    for (const Case& c : {Case{{{"CUBE_DISPLAY", "window"}, {"DISPLAY", ":99"}},
                               "cube: CUBE_DISPLAY=window: cannot open a window: " + dir_ + "/cube-window.so"},
                          Case{{{"CUBE_DISPLAY", "none"}, {"CUBE_RECORD", dir_ + "/run.mp4"}},
                               "cube: CUBE_RECORD=" + dir_ + "/run.mp4: cannot record a video: " + dir_ + "/cube-video.so"}}) {
        SCOPED_TRACE(c.error);
        RunOptions options;
        options.env = c.env;
        // The dynamic loader searches this folder for a library asked for by bare name. The run
        // must fail all the same, which shows that modules are asked for by full path.
        options.env["LD_LIBRARY_PATH"] = CUBE_BUILD_DIR;
        const RunResult r = RunProgram(alone, options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, kLibraryOutput);
        // rfind with position 0 can match only at the start, so this tests a prefix; the rest of
        // the message is left open but for the part checked below.
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        const std::string module = c.error.substr(c.error.rfind('/') + 1);
        // The copy's folder stands for the bin folder of an install, so its parent is the prefix:
        // for a copy at /a/b/cube the second place is /a, then the install folder, then the
        // module's name.
        const std::string installed = std::filesystem::path(dir_).parent_path() / CUBE_MODULE_INSTALL_DIR / module;
        EXPECT_NE(r.err.find(" (nor " + installed + ")\n"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(testing_support::FileExists(dir_ + "/run.mp4"));
}

TEST_F(ProgramTest, UnusableFolderIsRefusedBeforeAnythingIsDrawn) {
    // An ordinary file used as if it were a folder: the path exists, but nothing can be created
    // below it.
    const std::string file = dir_ + "/plain";
    FILE* f = fopen(file.c_str(), "w");
    fclose(f);
    const RunResult r = RunProgram(CUBE_BINARY, Headless(5, file + "/out.png"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kLibraryOutput);
    EXPECT_EQ(r.err, "cube: CUBE_RECORD=" + file + "/out.png: folder " + file + ": not a folder\n");
    if (geteuid() != 0) {  // root may write anywhere
        const std::string locked = dir_ + "/locked";
        // Mode 0500 lets the owner list and enter the folder but create nothing in it.
        mkdir(locked.c_str(), 0500);
        const RunResult denied = RunProgram(CUBE_BINARY, Headless(5, locked + "/out.png"));
        EXPECT_EQ(denied.status, 255);
        EXPECT_NE(denied.err.find("Permission denied"), std::string::npos) << denied.err;
    }
}

TEST_F(ProgramTest, RunningOutOfMemoryEndsWithStatus3) {
    for (int allocation : {400, 2000}) {
        // The keystroke is 100000 refreshes away, so that the failed allocation ends the run and
        // not the key, which would give status 0.
        RunOptions options = Headless(100000, dir_ + "/oom.png");
        options.env["CUBE_TEST_FAIL_ALLOCATION"] = std::to_string(allocation);
        const RunResult r = RunProgram(CUBE_ALLOC_FAULT_BINARY, options);
        EXPECT_EQ(r.status, 3) << allocation;
        EXPECT_EQ(r.err, "Abnormal program termination\n");
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace

namespace {

// Resident memory stays flat over a long run (the frame allocates and
// frees the same amounts every time).
TEST(SoakTest, HundredThousandFramesWithFlatMemory) {
#if defined(CUBE_SANITIZED)
    // GTEST_SKIP returns from the test, so in a sanitized build nothing below runs.
    GTEST_SKIP() << "the sanitizers' own bookkeeping grows; LeakSanitizer checks the short runs instead";
#endif
    const std::string report = testing_support::MakeTempDir() + "/soak";
    RunOptions options;
    options.env = {{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", "100000"}, {"CUBE_PACING_REPORT", report}};
    const RunResult r = RunProgram(CUBE_BINARY, options);
    ASSERT_EQ(r.status, 0) << r.err;
    // -1 stands for a value not found in the report; the assertion after the loop stops the test
    // if the figure for frame 1000 is absent.
    long at_1000 = -1, at_end = -1;
    std::istringstream in(testing_support::ReadFile(report));
    std::string key;
    long value = 0;
    while (in >> key >> value) {
        if (key == "rss_at_frame_1000_kb") at_1000 = value;
        if (key == "rss_end_kb") at_end = value;
    }
    ASSERT_GT(at_1000, 0);
    // Measuring from frame 1000 leaves out what start-up allocates. Over the 99,000 frames that
    // follow, a leak of just 3 bytes a frame would add 297,000 bytes, about 290 kB, and exceed the
    // limit.
    EXPECT_LT(at_end - at_1000, 256) << at_1000 << " kB after 1000 frames, " << at_end << " kB at the end";
}

}  // namespace
