// Screen `terminal`: the picture in a text terminal (a console, SSH, tmux).
// Does: the 640x350 framebuffer at the monitor's 4:3, fitted to the terminal
//       and centred, in Braille (2x4 dots a cell, a dot lit whenever any
//       pixel under it is lit), white on black from the palette, or as
//       pixels with the kitty graphics protocol or sixel (CUBE_TERMINAL).
//       Each refresh writes only the cells that changed, in one write,
//       inside synchronized-output brackets (terminals without mode 2026
//       ignore them); a resize lays the picture out afresh. The keyboard:
//       non-canonical, no echo; a keystroke is seen without being read, so
//       the one that ends the run is left for the shell. At the end the last
//       picture stays, the cursor comes back on the line below it and the
//       terminal's settings are restored exactly, input not flushed; the
//       same on SIGINT, SIGTERM, SIGHUP and SIGQUIT.
// Lacks: the alternate screen (on purpose: the picture stays); asking the
//        terminal what it supports, since reading its answer would take the
//        user's keystrokes: pixel output is chosen by setting or by TERM.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/adapter/clock.h"
#include "platform/screens/terminal/terminal.h"
#include "platform/screens/terminal/picture.h"
#include "platform/screens/terminal/pixels.h"

namespace pc {

namespace {

volatile sig_atomic_t g_resized = 0;

void OnResize(int) { g_resized = 1; }

void Append(std::vector<char>* out, const char* text) { out->insert(out->end(), text, text + std::strlen(text)); }

void AppendCursor(std::vector<char>* out, int row, int col) {
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, col + 1);
    Append(out, text);
}

void AppendColours(std::vector<char>* out, const Rgb& fg, const Rgb& bg) {
    char text[64];
    std::snprintf(text, sizeof text, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm", fg.r, fg.g, fg.b, bg.r, bg.g, bg.b);
    Append(out, text);
}

TerminalMode ChooseMode(TerminalMode asked) {
    if (asked != TerminalMode::Auto) return asked;
    const char* term = std::getenv("TERM");
    if (std::getenv("TMUX") == nullptr && ((term != nullptr && std::strstr(term, "kitty") != nullptr) ||
                                           std::getenv("KITTY_WINDOW_ID") != nullptr)) {
        return TerminalMode::Kitty;
    }
    return TerminalMode::Braille;
}

class TerminalScreen final : public Screen {
public:
    TerminalScreen(int width, int height, TerminalMode mode, bool keyboard)
        : width_(width), height_(height), mode_(mode), keyboard_(keyboard),
          indices_(static_cast<std::size_t>(width) * height, 0) {}

    bool Start(std::string* reason) {
        if (keyboard_) {
            if (tcgetattr(STDIN_FILENO, &saved_) != 0) {
                *reason = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
                return false;
            }
            termios raw = saved_;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        }
        signal(SIGPIPE, SIG_IGN);
        struct sigaction action {};
        action.sa_handler = OnResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &action, nullptr);
        ReadSize();
        BuildRestore();
        // Like a mode switch, start from an empty screen; what was there
        // scrolls into the terminal's history instead of being erased.
        std::vector<char> out(static_cast<std::size_t>(size_.rows), '\n');
        Append(&out, "\x1b[?25l\x1b[H\x1b[2J");
        Write(out);
        return true;
    }

    void Present(const Picture& picture, std::int64_t) override {
        const Rect changed = picture.Changed();
        CopyRect(picture.pixels, indices_.data(), width_, changed);
        changed_ = Union(changed_, changed);
        palette_ = *picture.palette;
        pending_ = true;
    }

    void BeforeRetrace(const Picture& picture) override { picture.TouchForCopy(indices_.data()); }

    void Update() override {
        if (g_resized) {
            g_resized = 0;
            ReadSize();
            BuildRestore();
            full_redraw_ = true;
            pending_ = true;
        }
        if (pending_) Show();
    }

    bool KeyWaiting() override {
        if (gone_) return true;
        int waiting = 0;
        return ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
    }

    std::string Finish(const Picture& last) override {
        Present(last, 0);
        Update();
        Restore();
        if (gone_) return "cube: the terminal went away: " + std::string(std::strerror(write_errno_));
        return {};
    }

    std::int64_t FirstShownNs() const override { return first_shown_ns_; }
    std::string Report() const override {
        // The first write is the whole picture; the rest are the changes.
        std::vector<std::size_t> changes(bytes_per_show_.begin() + (bytes_per_show_.empty() ? 0 : 1), bytes_per_show_.end());
        std::sort(changes.begin(), changes.end());
        const std::size_t median = changes.empty() ? 0 : changes[changes.size() / 2];
        const std::size_t most = changes.empty() ? 0 : changes.back();
        return "terminal_size " + std::to_string(size_.cols) + "x" + std::to_string(size_.rows) +
               "\nterminal_writes " + std::to_string(bytes_per_show_.size()) + "\nterminal_bytes_median " +
               std::to_string(median) + "\nterminal_bytes_max " + std::to_string(most) + "\n";
    }

    void Restore() override {
        // Signal-safe: only write and tcsetattr, on bytes made beforehand.
        if (restored_) return;
        restored_ = true;
        std::size_t done = 0;
        while (done < restore_length_) {
            const ssize_t n = write(STDOUT_FILENO, restore_ + done, restore_length_ - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (keyboard_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }

private:
    void ReadSize() {
        winsize ws {};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            size_ = TerminalSize{ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
        }
        layout_ = LayOut(size_);
    }

    // End synchronized output, reset attributes, cursor below the picture, shown.
    void BuildRestore() {
        const int row = std::min(layout_.top + layout_.height, size_.rows - 1);
        const int n = std::snprintf(restore_, sizeof restore_, "\x1b[?2026l\x1b[0m\x1b[%d;1H\x1b[?25h", row + 1);
        restore_length_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    void Show() {
        pending_ = false;
        const Picture picture{width_, height_, indices_.data(), &palette_};
        std::vector<char> out;
        Append(&out, "\x1b[?2026h");
        if (full_redraw_) Append(&out, "\x1b[0m\x1b[2J");
        if (mode_ == TerminalMode::Braille) {
            AppendBrailleChanges(picture, &out);
        } else {
            AppendPixels(picture, &out);
        }
        Append(&out, "\x1b[?2026l");
        full_redraw_ = false;
        Write(out);
        bytes_per_show_.push_back(out.size());
        if (first_shown_ns_ == 0) first_shown_ns_ = MonotonicNow();
    }

    void AppendBrailleChanges(const Picture& picture, std::vector<char>* out) {
        const std::size_t count = static_cast<std::size_t>(layout_.width) * layout_.height;
        const bool all = shown_.size() != count || palette_ != shown_palette_ || full_redraw_;
        // Only the cells over what was drawn since the last picture are worked out again.
        std::vector<BrailleCell> cells = all ? std::vector<BrailleCell>(count) : shown_;
        const Rect region =
            all ? Rect{0, 0, layout_.width, layout_.height} : CellsOver(changed_, picture, layout_.width, layout_.height);
        if (!region.Empty()) UpdateBraille(picture, layout_.width, layout_.height, region, &cells);
        int last_colour = -1, next_row = -1, next_col = -1;
        for (int y = region.top; y < region.top + region.height; ++y) {
            for (int x = region.left; x < region.left + region.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * layout_.width + x;
                if (!all && cells[i] == shown_[i]) continue;
                if (y != next_row || x != next_col) AppendCursor(out, layout_.top + y, layout_.left + x);
                const int colour = cells[i].dots ? cells[i].colour : 0;
                if (colour != last_colour) {
                    AppendColours(out, palette_[colour & 15], palette_[0]);
                    last_colour = colour;
                }
                if (cells[i].dots == 0) {
                    out->push_back(' ');
                } else {
                    AppendBraille(cells[i].dots, out);
                }
                next_row = y;
                next_col = x + 1;
            }
        }
        shown_ = std::move(cells);
        changed_ = {};
        shown_palette_ = palette_;
    }

    void AppendPixels(const Picture& picture, std::vector<char>* out) {
        const std::vector<std::uint8_t> now(picture.pixels, picture.pixels + indices_.size());
        if (!full_redraw_ && now == shown_pixels_ && palette_ == shown_palette_) return;
        const int cell_w = size_.pixel_width > 0 ? size_.pixel_width / size_.cols : 10;
        const int cell_h = size_.pixel_height > 0 ? size_.pixel_height / size_.rows : 20;
        AppendCursor(out, layout_.top, layout_.left);
        const PixelArea area{layout_.width, layout_.height, layout_.width * cell_w, layout_.height * cell_h};
        if (mode_ == TerminalMode::Kitty) {
            AppendKitty(picture, area, out);
        } else {
            AppendSixel(picture, area, out);
        }
        shown_pixels_ = now;
        changed_ = {};
        shown_palette_ = palette_;
    }

    void Write(const std::vector<char>& out) {
        std::size_t done = 0;
        while (done < out.size() && !gone_) {
            const ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                gone_ = true;  // the terminal is gone (EIO, EPIPE): end the run
                write_errno_ = errno;
            }
        }
    }

    int width_, height_;
    TerminalMode mode_;
    bool keyboard_;
    termios saved_ {};
    TerminalSize size_;
    TerminalLayout layout_;
    std::vector<std::uint8_t> indices_;
    Palette palette_ {};
    std::vector<BrailleCell> shown_;
    std::vector<std::uint8_t> shown_pixels_;  // the last picture sent as pixels
    Rect changed_;  // where indices_ may differ from the last picture shown
    Palette shown_palette_ {};
    bool pending_ = false;
    bool full_redraw_ = true;
    bool gone_ = false;
    int write_errno_ = 0;
    bool restored_ = false;
    char restore_[64] {};
    std::size_t restore_length_ = 0;
    std::vector<std::size_t> bytes_per_show_;
    std::int64_t first_shown_ns_ = 0;

};

}  // namespace

std::unique_ptr<Screen> OpenTerminalScreen(TerminalMode mode, int width, int height, std::string* reason) {
    if (!isatty(STDOUT_FILENO)) {
        *reason = "standard output is not a terminal";
        return nullptr;
    }
    auto screen = std::make_unique<TerminalScreen>(width, height, ChooseMode(mode), isatty(STDIN_FILENO) != 0);
    if (!screen->Start(reason)) return nullptr;
    return screen;
}

}  // namespace pc
