/*
 * Runs a program on the slave side of a pseudo-terminal and plays the terminal from the master
 * side. ReadOnce does the work: it takes what the program wrote, keeps it, and types the set
 * answers to the questions found in it, at once or, with a drawing speed set, when the bytes
 * before them count as drawn. There is no thread behind it, so output is read and questions are
 * answered only while a call such as WaitFor or Wait is running. BrailleScreen separately replays
 * captured output into a map of braille cells, from which Extent measures the drawn area.
 */
#include "tests/support/fake_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "tests/support/run_program.h"

extern char** environ;

namespace testing_support {

namespace {

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t NowMs() { return NowUs() / 1000; }

}  // namespace

FakeTerminal::FakeTerminal(const std::string& program, Size size, const std::map<std::string, std::string>& env,
                           const std::string& typed) {
    err_path_ = MakeTempDir() + "/err";
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave_name = ptsname(master_);
    winsize ws {};
    ws.ws_col = static_cast<unsigned short>(size.cols);
    ws.ws_row = static_cast<unsigned short>(size.rows);
    ws.ws_xpixel = static_cast<unsigned short>(size.pixel_width);
    ws.ws_ypixel = static_cast<unsigned short>(size.pixel_height);
    // Set before the fork, so the program finds this size the first time it asks.
    ioctl(master_, TIOCSWINSZ, &ws);
    // Opened here so that what is typed waits in its input.
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return;
    if (!typed.empty()) Type(typed);
    pid_ = fork();
    if (pid_ == 0) {
        // Only a session leader without a controlling terminal can take one, so setsid has to come
        // before TIOCSCTTY.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // The names are copied first because unsetenv changes environ, which must not happen while
        // it is being walked.
        std::vector<std::string> names;
        for (char** e = environ; *e != nullptr; ++e) names.emplace_back(*e, std::strcspn(*e, "="));
        for (const std::string& name : names) {
            if (name.rfind("CUBE_", 0) == 0 || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "TMUX" ||
                name == "KITTY_WINDOW_ID") {
                unsetenv(name.c_str());
            }
        }
        // A UTF-8 xterm in colour unless the test says otherwise.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "NO_COLOR"}) unsetenv(name);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        // Applied last, so the test's own entries win over the removals and defaults above; the
        // value kUnset removes a name instead of setting it.
        for (const auto& [name, value] : env) {
            if (value == kUnset) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, only the program's side holds the slave open, and its closing
    // shows up as the end of reading on the master.
    close(slave);
}

FakeTerminal::~FakeTerminal() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        Wait(5000);
    }
    if (master_ >= 0) close(master_);
}

// A write may take only part of the bytes, so it goes on from where the last one stopped; an error
// other than an interruption drops the rest.
void FakeTerminal::Type(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

// Returns false if the last piece read is still being drawn when the time is up. Otherwise it
// sends the answers held back in due_, so a slow terminal replies only after drawing what came
// with the question.
bool FakeTerminal::DoneDrawing(int timeout_ms) {
    const std::int64_t left_us = drawn_at_us_ - NowUs();
    if (left_us > 0) {
        // Drawing is what this terminal is doing meanwhile.
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(left_us, timeout_ms * 1000LL)));
        if (NowUs() < drawn_at_us_) return false;
    }
    for (const std::string& answer : due_) Type(answer);
    due_.clear();
    return true;
}

// True means more may come, and that includes a timeout, an interruption and a drawing not yet
// finished; false means the program's side is closed.
bool FakeTerminal::ReadOnce(int timeout_ms) {
    if (!DoneDrawing(std::max(0, timeout_ms))) return true;
    pollfd fd {master_, POLLIN, 0};
    if (poll(&fd, 1, std::max(0, timeout_ms)) <= 0) return true;
    char buffer[65536];
    // At a limited speed it reads in small pieces, so the program's unread output stays in the
    // terminal and can hold the program back.
    const std::size_t most = bytes_per_second_ > 0 ? kDrawnAtOnce : sizeof buffer;
    const ssize_t n = read(master_, buffer, most);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;  // EIO: the program's side is closed and all it wrote is read
    const std::string got(buffer, static_cast<std::size_t>(n));
    // Second copies of earlier answers go out with the next output to arrive. Taking them before
    // the search below keeps a copy added in this read for a later one.
    Type(std::exchange(again_, {}));
    shown_ += got.size();
    if (keep_) output_ += got;
    // The time the piece takes at the set speed: 1000 bytes at 50000 bytes per second put the end
    // 20000 us from now.
    if (bytes_per_second_ > 0) drawn_at_us_ = NowUs() + static_cast<std::int64_t>(n) * 1'000'000 / bytes_per_second_;
    // A question may be split across reads: look in what came with the
    // end of the last read.
    const std::string window = tail_ + got;
    for (const auto& [question, answer, twice] : answers_) {
        for (std::size_t at = window.find(question); at != std::string::npos; at = window.find(question, at + 1)) {
            // A match lying wholly in the old tail was answered in an earlier read. With a tail of
            // 64 bytes, a 4-byte question at 60 is skipped, while one at 61 ends in the new bytes
            // and is answered.
            if (at + question.size() <= tail_.size()) continue;
            if (bytes_per_second_ > 0) {
                due_.push_back(answer);
            } else {
                Type(answer);
            }
            if (twice) again_ += answer;
        }
    }
    most_unanswered_ = std::max(most_unanswered_, static_cast<int>(due_.size()));
    // 64 bytes are enough to find a split question of up to 65 bytes, since at least one of its
    // bytes is in the next read.
    tail_ = window.substr(window.size() > 64 ? window.size() - 64 : 0);
    return true;
}

bool FakeTerminal::WaitFor(const std::string& text, int timeout_ms) {
    return WaitUntilShown([&](const std::string& output) { return output.find(text) != std::string::npos; },
                          timeout_ms);
}

// The text is tested before each read, so output that is already there succeeds even with a
// timeout of 0. Only output kept in output_ is seen.
bool FakeTerminal::WaitUntilShown(const std::function<bool(const std::string& output)>& shown, int timeout_ms) {
    const std::int64_t deadline = NowMs() + timeout_ms;
    while (!shown(output_)) {
        if (NowMs() >= deadline || !ReadOnce(static_cast<int>(deadline - NowMs()))) return false;
    }
    return true;
}

// Reads at least once even if the deadline has passed, as ReadOnce treats a negative time as 0.
void FakeTerminal::ReadToTheEnd(std::int64_t deadline) {
    while (ReadOnce(static_cast<int>(deadline - NowMs())) && NowMs() < deadline) {
    }
}

// Goes on reading while it waits, because a program blocked on writing to a full terminal would
// never exit. A program ended by signal 9 gives 137.
std::optional<int> FakeTerminal::Wait(int timeout_ms) {
    const std::int64_t deadline = NowMs() + timeout_ms;
    while (!status_ && pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (NowMs() >= deadline) return std::nullopt;
        if (!ReadOnce(10)) {
            // The terminal is closed on the program's side: it is ending.
            waitpid(pid_, &status, 0);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    // What the program wrote last may still be on its way through the
    // terminal after it has exited: read until the terminal says no more
    // can come, however little of the caller's time is left.
    if (status_) ReadToTheEnd(std::max(deadline, NowMs() + kEndMs));
    return status_;
}

std::string FakeTerminal::Err() const { return ReadFile(err_path_); }

// The terminal's four flag words as text, so two calls can be compared as strings; empty if they
// cannot be read.
std::string FakeTerminal::Settings() const {
    termios t {};
    if (tcgetattr(master_, &t) != 0) return {};
    return std::to_string(t.c_iflag) + " " + std::to_string(t.c_oflag) + " " + std::to_string(t.c_lflag) + " " +
           std::to_string(t.c_cflag);
}

// Follows the cursor through the output, counting rows and columns from 0, and acts only on the
// sequences that place the cursor or clear the screen; other escape sequences are skipped without
// moving it.
BrailleScreen::BrailleScreen(const std::string& out) {
    int row = 0, col = 0;
    for (std::size_t i = 0; i < out.size();) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == 0x1b && i + 1 < out.size()) {
            const char kind = out[i + 1];
            if (kind == '[') {
                std::size_t end = i + 2;
                while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
                if (end < out.size() && out[end] == 'H') {
                    // Positions in the sequence count from 1: "12;40" becomes row 11, column 39,
                    // and without a semicolon the column is 0.
                    const std::string p = out.substr(i + 2, end - i - 2);
                    row = std::atoi(p.c_str()) - 1;
                    col = p.find(';') == std::string::npos ? 0 : std::atoi(p.c_str() + p.find(';') + 1) - 1;
                } else if (end < out.size() && out[end] == 'J') {
                    dots.clear();
                }
                i = end + 1;
            } else if (kind == 'P' || kind == '_') {
                // The contents of these strings run up to ESC backslash and are not text on the
                // screen; an unfinished one swallows the rest of the output.
                const std::size_t end = out.find("\x1b\\", i + 2);
                i = end == std::string::npos ? out.size() : end + 2;
            } else {
                i += 2;
            }
        } else if (c == 0xE2 && i + 2 < out.size()) {
            // Joins the three UTF-8 bytes into a code point: E2 A0 81 gives 0x2801, whose low byte
            // 0x01 is the pattern of dots.
            const unsigned code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(out[i + 1]) & 0x3Fu) << 6) |
                                  (static_cast<unsigned char>(out[i + 2]) & 0x3Fu);
            if (code >= 0x2800 && code <= 0x28FF) dots[{row, col}] = static_cast<int>(code - 0x2800);
            ++col;
            i += 3;
        } else if (c == '\n') {
            ++row, ++i;
        } else if (c == '\r') {
            col = 0, ++i;
        } else {
            if (c == ' ') dots.erase({row, col});
            ++col, ++i;
        }
    }
}

// Gives the outermost dots, both ends included, in dots rather than cells. With no dot set it
// returns false and leaves the four results untouched.
bool BrailleScreen::Extent(int* left, int* top, int* right, int* bottom) const {
    // The bits of U+2800 by dot: column 0 rows 0-3, then column 1.
    constexpr int kBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    bool any = false;
    for (const auto& [at, bits] : dots) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 2; ++c) {
                if (!(bits & kBit[r][c])) continue;
                // A cell is 2 dots wide and 4 high: row 2, column 5 with r = 3 and c = 1 is the
                // dot at x = 11, y = 11.
                const int x = at.second * 2 + c, y = at.first * 4 + r;
                // The first dot sets all four edges, so the caller's starting values do not
                // matter.
                if (!any) *left = *right = x, *top = *bottom = y;
                *left = std::min(*left, x), *right = std::max(*right, x);
                *top = std::min(*top, y), *bottom = std::max(*bottom, y);
                any = true;
            }
        }
    }
    return any;
}

}  // namespace testing_support
