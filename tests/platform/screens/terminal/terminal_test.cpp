// The terminal screen in a real terminal (tmux), driven as a user would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/child.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/library_message.h"
#include "tests/support/run_program.h"
#include "tests/support/wait.h"

namespace {

using testing_support::Child;
using testing_support::FakeTerminal;
using testing_support::ProcessState;
using testing_support::WaitForLine;
using testing_support::WaitUntil;

using Lines = std::vector<std::string>;

bool Contains(const Lines& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// One tmux server of our own, one pane running a shell command.
// Commands end with printf and sleep, not echo: a newline on the last row,
// or tmux's note that the pane has died, would scroll the picture.
class Tmux {
public:
    Tmux(const std::string& command, int cols, int rows)
        : socket_("cube-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)) {
        // Detached, tmux draws no status line: the pane is cols x rows.
        Run({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s", "t",
             "env -u LC_ALL -u LC_CTYPE -u NO_COLOR TERM=xterm-256color LANG=C.UTF-8 bash -c '" + command + "'"});
        Run({"set-option", "-t", "t", "remain-on-exit", "on"});
    }
    ~Tmux() { Run({"kill-server"}); }

    Lines Capture() {
        Lines lines;
        std::string text = Run({"capture-pane", "-p", "-t", "t"}), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        if (!line.empty()) lines.push_back(line);
        return lines;
    }

    // The pane once shown(its lines) holds, or as it was after timeout_ms.
    Lines CaptureWhen(const std::function<bool(const Lines&)>& shown, int timeout_ms) {
        Lines lines;
        WaitUntil(timeout_ms, [&] { return shown(lines = Capture()); }, 50);
        return lines;
    }
    // Waits until some line of the pane contains `text`.
    bool WaitFor(const std::string& text, int timeout_ms) {
        return Contains(CaptureWhen([&](const Lines& lines) { return Contains(lines, text); }, timeout_ms), text);
    }

    void Keys(const std::string& keys) { Run({"send-keys", "-t", "t", keys}); }
    // A tmux format of the pane, "#{cursor_flag}" say.
    std::string Format(const std::string& format) {
        std::string text = Run({"display-message", "-p", "-t", "t", format});
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void KillPane() { Run({"kill-pane", "-t", "t"}); }
    void Resize(int cols, int rows) {
        Run({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
    }

private:
    std::string Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        Child tmux(args, {});
        tmux.Wait(10000);
        return tmux.Out();
    }

    std::string socket_;
    static int counter_;
};

int Tmux::counter_ = 0;

// The pane as a grid of Braille dot patterns (0 for anything else).
struct Grid {
    std::vector<std::vector<int>> cells;

    explicit Grid(const Lines& lines) {
        for (const auto& line : lines) {
            std::vector<int> row;
            for (std::size_t i = 0; i < line.size();) {
                const unsigned char c = static_cast<unsigned char>(line[i]);
                if (c == 0xE2 && i + 2 < line.size()) {
                    const unsigned code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(line[i + 1]) & 0x3Fu) << 6) |
                                          (static_cast<unsigned char>(line[i + 2]) & 0x3Fu);
                    row.push_back(code >= 0x2800 && code <= 0x28FF ? static_cast<int>(code - 0x2800) : 0);
                    i += 3;
                } else {
                    row.push_back(0);
                    i += (c < 0x80) ? 1 : (c >= 0xF0 ? 4 : (c >= 0xE0 ? 3 : 2));
                }
            }
            cells.push_back(row);
        }
    }

    struct Box {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    };
    Box LitBox() const {
        Box b;
        for (int y = 0; y < static_cast<int>(cells.size()); ++y) {
            for (int x = 0; x < static_cast<int>(cells[y].size()); ++x) {
                if (!cells[y][x]) continue;
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
        }
        return b;
    }
    bool Lit(int x, int y) const {
        return y >= 0 && y < static_cast<int>(cells.size()) && x >= 0 && x < static_cast<int>(cells[y].size()) && cells[y][x];
    }
};

// Where a pixel of the 640x350 mode lands in a cols x rows terminal with
// cells twice as tall as wide: a 4:3 area over all rows but the last.
struct Mapping {
    double left, top, width, height;
    Mapping(int cols, int rows) {
        height = rows - 1;
        width = std::round(height * 2 * 4 / 3.0);
        if (width > cols) {
            width = cols;
            height = std::round(width * 3 / 8.0);
        }
        left = std::floor((cols - width) / 2);
        top = std::floor((rows - 1 - height) / 2);
    }
    double X(double px) const { return left + px * width / 640; }
    double Y(double py) const { return top + py * height / 350; }
    // How many columns, and rows, so many pixels span.
    double Cols(double px) const { return px * width / 640; }
    double Rows(double py) const { return py * height / 350; }
};

const std::string kCube = CUBE_BINARY;

void ExpectSquareWithDiagonal(const Grid& grid, const Mapping& m) {
    const auto box = grid.LitBox();
    ASSERT_GE(box.right, 0) << "nothing drawn";
    EXPECT_NEAR(box.left, m.X(264), 1.0);
    EXPECT_NEAR(box.right, m.X(374), 1.0);
    EXPECT_NEAR(box.top, m.Y(119), 1.0);
    EXPECT_NEAR(box.bottom, m.Y(229), 1.0);
    // Every lit cell is on the square's border or on its diagonal.
    for (int y = box.top; y <= box.bottom; ++y) {
        for (int x = box.left; x <= box.right; ++x) {
            if (!grid.Lit(x, y)) continue;
            const bool border = x <= box.left + 1 || x >= box.right - 1 || y <= box.top + 1 || y >= box.bottom - 1;
            const double t = (y - box.top) / static_cast<double>(box.bottom - box.top);
            const bool diagonal = std::abs(x - (box.left + t * (box.right - box.left))) <= 1.5;
            EXPECT_TRUE(border || diagonal) << x << "," << y << " in " << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
        }
    }
    // The diagonal is unbroken.
    for (int y = box.top + 2; y <= box.bottom - 2; ++y) {
        const double t = (y - box.top) / static_cast<double>(box.bottom - box.top);
        const int x = static_cast<int>(std::lround(box.left + t * (box.right - box.left)));
        EXPECT_TRUE(grid.Lit(x - 1, y) || grid.Lit(x, y) || grid.Lit(x + 1, y)) << "diagonal broken at row " << y;
    }
}

void ExpectCubeInProportion(const Grid& grid, const Mapping& m) {
    const auto box = grid.LitBox();
    ASSERT_GE(box.right, 0) << "no Braille on the screen";
    EXPECT_GE(box.left, m.X(319 - 88) - 1);
    EXPECT_LE(box.right, m.X(319 + 88) + 1);
    EXPECT_GE(box.top, m.Y(174 - 88) - 1);
    EXPECT_LE(box.bottom, m.Y(174 + 88) + 1);
    // Never smaller than the far side alone, 90 pixels.
    EXPECT_GE(box.right - box.left, m.Cols(90) - 2);
    EXPECT_GE(box.bottom - box.top, m.Rows(90) - 2);
}

// Whether the pane shows the cube: a picture at least as large as its far side alone.
bool ShowsTheCube(const Lines& lines, const Mapping& m) {
    const auto box = Grid(lines).LitBox();
    return box.right >= 0 && box.right - box.left >= m.Cols(90) - 2 && box.bottom - box.top >= m.Rows(90) - 2;
}

// The pane once the cube is drawn on it (a slow machine takes a while to start).
Lines CaptureWhenDrawn(Tmux& tmux, const Mapping& m) {
    return tmux.CaptureWhen([&](const Lines& lines) { return ShowsTheCube(lines, m); }, 10000);
}

// After a stop: the picture drawn anew over the whole pane, what the shell wrote meanwhile gone.
bool DrawnAnew(const Lines& lines, const Mapping& m) { return !Contains(lines, "Stopped") && ShowsTheCube(lines, m); }

TEST(TerminalTest, LastPictureStaysAndTheKeyIsLeftForTheShell) {
    const std::string dir = testing_support::MakeTempDir();
    Tmux tmux("stty -g > " + dir + "/before; " + kCube + "; printf status=$?; stty -g > " + dir +
                  "/after; read -rsn1 k; printf \"[$k]\"; sleep 30",
              100, 30);
    // Centred and in proportion: within 87 pixels of the centre.
    ExpectCubeInProportion(Grid(CaptureWhenDrawn(tmux, Mapping(100, 30))), Mapping(100, 30));

    tmux.Keys("q");
    ASSERT_TRUE(tmux.WaitFor("[q]", 5000));
    const auto lines = tmux.Capture();
    const Grid after(lines);
    const auto last = after.LitBox();
    EXPECT_GE(last.right, 0) << "the last picture stayed";
    int status_line = -1, key_line = -1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i].find("status=0") != std::string::npos) status_line = i;
        if (lines[i].find("[q]") != std::string::npos) key_line = i;
    }
    EXPECT_EQ(status_line, 29) << "the cursor came back on the line below the picture";
    EXPECT_EQ(key_line, 29);
    EXPECT_LT(last.bottom, 29);
    const std::string saved = testing_support::ReadFile(dir + "/before");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(testing_support::ReadFile(dir + "/after"), saved);
}

TEST(TerminalTest, KeyAt128LeavesTheSquareWithItsDiagonal) {
    for (auto [cols, rows] : {std::pair{100, 30}, std::pair{80, 24}, std::pair{200, 60}, std::pair{60, 40}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        // The virtual clock: a late frame on a busy machine must not change which frame is last.
        Tmux tmux("CUBE_CLOCK=virtual CUBE_KEY_AT=128 " + kCube + "; printf done; sleep 30", cols, rows);
        ASSERT_TRUE(tmux.WaitFor("done", 10000));
        ExpectSquareWithDiagonal(Grid(tmux.Capture()), Mapping(cols, rows));
    }
}

TEST(TerminalTest, SettingsAreRestoredExactlyAfterSignals) {
    const std::string dir = testing_support::MakeTempDir();
    // A crash (SEGV) puts the terminal back too, then dies of the same signal.
    // (SIGINT and SIGQUIT cannot reach a background job of a script.)
    for (auto [name, number] : {std::pair{"TERM", 15}, std::pair{"HUP", 1}, std::pair{"SEGV", 11}}) {
        SCOPED_TRACE(name);
        const std::string before = dir + "/before-" + name, after = dir + "/after-" + name, pid = dir + "/pid-" + name;
        Tmux tmux("stty -g > " + before + "; " + kCube + " </dev/tty & echo $! > " + pid +
                      "; wait $!; echo status=$?; stty -g > " + after,
                  80, 24);
        // The signal comes while the run has the terminal: its picture is on it.
        ASSERT_TRUE(ShowsTheCube(CaptureWhenDrawn(tmux, Mapping(80, 24)), Mapping(80, 24)));
        const pid_t cube = std::atoi(WaitForLine(pid, 5000).c_str());
        ASSERT_GT(cube, 0);
        ASSERT_EQ(kill(cube, number), 0);
        ASSERT_TRUE(tmux.WaitFor("status=" + std::to_string(128 + number), 10000));
        const std::string saved = testing_support::ReadFile(before);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(WaitForLine(after, 5000), saved);
    }
}

// Memory running out ends the run as it did ("Abnormal program
// termination", status 3), early in the run or well into it, and the
// terminal is put back first: its settings as they were, the cursor shown.
TEST(TerminalTest, RunningOutOfMemoryPutsTheTerminalBack) {
    const FakeTerminal::Size size{100, 30, 1000, 600};
    // The settings of a terminal that no program has changed.
    FakeTerminal untouched("/bin/true", size, {});
    ASSERT_EQ(untouched.Wait(10000), 0);
    const std::string before = untouched.Settings();
    ASSERT_FALSE(before.empty());
    for (int allocation : {3000, 20000}) {
        SCOPED_TRACE(allocation);
        FakeTerminal terminal(CUBE_ALLOC_FAULT_BINARY, size,
                              {{"CUBE_DISPLAY", "terminal"}, {"CUBE_CLOCK", "virtual"}, {"CUBE_KEY_AT", "100000"},
                               {"CUBE_TEST_FAIL_ALLOCATION", std::to_string(allocation)}});
        terminal.Answer("\x1b[c", "\x1b[?62;22c");
        ASSERT_EQ(terminal.Wait(20000), 3) << terminal.Err();
        EXPECT_EQ(terminal.Err(), "Abnormal program termination\n");
        EXPECT_EQ(terminal.Settings(), before) << "canonical input and echo are back";
        const std::string& out = terminal.Output();
        const std::size_t hidden = out.rfind("\x1b[?25l");
        ASSERT_NE(hidden, std::string::npos) << "the run had the terminal";
        EXPECT_NE(out.find("\x1b[?2026l"), std::string::npos) << "and drew in it";
        EXPECT_NE(out.find("\x1b[?25h", hidden), std::string::npos) << "the cursor is shown again";
    }
}

TEST(TerminalTest, ATerminalThatGoesAwayEndsTheRunCleanly) {
    const std::string dir = testing_support::MakeTempDir();
    // With hang-ups ignored, a closed terminal shows as failing writes (EIO).
    Tmux tmux("trap \"\" HUP; " + kCube + " 2> " + dir + "/err; echo $? > " + dir + "/status", 80, 24);
    ASSERT_TRUE(ShowsTheCube(CaptureWhenDrawn(tmux, Mapping(80, 24)), Mapping(80, 24))) << "the run draws in the pane";
    tmux.KillPane();
    EXPECT_EQ(WaitForLine(dir + "/status", 5000), "1\n");
    EXPECT_EQ(testing_support::ReadFile(dir + "/err").rfind("cube: the terminal went away: ", 0), 0u)
        << testing_support::ReadFile(dir + "/err");
}

TEST(TerminalTest, ResizeLaysThePictureOutAfresh) {
    Tmux tmux("CUBE_KEY_AT=256 " + kCube + "; printf done; sleep 30", 80, 24);
    // Resized while the cube turns at the first size.
    ASSERT_TRUE(ShowsTheCube(CaptureWhenDrawn(tmux, Mapping(80, 24)), Mapping(80, 24)));
    tmux.Resize(150, 50);
    ASSERT_TRUE(tmux.WaitFor("done", 10000));
    // The last picture, whole, at the new size; nothing left of the old one.
    ExpectCubeInProportion(Grid(tmux.Capture()), Mapping(150, 50));
}

TEST(TerminalTest, KeystrokeWaitingAtTheStartGivesExactlyOneFrame) {
    Tmux first("CUBE_KEY_AT=1 " + kCube + "; printf done; sleep 30", 100, 30);
    ASSERT_TRUE(first.WaitFor("done", 10000));
    const auto one_frame = Grid(first.Capture()).cells;

    // The shell starts the program once told to, with the key in the terminal's input by then.
    const std::string go = testing_support::MakeTempDir() + "/go";
    Tmux typed_early("until [ -e " + go + " ]; do sleep 0.01; done; " + kCube + "; printf done; sleep 30", 100, 30);
    typed_early.Keys("z");  // typed while the shell still waits
    ASSERT_TRUE(typed_early.WaitFor("z", 5000)) << "the terminal echoes the key it has";
    ASSERT_TRUE(std::ofstream(go).good());
    ASSERT_TRUE(typed_early.WaitFor("done", 10000));
    EXPECT_EQ(Grid(typed_early.Capture()).cells, one_frame);
    EXPECT_FALSE(Grid(typed_early.Capture()).cells.empty());
}

// An interactive shell in the pane, for job control.
std::string Shell() { return "PS1=\"$ \" bash --norc --noprofile -i"; }

std::string PaneSettings(Tmux& tmux) {
    const std::string path = testing_support::MakeTempDir() + "/now";
    tmux.Keys("stty -g > " + path);
    tmux.Keys("Enter");
    return WaitForLine(path, 5000);
}

// The program the pane's shell has started, once it runs (0 if it does not).
pid_t ProgramInPane(Tmux& tmux) {
    const std::string shell = tmux.Format("#{pane_pid}");
    pid_t found = 0;
    WaitUntil(5000, [&] {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
            // "pid (name) state parent ..."
            std::istringstream stat(testing_support::ReadFile(entry.path() / "stat"));
            std::string pid, name, state, parent;
            if (stat >> pid >> name >> state >> parent && name == "(cube)" && parent == shell) {
                found = std::atoi(pid.c_str());
            }
        }
        return found > 0;
    });
    return found;
}

// How often the process has given up the processor: where this grew, it ran meanwhile.
long long ContextSwitches(pid_t pid) {
    std::istringstream status(testing_support::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    long long switches = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos) switches += std::atoll(line.c_str() + line.find(':') + 1);
    }
    return switches;
}

// Whether the process, having run since it had made `switches`, is stopped again, waiting up to timeout_ms.
bool StoppedAfter(pid_t pid, long long switches, int timeout_ms) {
    return WaitUntil(timeout_ms, [&] { return ContextSwitches(pid) > switches && ProcessState(pid) == 'T'; });
}

TEST(TerminalTest, CtrlZPutsTheTerminalBackAndFgTakesItAgain) {
    Tmux tmux(Shell(), 100, 30);
    ASSERT_TRUE(tmux.WaitFor("$", 5000));
    const std::string before = PaneSettings(tmux);
    ASSERT_FALSE(before.empty());
    tmux.Keys("clear; " + kCube);
    tmux.Keys("Enter");
    const Mapping pane(100, 30);
    ASSERT_TRUE(ShowsTheCube(CaptureWhenDrawn(tmux, pane), pane)) << "the cube turns";

    tmux.Keys("C-z");
    ASSERT_TRUE(tmux.WaitFor("Stopped", 5000));
    // Stopped: the shell's line below the picture, the settings as they were.
    const auto stopped = tmux.Capture();
    int stopped_line = -1;
    for (int i = 0; i < static_cast<int>(stopped.size()); ++i) {
        if (stopped[i].find("Stopped") != std::string::npos) stopped_line = i;
    }
    EXPECT_GT(stopped_line, Grid(stopped).LitBox().bottom);
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1") << "the cursor is shown";
    EXPECT_EQ(PaneSettings(tmux), before);

    tmux.Keys("fg");
    tmux.Keys("Enter");
    // Going on: the whole picture drawn again over what the shell wrote,
    // the keyboard taken again: typed keys are not echoed, one ends the run.
    const auto resumed = tmux.CaptureWhen([&](const Lines& lines) { return DrawnAnew(lines, pane); }, 10000);
    for (const auto& line : resumed) EXPECT_EQ(line.find("Stopped"), std::string::npos) << line;
    ExpectCubeInProportion(Grid(resumed), pane);
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "0") << "the cursor is hidden again";
    tmux.Keys("C-u");  // ends the run, and then only clears the shell's line
    ASSERT_TRUE(tmux.WaitFor("$", 5000));
    tmux.Keys("echo status=$?");
    tmux.Keys("Enter");
    EXPECT_TRUE(tmux.WaitFor("status=0", 5000));
    EXPECT_EQ(PaneSettings(tmux), before);
}

TEST(TerminalTest, BackgroundStopsUntilForeground) {
    Tmux tmux(Shell(), 100, 30);
    ASSERT_TRUE(tmux.WaitFor("$", 5000));
    const std::string before = PaneSettings(tmux);
    // Started in the background, or sent there with bg: it stops when it
    // would take the terminal, and goes on in the foreground.
    const Mapping pane(100, 30);
    for (const std::string start : {"&", "bg"}) {
        SCOPED_TRACE(start);
        tmux.Keys("clear; " + kCube + (start == "&" ? " &" : ""));
        tmux.Keys("Enter");
        const pid_t cube = ProgramInPane(tmux);
        ASSERT_GT(cube, 0);
        long long switches = 0;
        if (start == "bg") {
            ASSERT_TRUE(ShowsTheCube(CaptureWhenDrawn(tmux, pane), pane)) << "the cube turns";
            tmux.Keys("C-z");
            ASSERT_TRUE(tmux.WaitFor("Stopped", 5000));
            switches = ContextSwitches(cube);
            tmux.Keys("bg");
            tmux.Keys("Enter");
        }
        ASSERT_TRUE(StoppedAfter(cube, switches, 5000)) << "it ran in the background and stopped";
        tmux.Keys("jobs");
        tmux.Keys("Enter");
        ASSERT_TRUE(tmux.WaitFor("Stopped", 5000));
        EXPECT_EQ(PaneSettings(tmux), before);
        tmux.Keys("fg");
        tmux.Keys("Enter");
        const auto resumed = tmux.CaptureWhen([&](const Lines& lines) { return DrawnAnew(lines, pane); }, 10000);
        ExpectCubeInProportion(Grid(resumed), pane);
        tmux.Keys("C-u");
        ASSERT_TRUE(tmux.WaitFor("$", 5000));
        tmux.Keys("clear; echo status=$?");
        tmux.Keys("Enter");
        EXPECT_TRUE(tmux.WaitFor("status=0", 5000));
    }
}

TEST(TerminalTest, WithStandardInputNotATerminalTheKeyboardIsTheTerminal) {
    Tmux tmux(kCube + " < /dev/null; printf status=$?; sleep 30", 100, 30);
    ExpectCubeInProportion(Grid(CaptureWhenDrawn(tmux, Mapping(100, 30))), Mapping(100, 30));
    tmux.Keys("q");
    ASSERT_TRUE(tmux.WaitFor("status=0", 5000));
    for (const auto& line : tmux.Capture()) EXPECT_EQ(line.find("q"), std::string::npos) << "not echoed: " << line;
}

TEST(TerminalTest, SixelInATerminalWithoutItIsNoGraphicsMode) {
    // tmux answers the device attributes itself, without sixel.
    const std::string dir = testing_support::MakeTempDir();
    Tmux tmux("CUBE_TERMINAL=sixel " + kCube + " 2> " + dir + "/err; printf status=$?; sleep 30", 100, 30);
    ASSERT_TRUE(tmux.WaitFor("status=255", 10000));
    EXPECT_TRUE(tmux.WaitFor(std::string(testing_support::kLibraryMessage), 1000));
    EXPECT_NE(testing_support::ReadFile(dir + "/err").find("CUBE_TERMINAL=sixel: this terminal does not show sixel pictures"),
              std::string::npos)
        << testing_support::ReadFile(dir + "/err");
}

TEST(TerminalTest, NotATerminalMeansNoGraphicsMode) {
    testing_support::RunOptions options;
    options.env = {{"CUBE_DISPLAY", "terminal"}};
    const auto r = testing_support::RunProgram(CUBE_BINARY, options);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, testing_support::kLibraryOutput);
    EXPECT_EQ(r.err, "cube: CUBE_DISPLAY=terminal: standard output is not a terminal\n");
}

}  // namespace
