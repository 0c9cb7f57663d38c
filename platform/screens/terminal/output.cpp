#include "platform/screens/terminal/output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/adapter/clock.h"
#include "platform/picture/scaler.h"
#include "platform/screens/terminal/bytes.h"
#include "platform/screens/terminal/kitty.h"
#include "platform/screens/terminal/settings.h"

namespace pc {

namespace {

// Ends a sixel or kitty string, and the synchronized update, that a stop
// or signal cut short.
constexpr char kEndFrame[] = "\x1b\\\x1b[?2026l";

// The colour of the standard sixteen that `c` is, as the terminals'
// sixteen colours number them (in another order: red is 1, blue 4); -1 for
// any other colour.
int SixteenColour(const Rgb& c) {
    constexpr int kTerminalNumber[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    const Palette& standard = DefaultPalette();
    for (int i = 0; i < 16; ++i) {
        if (standard[static_cast<std::size_t>(i)] == c) return kTerminalNumber[i];
    }
    return -1;
}

// One of the sixteen colours wherever the picture's colour is one (every
// terminal and multiplexer passes those on; some drop 24-bit codes), else
// the 24-bit colour.
void AppendColours(std::vector<char>* out, const Rgb& fg, const Rgb& bg) {
    const int f = SixteenColour(fg), b = SixteenColour(bg);
    char text[64];
    if (f >= 0 && b >= 0) {
        std::snprintf(text, sizeof text, "\x1b[%d;%dm", f < 8 ? 30 + f : 90 + f - 8, b < 8 ? 40 + b : 100 + b - 8);
    } else {
        std::snprintf(text, sizeof text, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm", fg.r, fg.g, fg.b, bg.r, bg.g, bg.b);
    }
    Append(out, text);
}

bool InCharacters(TerminalMode mode) { return mode == TerminalMode::Braille || mode == TerminalMode::Blocks; }

}  // namespace

std::vector<char> EmptyScreen(int rows) {
    std::vector<char> out(static_cast<std::size_t>(rows), '\n');
    Append(&out, "\x1b[?25l\x1b[H\x1b[2J");
    return out;
}

RefreshBytes::RefreshBytes(int width, int height, bool colours)
    : width_(width), height_(height), colours_(colours), indices_(static_cast<std::size_t>(width) * height, 0) {}

void RefreshBytes::ShowAs(const TerminalChoice& choice) { choice_ = choice; }

void RefreshBytes::Lay(const TerminalLayout& layout, const PixelLayout& pixels) {
    layout_ = layout;
    pixel_layout_ = pixels;
    const PixelArea& area = pixels.area;
    // kitty enlarges the picture itself, losing nothing; reduced, or in
    // sixel, it is scaled here.
    const Rect fit = FourThreeInside(area.pixel_width, area.pixel_height);
    const bool native = choice_.mode == TerminalMode::Kitty && fit.width >= width_ && fit.height >= height_;
    if (!InCharacters(choice_.mode)) {
        canvas_.Lay(width_, height_, native ? width_ : area.pixel_width, native ? height_ : area.pixel_height, !native);
    }
    full_redraw_ = true;
}

// In pixels, the canvas notes what changed as it takes it; in Braille the
// changed rectangle is enough.
void RefreshBytes::Take(const Picture& picture) {
    palette_ = *picture.palette;
    if (!InCharacters(choice_.mode)) {
        canvas_.Take(picture);
        return;
    }
    const Rect changed = picture.Changed();
    CopyRect(picture.pixels, indices_.data(), width_, changed);
    changed_ = Union(changed_, changed);
}

std::vector<char> RefreshBytes::Next() {
    std::vector<char> out;
    if (full_redraw_) Append(&out, "\x1b[0m\x1b[2J");
    if (InCharacters(choice_.mode)) {
        AppendBrailleChanges(&out);
    } else {
        AppendPixels(&out);
    }
    changed_ = {};
    full_redraw_ = false;
    return out;
}

void RefreshBytes::AppendBrailleChanges(std::vector<char>* out) {
    const Picture picture{width_, height_, indices_.data(), &palette_, changed_};
    const std::size_t count = static_cast<std::size_t>(layout_.width) * layout_.height;
    const bool all = shown_.size() != count || palette_ != shown_palette_ || full_redraw_;
    // Only the cells over what was drawn since the last picture are worked out again.
    std::vector<BrailleCell> cells = all ? std::vector<BrailleCell>(count) : shown_;
    const Rect region =
        all ? Rect{0, 0, layout_.width, layout_.height} : CellsOver(changed_, picture, layout_.width, layout_.height);
    const CellDots kind = choice_.mode == TerminalMode::Blocks ? CellDots::Blocks : CellDots::Braille;
    if (!region.Empty()) UpdateBraille(picture, layout_.width, layout_.height, region, &cells, kind);
    int last_colour = -1, next_row = -1, next_col = -1;
    for (int y = region.top; y < region.top + region.height; ++y) {
        for (int x = region.left; x < region.left + region.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * layout_.width + x;
            if (!all && cells[i] == shown_[i]) continue;
            if (y != next_row || x != next_col) AppendCursor(out, layout_.top + y, layout_.left + x);
            const int colour = cells[i].dots ? cells[i].colour : 0;
            if (colour != last_colour && colours_) {
                AppendColours(out, palette_[colour & 15], palette_[0]);
                last_colour = colour;
            }
            AppendCell(kind, cells[i].dots, out);
            next_row = y;
            next_col = x + 1;
        }
    }
    shown_ = std::move(cells);
    shown_palette_ = palette_;
}

void RefreshBytes::AppendPixels(std::vector<char>* out) {
    if (!canvas_.Any()) return;
    if (choice_.mode == TerminalMode::Sixel) {
        AppendSixelRefresh(out);
    } else {
        AppendKittyRefresh(out);
    }
    shown_palette_ = palette_;
}

void RefreshBytes::AppendSixelRefresh(std::vector<char>* out) {
    if (!sixel_colours_ || canvas_.Colours() != sixel_found_ || palette_ != shown_palette_) {
        sixel_colours_ = std::make_unique<SixelColours>(palette_, canvas_.Colours());
        sixel_found_ = canvas_.Colours();
    }
    if (choice_.sixel_layers || canvas_.Whole()) {
        AppendCursor(out, pixel_layout_.row, pixel_layout_.col);
        AppendSixel(canvas_, *sixel_colours_, out);
        return;
    }
    const CellGrid grid{pixel_layout_.cell_width, pixel_layout_.cell_height, pixel_layout_.row, pixel_layout_.col};
    AppendSixelCells(canvas_, *sixel_colours_, grid, out);
}

void RefreshBytes::AppendKittyRefresh(std::vector<char>* out) {
    if (canvas_.Whole()) {
        AppendCursor(out, pixel_layout_.row, pixel_layout_.col);
        AppendKittyWhole(canvas_, pixel_layout_.area, out);
        return;
    }
    AppendKittyChanges(canvas_, out);
}

namespace {

// The terminal opened a second time, for its own file description: without
// blocking there leaves standard output, which the shell shares, as it was.
int OpenWithoutBlocking() {
    const char* name = ttyname(STDOUT_FILENO);
    const int fd = name == nullptr ? -1 : open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 ? fd : STDOUT_FILENO;
}

// Until the terminal takes more, or `ms` has passed.
void AwaitRoom(int fd, int ms) {
    pollfd out {fd, POLLOUT, 0};
    poll(&out, 1, ms);
}

}  // namespace

TerminalWriter::TerminalWriter() : fd_(OpenWithoutBlocking()) {}

TerminalWriter::~TerminalWriter() {
    if (fd_ != STDOUT_FILENO) close(fd_);
}

// A stop meanwhile abandons the rest: it belongs to a picture that
// resuming draws again whole, and the stop has ended it.
void TerminalWriter::Send(bool wait) {
    while (Busy() && !gone_) {
        if (stops_ != stops_at_refresh_) {
            refresh_.clear(), sent_ = 0;
            break;
        }
        const ssize_t n = write(fd_, refresh_.data() + sent_, refresh_.size() - sent_);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            if (!wait) return;
            AwaitRoom(fd_, 100);
        } else if (n < 0 && errno != EINTR) {
            gone_ = true;  // the terminal is gone (EIO, EPIPE): end the run
            write_errno_ = errno;
        }
    }
    if (in_frame_) written_ns_ = MonotonicNow();
    in_frame_ = 0;
}

void TerminalWriter::Write(const std::vector<char>& bytes) {
    FlushAll();
    refresh_ = bytes, sent_ = 0;
    stops_at_refresh_ = stops_;
    Send(true);
}

void TerminalWriter::Flush() { Send(false); }

void TerminalWriter::FlushAll() { Send(true); }

void TerminalWriter::WriteRefresh(const std::vector<char>& content, const char* after) {
    FlushAll();
    refresh_.clear(), sent_ = 0;
    refresh_.reserve(content.size() + 32);
    Append(&refresh_, "\x1b[?2026h");
    refresh_.insert(refresh_.end(), content.begin(), content.end());
    Append(&refresh_, "\x1b[?2026l");
    Append(&refresh_, after);
    stops_at_refresh_ = stops_;
    bytes_per_refresh_.push_back(refresh_.size());
    if (first_shown_ns_ == 0) first_shown_ns_ = MonotonicNow();
    in_frame_ = 1;
    Send(false);
}

void TerminalWriter::HideCursor() const { WriteRaw("\x1b[?25l", 6); }

void TerminalWriter::CutShort() {
    stops_ = stops_ + 1;
    if (in_frame_) WriteRaw(kEndFrame, sizeof kEndFrame - 1);
}

std::string TerminalWriter::Report() const {
    // The first write is the whole picture; the rest are the changes.
    const auto& all = bytes_per_refresh_;
    std::vector<std::size_t> changes(all.begin() + (all.empty() ? 0 : 1), all.end());
    std::sort(changes.begin(), changes.end());
    const std::size_t median = changes.empty() ? 0 : changes[changes.size() / 2];
    const std::size_t most = changes.empty() ? 0 : changes.back();
    return "terminal_writes " + std::to_string(all.size()) + "\nterminal_bytes_median " + std::to_string(median) +
           "\nterminal_bytes_max " + std::to_string(most) + "\n";
}

}  // namespace pc
