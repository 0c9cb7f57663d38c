// What the terminal screen makes of TERM, the locale and NO_COLOR, on a
// fake terminal of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <utility>

#include "tests/support/fake_terminal.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::FakeTerminal;

// Runs the real program once for each environment and judges it from outside, by its exit status,
// standard error, the bytes it wrote and the mode in its pacing report. RunWith makes the run and
// gathers these into a Shown; the tests compare them with what is expected, using HasBraille and
// HasHalfBlocks to tell which characters drew the picture.
const std::string kCube = CUBE_BINARY;
const std::string kUnset = FakeTerminal::kUnset;
constexpr FakeTerminal::Size kSize{100, 30, 1000, 600};

// A status of -1 also stands for a run that had not ended in time, and mode stays empty when the
// report names none.
struct Shown {
    int status = -1;
    std::string output, err, mode;
};

// A short run on a terminal that answers as one without sixel, or with it.
Shown RunWith(const std::map<std::string, std::string>& env, bool sixel = false) {
    const std::string report = testing_support::MakeTempDir() + "/pacing";
    std::map<std::string, std::string> all = {
        {"CUBE_DISPLAY", "terminal"}, {"CUBE_CLOCK", "virtual"}, {"CUBE_KEY_AT", "3"}, {"CUBE_PACING_REPORT", report}};
    // insert leaves keys already present alone, so env can add variables but cannot replace the
    // four set above.
    all.insert(env.begin(), env.end());
    FakeTerminal terminal(kCube, kSize, all);
    terminal.Answer("\x1b[c", sixel ? "\x1b[?63;1;2;4;6c" : "\x1b[?62;22c");
    Shown run;
    run.status = terminal.Wait(20000).value_or(-1);
    run.output = terminal.Output();
    run.err = terminal.Err();
    // Read only after Wait, when the program has had its whole run to write the report.
    const std::string text = testing_support::ReadFile(report);
    if (const std::size_t at = text.find("terminal_mode "); at != std::string::npos) {
        // "terminal_mode " is 14 characters long. For "terminal_mode braille" at the start of the
        // text the line ends at 21, and 21 - 0 - 14 leaves the 7 letters of the mode.
        run.mode = text.substr(at + 14, text.find('\n', at) - at - 14);
    }
    return run;
}

bool HasBraille(const std::string& output) {
    // U+2800 to U+28FF in UTF-8: E2 A0 80 to E2 A3 BF.
    return std::regex_search(output, std::regex("\xE2[\xA0-\xA3]"));
}

bool HasHalfBlocks(const std::string& output) {
    // The upper half, lower half and full block: U+2580, U+2584 and U+2588.
    return output.find("\xE2\x96\x80") != std::string::npos || output.find("\xE2\x96\x84") != std::string::npos ||
           output.find("\xE2\x96\x88") != std::string::npos;
}

TEST(TermAndLocaleTest, WhatEachTerminalAndLocaleGets) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool sixel;
        std::string mode;     // empty when refused
        std::string refusal;  // on standard error
    };
    // A refusal need only be the beginning of the message. The C locale is refused for Braille and
    // for blocks alike, but not where the terminal answers that it has sixel.
    const Case cases[] = {
        {"xterm", {{"TERM", "xterm-256color"}}, false, "braille", ""},
        {"GNU screen", {{"TERM", "screen"}}, false, "braille", ""},
        {"the Linux console", {{"TERM", "linux"}}, false, "blocks", ""},
        {"dumb", {{"TERM", "dumb"}}, false, "", "TERM=dumb: a dumb terminal cannot place the cursor"},
        {"no TERM", {{"TERM", kUnset}}, false, "", "TERM is not set"},
        {"a C locale", {{"LANG", "C"}}, false, "",
         "the locale (LANG=C) is not UTF-8, so the terminal cannot be sent the picture's characters"},
        {"LC_ALL over LANG", {{"LC_ALL", "C"}, {"TERM", "linux"}}, false, "", "the locale (LC_ALL=C) is not UTF-8"},
        {"no locale", {{"LANG", kUnset}}, false, "", "no locale is set"},
        {"sixel needs no characters", {{"LANG", "C"}}, true, "sixel", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown run = RunWith(c.env, c.sixel);
        if (c.mode.empty()) {
            EXPECT_EQ(run.status, 255);
            EXPECT_NE(run.err.find("cube: CUBE_DISPLAY=terminal: " + c.refusal), std::string::npos) << run.err;
            EXPECT_EQ(run.output.find("\x1b[2J"), std::string::npos) << "nothing drawn";
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.mode, c.mode);
        // Compared both ways, so a mode must also be free of the other's characters, and sixel of
        // both.
        EXPECT_EQ(HasBraille(run.output), c.mode == "braille");
        EXPECT_EQ(HasHalfBlocks(run.output), c.mode == "blocks");
        // White on black says it in sixteen colours; sixel has its own.
        EXPECT_EQ(run.output.find("38;2;"), std::string::npos);
        EXPECT_EQ(run.output.find("48;2;"), std::string::npos);
        if (c.mode != "sixel") {
            // 97 is bright white for the characters and 40 black behind them.
            EXPECT_NE(run.output.find("\x1b[97;40m"), std::string::npos);
        }
    }
}

TEST(TermAndLocaleTest, NoColorSetAndNotEmptySendsNoColour) {
    // Every SGR but the reset sets a colour here.
    const std::regex colour("\x1b\\[[0-9;]*[1-9][0-9;]*m");
    // An empty NO_COLOR counts as not set, so colour is expected there.
    for (const auto& [value, coloured] : {std::pair{"1", false}, std::pair{"", true}}) {
        for (const char* term : {"xterm-256color", "linux"}) {
            SCOPED_TRACE(std::string("NO_COLOR=") + value + " TERM=" + term);
            const Shown run = RunWith({{"NO_COLOR", value}, {"TERM", term}});
            ASSERT_EQ(run.status, 0) << run.err;
            // The pattern wants a digit other than 0 before the m: \x1b[97;40m matches, \x1b[0m
            // and \x1b[m do not.
            EXPECT_EQ(std::regex_search(run.output, colour), coloured);
            EXPECT_TRUE(HasBraille(run.output) || HasHalfBlocks(run.output)) << "the picture is drawn";
        }
    }
}

}  // namespace
