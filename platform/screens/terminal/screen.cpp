// Screen `terminal`: the picture in a text terminal (a console, SSH, tmux).
// Does: the 640x350 framebuffer at the monitor's 4:3, fitted to the terminal
//       and centred, in Braille (2x4 dots a cell, a dot lit whenever any
//       pixel under it is lit), white on black from the palette, or as
//       pixels with the kitty graphics protocol or sixel (CUBE_TERMINAL),
//       scaled by the one scaler to the cells' pixels (reduced, every source
//       pixel counts, so no line is lost; kitty enlarges the picture itself).
//       Each refresh writes only what changed (Braille cells; the pixels
//       that differ, in the tiles a changed source pixel reaches), in one
//       write, inside synchronized-output brackets (terminals without mode
//       2026 ignore them), each closed once; a resize lays the picture out
//       afresh. The cell's size comes from the window size, else from
//       asking the terminal (XTWINOPS 16, or 14), whose device attributes
//       also tell whether it shows sixel (kitty's graphics query where kitty
//       is asked for); the question is skipped when a key is already
//       waiting, what is typed during it is kept as a keystroke, and an
//       answer after its time-out is not taken for one. The keyboard:
//       standard input when it is a terminal, else the controlling terminal
//       (/dev/tty); non-canonical, no echo; a keystroke is seen without being
//       read, so the one that ends the run is left for the shell. At the end
//       the last picture stays, the cursor comes back on the line below it
//       and the terminal's settings are restored exactly, input not flushed;
//       the same on SIGINT, SIGTERM, SIGHUP and SIGQUIT, and on Ctrl+Z (or a
//       stop for using the terminal from the background), after which the
//       settings are taken again and the whole picture drawn again.
// Lacks: the alternate screen (on purpose: the picture stays); sixel
//        pictures in more than 16 colour registers (what a VT340 has) or
//        larger than the terminal says it draws; kitty edits of more than
//        one chunk each (kitty 0.26 misplaces them), so a large change goes
//        as several.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/adapter/clock.h"
#include "platform/screens/scaler.h"
#include "platform/screens/terminal/braille.h"
#include "platform/screens/terminal/bytes.h"
#include "platform/screens/terminal/kitty.h"
#include "platform/screens/terminal/layout.h"
#include "platform/screens/terminal/pixel_canvas.h"
#include "platform/screens/terminal/question.h"
#include "platform/screens/terminal/settings.h"
#include "platform/screens/terminal/sixel.h"
#include "platform/screens/terminal/terminal.h"

namespace pc {

namespace {

// Ends a sixel or kitty string, and the synchronized update, that a stop
// or signal cut short.
constexpr char kEndFrame[] = "\x1b\\\x1b[?2026l";

void AppendColours(std::vector<char>* out, const Rgb& fg, const Rgb& bg) {
    char text[64];
    std::snprintf(text, sizeof text, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm", fg.r, fg.g, fg.b, bg.r, bg.g, bg.b);
    Append(out, text);
}

class TerminalScreen final : public Screen {
public:
    TerminalScreen(int width, int height, TerminalMode mode)
        : width_(width), height_(height), asked_(mode), choice_{.mode = mode},
          indices_(static_cast<std::size_t>(width) * height, 0) {}

    bool Start(std::string* reason) {
        if (!settings_.Take(reason)) return false;
        taken_ = 1;
        signal(SIGPIPE, SIG_IGN);
        WatchResizes();
        ReadSize();
        const std::optional<TerminalChoice> choice = Choose(asked_, Ask(), reason);
        if (!choice) {
            PutBack();
            return false;
        }
        choice_ = *choice;
        LayOutAgain();
        // Like a mode switch, start from an empty screen; what was there
        // scrolls into the terminal's history instead of being erased.
        std::vector<char> out(static_cast<std::size_t>(size_.rows), '\n');
        Append(&out, "\x1b[?25l\x1b[H\x1b[2J");
        Write(out);
        return true;
    }

    // In pixels, the picture notes what changed as it takes it; in Braille
    // the changed rectangle is enough.
    void Present(const Picture& picture, std::int64_t) override {
        palette_ = *picture.palette;
        pending_ = true;
        if (choice_.mode != TerminalMode::Braille) {
            pixels_.Take(picture);
            return;
        }
        const Rect changed = picture.Changed();
        CopyRect(picture.pixels, indices_.data(), width_, changed);
        changed_ = Union(changed_, changed);
    }

    void Update() override {
        if (resumed_ && !finished_) {
            resumed_ = 0;
            TakeBack();
        }
        if (!taken_) return;
        if (TakeResized()) {
            ReadSize();
            LayOutAgain();
        }
        if (pending_) Show();
    }

    bool KeyWaiting() override {
        return gone_ || question_.KeyWaiting();
    }

    std::string Finish(const Picture& last) override {
        Present(last, 0);
        Update();
        finished_ = true;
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
        const char* modes[] = {"auto", "braille", "kitty", "sixel"};
        return "terminal_size " + std::to_string(size_.cols) + "x" + std::to_string(size_.rows) + "\nterminal_mode " +
               modes[static_cast<int>(choice_.mode)] + "\nterminal_writes " + std::to_string(bytes_per_show_.size()) +
               "\nterminal_bytes_median " + std::to_string(median) + "\nterminal_bytes_max " + std::to_string(most) + "\n";
    }

    void Restore() override { PutBack(); }
    void Suspend() override { PutBack(); }
    void Resume() override { resumed_ = 1; }

private:
    // Signal-safe: only write and tcsetattr, on bytes made beforehand.
    void PutBack() {
        if (!taken_) return;
        taken_ = 0;
        stops_ = stops_ + 1;
        if (in_frame_) WriteRaw(kEndFrame, sizeof kEndFrame - 1);
        settings_.PutBack();
    }

    // After a stop.
    void TakeBack() {
        if (!settings_.TakeAgain()) return;
        taken_ = 1;
        WriteRaw("\x1b[?25l", 6);
        ReadSize();
        LayOutAgain();
        pending_ = true;
    }

    // What the window size does not say, and whether the terminal shows
    // what was asked for, are asked of the terminal itself.
    TerminalAnswers Ask() {
        const std::optional<Questions> questions = QuestionsFor(asked_, size_);
        if (!questions) return {};
        const TerminalAnswers answers = question_.Ask(*questions, [this] { PutBack(); });
        if (const std::optional<CellSize> cell = ToldCellSize(answers, size_)) {
            cell_width_ = cell->width;
            cell_height_ = cell->height;
            ReadSize();
        }
        return answers;
    }

    void ReadSize() {
        ReadWindowSize(&size_);
        if ((size_.pixel_width <= 0 || size_.pixel_height <= 0) && cell_width_ > 0) {
            size_.pixel_width = size_.cols * cell_width_;
            size_.pixel_height = size_.rows * cell_height_;
        }
    }

    // The layout, where the picture's pixels go, and what putting the
    // terminal back writes; everything is drawn again.
    void LayOutAgain() {
        layout_ = LayOut(size_);
        // No larger than the terminal draws a sixel picture.
        const bool sixel = choice_.mode == TerminalMode::Sixel;
        pixel_layout_ = LayOutPixels(layout_, size_, sixel ? choice_.sixel_width : 0, sixel ? choice_.sixel_height : 0);
        const PixelArea& area = pixel_layout_.area;
        // kitty enlarges the picture itself, losing nothing; reduced, or in
        // sixel, it is scaled here.
        const Rect fit = FourThreeInside(area.pixel_width, area.pixel_height);
        const bool native = choice_.mode == TerminalMode::Kitty && fit.width >= width_ && fit.height >= height_;
        if (choice_.mode != TerminalMode::Braille) {
            pixels_.Lay(width_, height_, native ? width_ : area.pixel_width, native ? height_ : area.pixel_height, !native);
        }
        settings_.PrepareRestore(std::min(layout_.top + layout_.height, size_.rows - 1));
        full_redraw_ = true;
        pending_ = true;
    }

    void Show() {
        pending_ = false;
        std::vector<char> content;
        if (full_redraw_) Append(&content, "\x1b[0m\x1b[2J");
        if (choice_.mode == TerminalMode::Braille) {
            AppendBrailleChanges(Picture{width_, height_, indices_.data(), &palette_, changed_}, &content);
        } else {
            AppendPixels(&content);
        }
        changed_ = {};
        full_redraw_ = false;
        if (content.empty()) return;
        std::vector<char> out;
        out.reserve(content.size() + 16);
        Append(&out, "\x1b[?2026h");
        out.insert(out.end(), content.begin(), content.end());
        Append(&out, "\x1b[?2026l");
        in_frame_ = 1;
        Write(out);
        in_frame_ = 0;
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
        shown_palette_ = palette_;
    }

    void AppendPixels(std::vector<char>* out) {
        if (!pixels_.Any()) return;
        if (choice_.mode == TerminalMode::Sixel) {
            if (!sixel_colours_ || pixels_.Colours() != sixel_found_ || palette_ != shown_palette_) {
                sixel_colours_ = std::make_unique<SixelColours>(palette_, pixels_.Colours());
                sixel_found_ = pixels_.Colours();
            }
            if (choice_.sixel_layers || pixels_.Whole()) {
                AppendCursor(out, pixel_layout_.row, pixel_layout_.col);
                AppendSixel(pixels_, *sixel_colours_, out);
            } else {
                const CellGrid grid{pixel_layout_.cell_width, pixel_layout_.cell_height, pixel_layout_.row,
                                    pixel_layout_.col};
                AppendSixelCells(pixels_, *sixel_colours_, grid, out);
            }
        } else if (pixels_.Whole()) {
            AppendCursor(out, pixel_layout_.row, pixel_layout_.col);
            AppendKittyWhole(pixels_, pixel_layout_.area, out);
        } else {
            AppendKittyChanges(pixels_, out);
        }
        shown_palette_ = palette_;
    }

    // A stop meanwhile abandons the rest: it belongs to a picture that
    // resuming draws again whole.
    void Write(const std::vector<char>& out) {
        const int stops = stops_;
        std::size_t done = 0;
        while (done < out.size() && !gone_ && stops_ == stops) {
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
    TerminalMode asked_;
    TerminalChoice choice_;  // until the terminal is asked, what was asked for
    TerminalSettings settings_;
    TerminalQuestion question_ {settings_};
    TerminalSize size_;
    TerminalLayout layout_;
    int cell_width_ = 0, cell_height_ = 0;   // from the terminal's answer
    PixelLayout pixel_layout_;
    std::vector<std::uint8_t> indices_;
    Palette palette_ {};
    std::vector<BrailleCell> shown_;
    PixelCanvas pixels_;
    std::unique_ptr<SixelColours> sixel_colours_;
    std::uint16_t sixel_found_ = 0;
    Rect changed_;  // where indices_ may differ from the last picture shown
    Palette shown_palette_ {};
    bool pending_ = false;
    bool full_redraw_ = true;
    bool gone_ = false;
    bool finished_ = false;
    int write_errno_ = 0;
    // Shared with the signal handlers.
    volatile sig_atomic_t taken_ = 0;     // the terminal's settings are ours
    volatile sig_atomic_t in_frame_ = 0;  // a picture is being written
    volatile sig_atomic_t stops_ = 0;
    volatile sig_atomic_t resumed_ = 0;
    std::vector<std::size_t> bytes_per_show_;
    std::int64_t first_shown_ns_ = 0;
};

}  // namespace

std::unique_ptr<Screen> OpenTerminalScreen(TerminalMode mode, int width, int height, std::string* reason) {
    if (!isatty(STDOUT_FILENO)) {
        *reason = "standard output is not a terminal";
        return nullptr;
    }
    auto screen = std::make_unique<TerminalScreen>(width, height, mode);
    if (!screen->Start(reason)) return nullptr;
    return screen;
}

}  // namespace pc
