// The terminal screen asking a terminal about itself: a fake terminal of the
// test's own on a pty, which answers or does not, and into which keys are
// typed before and during the question.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/support/fake_terminal.h"
#include "tests/support/library_message.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::BrailleScreen;
using testing_support::FakeTerminal;

const std::string kCube = CUBE_BINARY;
const std::string kQuestion = "\x1b[c";  // the device attributes request ends every question
const std::string kPictureEnd = "\x1b[?2026l";  // each picture is one synchronized update

// Height over width of the unrotated square (frame 128) as shown in cells
// of cell_w x cell_h pixels; the monitor showed it 1.37 times as tall.
double SquareProportion(const std::string& output, int cell_w, int cell_h) {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!BrailleScreen(output).Extent(&left, &top, &right, &bottom)) return 0;
    return ((bottom - top + 1) * cell_h / 4.0) / ((right - left + 1) * cell_w / 2.0);
}

int Frames(const std::string& report_path) {
    const auto report = testing_support::ReadPacingReport(report_path);
    return report.count("frames") ? static_cast<int>(report.at("frames")) : -1;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// 120x40 cells of 10x25 pixels, as in a terminal built on VTE: the window
// size gives no pixels, so only the terminal's answer gives the proportions.
constexpr FakeTerminal::Size kNoPixels{120, 40, 0, 0};

TEST(TerminalAnswersTest, TheCellSizeComesFromTheAnswerWhereTheWindowSizeHasNone) {
    struct Case {
        const char* name;
        FakeTerminal::Size size;
        std::string question, answer;
    };
    const Case cases[] = {
        {"the cell size (XTWINOPS 16)", kNoPixels, "\x1b[16t", "\x1b[6;25;10t\x1b[?62;22c"},
        {"only the text area (XTWINOPS 14, as VTE)", kNoPixels, "\x1b[14t", "\x1b[4;1000;1200t\x1b[?65;1;9c"},
        {"the window size has the pixels", {120, 40, 1200, 1000}, kQuestion, "\x1b[?62c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTerminal terminal(kCube, c.size, {{"CUBE_DISPLAY", "terminal"}, {"CUBE_CLOCK", "virtual"}, {"CUBE_KEY_AT", "128"}});
        terminal.Answer(kQuestion, c.answer);
        ASSERT_EQ(terminal.Wait(20000), 0) << terminal.Err();
        if (c.size.pixel_width > 0) {
            EXPECT_EQ(terminal.Output().find("\x1b[16t"), std::string::npos) << "nothing to ask";
        } else {
            EXPECT_NE(terminal.Output().find(c.question), std::string::npos);
        }
        EXPECT_NEAR(SquareProportion(terminal.Output(), 10, 25), 1.37, 0.08);
    }
}

TEST(TerminalAnswersTest, TheOpeningQuestionTimesOutAndALateAnswerCorrectsTheLayout) {
    // The frame at which the run ends shows the square unrotated (a whole turn).
    const std::string kTurn = "256";
    const std::string kCellSize = "\x1b[6;25;10t\x1b[?62;22c";
    struct Case {
        const char* name;
        bool answered_late;  // else never
        double proportion;   // of the last picture
    };
    const Case cases[] = {
        // Cells of 10x25 taken for 10x20: the square comes out too tall.
        {"never answered", false, 1.37 * 2.5 / 2},
        {"answered once the first picture has come", true, 1.37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = testing_support::MakeTempDir() + "/pacing";
        FakeTerminal terminal(kCube, kNoPixels,
                              {{"CUBE_DISPLAY", "terminal"}, {"CUBE_KEY_AT", kTurn}, {"CUBE_PACING_REPORT", report}});
        terminal.Answer(kPictureEnd + kQuestion, "\x1b[?62;22c");  // the pictures' questions only
        ASSERT_TRUE(terminal.WaitFor(kPictureEnd, 10000)) << "no picture after the time-out";
        if (c.answered_late) terminal.Type(kCellSize);
        ASSERT_EQ(terminal.Wait(20000), 0) << terminal.Err();
        EXPECT_EQ(Frames(report), std::stoi(kTurn)) << "the late answer was taken for a key";
        EXPECT_NEAR(SquareProportion(terminal.Output(), 10, 25), c.proportion, 0.08);
    }
}

TEST(TerminalAnswersTest, AKeyTypedBeforeOrDuringTheQuestionEndsTheRunAfterOneFrame) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "typed before" : "typed during");
        const std::string report = testing_support::MakeTempDir() + "/pacing";
        FakeTerminal terminal(kCube, kNoPixels,
                              {{"CUBE_DISPLAY", "terminal"}, {"CUBE_CLOCK", "virtual"}, {"CUBE_PACING_REPORT", report}},
                              before ? "x" : "");
        if (before) {
            ASSERT_EQ(terminal.Wait(10000), 0) << terminal.Err();
            EXPECT_EQ(terminal.Output().find(kQuestion), std::string::npos) << "the key would be taken for an answer";
        } else {
            ASSERT_TRUE(terminal.WaitFor(kQuestion, 10000));
            terminal.Type("y");
            terminal.Type("\x1b[6;25;10t\x1b[?62;22c");
            ASSERT_EQ(terminal.Wait(10000), 0) << terminal.Err();
        }
        EXPECT_EQ(Frames(report), 1);
        EXPECT_GT(SquareProportion(terminal.Output(), 10, 25), 0) << "the one frame is shown";
    }
}

TEST(TerminalAnswersTest, CtrlCWhileTheTerminalDoesNotAnswerLeavesItAsItWas) {
    // The settings of a terminal that no program has changed: read from the
    // program's own terminal, they may already be its raw ones.
    FakeTerminal untouched("/bin/true", kNoPixels, {});
    ASSERT_EQ(untouched.Wait(10000), 0);
    const std::string before = untouched.Settings();
    ASSERT_FALSE(before.empty());
    FakeTerminal terminal(kCube, kNoPixels, {{"CUBE_DISPLAY", "terminal"}});
    ASSERT_TRUE(terminal.WaitFor(kQuestion, 10000));
    terminal.Type("\x03");  // Ctrl+C, before the time-out
    EXPECT_EQ(terminal.Wait(10000), 128 + 2);
    EXPECT_EQ(terminal.Settings(), before) << "canonical input and echo are back";
}

// The sizes of the sixel pictures in `output`, in order.
std::vector<std::pair<int, int>> SixelSizes(const std::string& output) {
    std::vector<std::pair<int, int>> sizes;
    for (std::size_t at = output.find("q\"1;1;"); at != std::string::npos; at = output.find("q\"1;1;", at + 1)) {
        int w = 0, h = 0;
        std::sscanf(output.c_str() + at + 6, "%d;%d", &w, &h);
        sizes.emplace_back(w, h);
    }
    return sizes;
}

TEST(TerminalAnswersTest, SixelPicturesLieOverEachOtherOnlyInXterm) {
    // 100x30 cells of 10x20 pixels: the picture is 77x29 cells, 770x580 pixels.
    for (const bool xterm : {true, false}) {
        SCOPED_TRACE(xterm ? "xterm" : "a terminal that keeps a picture a cell");
        FakeTerminal terminal(kCube, {100, 30, 1000, 600},
                              {{"CUBE_DISPLAY", "terminal"}, {"CUBE_TERMINAL", "sixel"}, {"CUBE_CLOCK", "virtual"},
                               {"CUBE_KEY_AT", "20"}});
        terminal.Answer(kQuestion, std::string(xterm ? "\x1bP>|XTerm(379)\x1b\\" : "") + "\x1b[?63;1;2;4;6c");
        ASSERT_EQ(terminal.Wait(20000), 0) << terminal.Err();
        const auto sizes = SixelSizes(terminal.Output());
        ASSERT_GE(sizes.size(), 2u);
        EXPECT_EQ(sizes[0], (std::pair{770, 580})) << "the first picture whole";
        for (std::size_t i = 1; i < sizes.size(); ++i) {
            if (xterm) {
                // One transparent picture over the last, painting what changed.
                EXPECT_EQ(sizes[i], sizes[0]) << i;
            } else {
                // Pictures of whole cells, each in place of what those cells showed.
                EXPECT_EQ(sizes[i].second, 20) << i;
                EXPECT_EQ(sizes[i].first % 10, 0) << i;
                EXPECT_LT(sizes[i].first, 770) << i;
            }
        }
    }
}

TEST(TerminalAnswersTest, PixelsOnlyWhereTheTerminalShowsThem) {
    struct Case {
        const char* mode;
        std::string answer;
        int status;
        std::string shown;  // in the output, or on standard error when it fails
    };
    const Case cases[] = {
        {"sixel", "\x1b[?62;22c", 255, "CUBE_TERMINAL=sixel: this terminal does not show sixel pictures"},
        {"kitty", "\x1b[?62;22c", 255, "CUBE_TERMINAL=kitty: this terminal does not show kitty pictures"},
        {"sixel", "\x1b[?63;1;2;4;6c", 0, "\x1bP0;1;0q"},
        {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62c", 0, "\x1b_Ga=T,"},
        {"auto", "\x1b[?63;1;2;4;6c", 0, "\x1bP0;1;0q"},
        {"auto", "\x1b[?62;22c", 0, "\x1b[97;40m"},  // Braille, bright white on black
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + testing::PrintToString(c.answer));
        FakeTerminal terminal(kCube, {100, 30, 1000, 600},
                              {{"CUBE_DISPLAY", "terminal"}, {"CUBE_TERMINAL", c.mode}, {"CUBE_CLOCK", "virtual"},
                               {"CUBE_KEY_AT", "3"}});
        terminal.Answer(kQuestion, c.answer);
        ASSERT_EQ(terminal.Wait(20000), c.status);
        if (c.status == 0) {
            EXPECT_NE(terminal.Output().find(c.shown), std::string::npos);
            // Each synchronized update closed once: kitty complains of a
            // second close, and the picture must not be left pending.
            EXPECT_EQ(Count(terminal.Output(), "\x1b[?2026h"), Count(terminal.Output(), "\x1b[?2026l"));
            EXPECT_GE(Count(terminal.Output(), "\x1b[?2026h"), 2);
        } else {
            // Nothing drawn: the library's message, and why.
            EXPECT_NE(terminal.Output().find(testing_support::kLibraryMessage), std::string::npos);
            EXPECT_EQ(terminal.Output().find("\x1b[2J"), std::string::npos);
            EXPECT_NE(terminal.Err().find(c.shown), std::string::npos) << terminal.Err();
        }
    }
}

}  // namespace
