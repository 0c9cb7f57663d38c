// The terminal screen on terminals slower than the cube: a fake terminal of
// the test's own that takes the program's bytes at a fixed rate, as a slow
// link or a busy terminal does, and answers a question only once it has
// drawn what came before it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_terminal.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::FakeTerminal;

const std::string kCube = CUBE_BINARY;
const std::string kQuestion = "\x1b[c";  // the device attributes request
const std::string kPictureEnd = "\x1b[?2026l";  // each picture is one synchronized update
constexpr FakeTerminal::Size kSize{100, 30, 1000, 600};

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The sizes of the pictures in `output`, each to the end of its update.
std::vector<std::size_t> PictureSizes(const std::string& output) {
    std::vector<std::size_t> sizes;
    std::size_t from = 0;
    for (std::size_t at = output.find(kPictureEnd); at != std::string::npos; at = output.find(kPictureEnd, from)) {
        sizes.push_back(at + kPictureEnd.size() - from);
        from = at + kPictureEnd.size();
    }
    return sizes;
}

struct Mode {
    const char* name;
    std::string answer;  // to every device attributes request
};

const Mode kModes[] = {
    {"braille", "\x1b[?62;22c"},
    {"sixel", "\x1b[?63;1;2;4;6c"},
    // kitty's answer to its query comes again with every picture's: an
    // answer nothing asked for, which is no key either.
    {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62c"},
};

TEST(SlowTerminalTest, OnePictureInFlightRefreshesSkippedAndAKeyEndsItAtOnce) {
    for (const Mode& mode : kModes) {
        // At 20 kB/s no mode keeps up with the refreshes; at 200 kB/s Braille does.
        for (const auto& [rate, behind] : {std::pair{20'000, true}, std::pair{200'000, false}}) {
            SCOPED_TRACE(std::string(mode.name) + " at " + std::to_string(rate) + " bytes a second");
            const std::string report = testing_support::MakeTempDir() + "/pacing";
            FakeTerminal terminal(kCube, kSize,
                                  {{"CUBE_DISPLAY", "terminal"}, {"CUBE_TERMINAL", mode.name},
                                   {"CUBE_PACING_REPORT", report}});
            terminal.Answer(kQuestion, mode.answer);
            terminal.DrawAt(rate);
            const auto shown = [](int pictures) {
                return [pictures](const std::string& output) { return Count(output, kPictureEnd) >= pictures; };
            };
            ASSERT_TRUE(terminal.WaitUntilShown(shown(10), 30000)) << terminal.Err();
            const std::size_t shown_at_key = terminal.Output().size();
            terminal.Type("q");
            ASSERT_EQ(terminal.Wait(30000), 0) << terminal.Err();

            EXPECT_LE(terminal.MostUnanswered(), 1) << "a picture sent before the last was answered";
            const auto pacing = testing_support::ReadPacingReport(report);
            const std::vector<std::size_t> sizes = PictureSizes(terminal.Output());
            const double frames = pacing.at("frames");
            if (behind) {
                EXPECT_LT(3.0 * static_cast<double>(sizes.size()), frames) << "the refreshes were queued";
            }
            EXPECT_LE(static_cast<double>(sizes.size()), frames + 1);
            // Nor does the terminal hold the frames back (a few refreshes
            // missed are the host's).
            EXPECT_GE(frames, 0.9 * pacing.at("refreshes")) << "the frames waited for the terminal";
            // After the key: the picture on its way, the one that ended the
            // run and the one being drawn when the key came, at most.
            const std::string after_key = terminal.Output().substr(shown_at_key);
            const std::size_t largest = *std::max_element(sizes.begin(), sizes.end());
            EXPECT_LE(Count(after_key, kPictureEnd), 3);
            EXPECT_LE(after_key.size(), 3 * largest + 256);
            // And the terminal was given back its shell.
            EXPECT_NE(after_key.find("\x1b[?25h"), std::string::npos);
        }
    }
}

// The program, then a shell's stand-in: once the run has ended it says so
// and keeps the line typed next, with what the terminal's input held, in
// dir/left.
std::string ProgramThenAShell(const std::string& dir) {
    const std::string path = dir + "/then-a-shell";
    std::ofstream(path) << "#!/bin/sh\n"
                        << kCube << "\necho the run ended\nIFS= read -r left\nprintf %s \"$left\" > " << dir
                        << "/left\n";
    chmod(path.c_str(), 0755);
    return path;
}

TEST(SlowTerminalTest, TheAnswerToThePictureOnItsWayWhenAKeyComesNeverReachesTheShell) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string dir = testing_support::MakeTempDir();
        FakeTerminal terminal(ProgramThenAShell(dir), kSize,
                              {{"CUBE_DISPLAY", "terminal"}, {"CUBE_TERMINAL", mode.name}});
        terminal.Answer(kQuestion, mode.answer);
        terminal.DrawAt(20'000);
        const auto ten = [](const std::string& output) { return Count(output, kPictureEnd) >= 10; };
        ASSERT_TRUE(terminal.WaitUntilShown(ten, 30000)) << terminal.Err();
        terminal.Type("q");
        ASSERT_TRUE(terminal.WaitFor("the run ended", 30000)) << terminal.Err();
        terminal.Type("\n");
        ASSERT_EQ(terminal.Wait(30000), 0) << terminal.Err();
        const std::string left = testing_support::ReadFile(dir + "/left");
        EXPECT_EQ(left.find('\x1b'), std::string::npos) << "the shell was left an answer: " << left.substr(1);
    }
}

TEST(SlowTerminalTest, ATerminalThatNeverAnswersStillGetsPictures) {
    FakeTerminal terminal(kCube, kSize, {{"CUBE_DISPLAY", "terminal"}, {"CUBE_TERMINAL", "braille"}});
    const auto three = [](const std::string& output) { return Count(output, kPictureEnd) >= 3; };
    EXPECT_TRUE(terminal.WaitUntilShown(three, 20000));
    terminal.Type("q");
    EXPECT_EQ(terminal.Wait(20000), 0) << terminal.Err();
}

TEST(SlowTerminalTest, ATerminalThatAnswersEveryQuestionTwiceRunsOnUntilAKey) {
    // A multiplexer and the terminal behind it may both answer.
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string report = testing_support::MakeTempDir() + "/pacing";
        FakeTerminal terminal(kCube, kSize,
                              {{"CUBE_DISPLAY", "terminal"}, {"CUBE_TERMINAL", mode.name},
                               {"CUBE_PACING_REPORT", report}});
        terminal.AnswerTwice(kQuestion, mode.answer);
        const auto many = [](const std::string& output) { return Count(output, kPictureEnd) >= 30; };
        EXPECT_TRUE(terminal.WaitUntilShown(many, 20000)) << "a second answer ended the run";
        EXPECT_FALSE(terminal.Wait(0).has_value()) << "a second answer ended the run";
        terminal.Type("q");
        ASSERT_EQ(terminal.Wait(20000), 0) << terminal.Err();
        EXPECT_GE(testing_support::ReadPacingReport(report).at("frames"), 30);
    }
}

}  // namespace
