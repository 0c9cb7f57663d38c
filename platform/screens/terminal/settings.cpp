/*
 * Switches the keyboard's terminal to unbuffered, unechoed input and back. Take saves the settings
 * that PutBack sets again, so it must come before PutBack and TakeAgain; PrepareRestore may run
 * many times in between, and PutBack writes what the latest one made. The resize flag and the
 * restore index are shared with signal handlers, hence sig_atomic_t.
 */
#include "platform/screens/terminal/settings.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc {

namespace {

volatile sig_atomic_t g_resized = 0;

void OnResize(int) { g_resized = 1; }

// Compares device numbers, so descriptors opened separately on one terminal device match; a failed
// fstat counts as different.
bool SameTerminal(int a, int b) {
    struct stat sa {}, sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

void WriteRaw(const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(STDOUT_FILENO, bytes + done, size - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void WatchResizes() {
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    // A read or write interrupted by a resize goes on instead of failing with EINTR, at which
    // WriteRaw would stop.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

bool TakeResized() {
    if (!g_resized) return false;
    // Cleared before the caller reads the size, so a resize arriving meanwhile is reported by the
    // next call.
    g_resized = 0;
    return true;
}

bool ReadWindowSize(TerminalSize* size) {
    winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    *size = TerminalSize{ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
    return true;
}

TerminalSettings::TerminalSettings() {
    keyboard_ = isatty(STDIN_FILENO) ? STDIN_FILENO : open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    own_keyboard_ = keyboard_ >= 0 && keyboard_ != STDIN_FILENO;
    if (keyboard_ >= 0 && !isatty(keyboard_)) {
        close(keyboard_);
        keyboard_ = -1;
        own_keyboard_ = false;
    }
}

TerminalSettings::~TerminalSettings() {
    if (own_keyboard_) close(keyboard_);
}

bool TerminalSettings::Take(std::string* reason) {
    // Having no keyboard is no failure: the picture can be shown without keys.
    if (keyboard_ < 0) return true;
    if (tcgetattr(keyboard_, &saved_) != 0) {
        *reason = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    raw_ = saved_;
    // ISIG is left as it was, so Ctrl+C and Ctrl+Z still raise signals.
    raw_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    tcsetattr(keyboard_, TCSANOW, &raw_);
    return true;
}

// From the background the kernel stops the process again (SIGTTOU) until
// it is in the foreground, and then this goes on.
bool TerminalSettings::TakeAgain() { return keyboard_ < 0 || tcsetattr(keyboard_, TCSANOW, &raw_) == 0; }

void TerminalSettings::PutBack() const {
    // Read once, so the bytes and the length come from the same buffer.
    const int i = restore_index_;
    WriteRaw(restore_[i], restore_length_[i]);
    if (keyboard_ >= 0) tcsetattr(keyboard_, TCSANOW, &saved_);
}

void TerminalSettings::PrepareRestore(int row) {
    const int next = 1 - restore_index_;
    // Terminal rows count from 1: row 24 gives "25;1H".
    const int n = std::snprintf(restore_[next], sizeof restore_[next], "\x1b[0m\x1b[%d;1H\x1b[?25h", row + 1);
    restore_length_[next] = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Switched last: a signal before this still finds the earlier text whole.
    restore_index_ = next;
}

bool TerminalSettings::InputWaiting() const {
    int waiting = 0;
    return keyboard_ >= 0 && ioctl(keyboard_, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool TerminalSettings::KeyboardIsOutput() const { return keyboard_ >= 0 && SameTerminal(keyboard_, STDOUT_FILENO); }

void TerminalSettings::GiveBack(const std::string& keys) const {
    for (char c : keys) {
        // The first refusal ends it, and the remaining keys are dropped.
        if (ioctl(keyboard_, TIOCSTI, &c) != 0) break;
    }
}

}  // namespace pc
