// What the terminal is sent. A refresh sends only what changed since the
// last: the character cells (Braille or half blocks) that differ, each
// after a cursor move where it does not follow the one before and a colour
// where that changes (one of the sixteen colours wherever it is one, none
// at all with NO_COLOR), or the pixels that differ, as sixel or kitty. It goes in one write, inside
// synchronized-output brackets (terminals without mode 2026 ignore them),
// each closed once, also when a stop or a signal cuts the write short.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture/picture.h"
#include "platform/screens/terminal/braille.h"
#include "platform/screens/terminal/layout.h"
#include "platform/screens/terminal/pixel_canvas.h"
#include "platform/screens/terminal/question.h"
#include "platform/screens/terminal/sixel.h"

namespace pc {

// Like a mode switch, an empty screen to start from, the cursor hidden:
// what was there scrolls into the terminal's history instead of being
// erased.
std::vector<char> EmptyScreen(int rows);

// The picture as taken and as the terminal shows it, and the bytes of a
// refresh, which bring the one to the other.
class RefreshBytes {
public:
    // For a width x height framebuffer; without `colours` the cells take
    // the terminal's own colours (NO_COLOR).
    RefreshBytes(int width, int height, bool colours = true);

    // How the picture is shown, as the terminal's answers chose; before the
    // first Lay.
    void ShowAs(const TerminalChoice& choice);
    // Where the picture goes from now on: everything is drawn again.
    void Lay(const TerminalLayout& layout, const PixelLayout& pixels);
    // Keeps what changed in `picture`: quick, for the moment of the retrace.
    void Take(const Picture& picture);
    // The bytes that show what was taken since the last call; none when
    // the terminal shows it already.
    std::vector<char> Next();

private:
    void AppendBrailleChanges(std::vector<char>* out);
    void AppendPixels(std::vector<char>* out);
    void AppendSixelRefresh(std::vector<char>* out);
    void AppendKittyRefresh(std::vector<char>* out);

    int width_, height_;
    bool colours_;
    TerminalChoice choice_;
    TerminalLayout layout_;
    PixelLayout pixel_layout_;
    Palette palette_ {};        // as taken last
    Palette shown_palette_ {};  // as the terminal shows it
    bool full_redraw_ = true;
    // In Braille: the framebuffer as taken, and the cells as shown.
    std::vector<std::uint8_t> indices_;
    Rect changed_;  // where indices_ may differ from the last picture shown
    std::vector<BrailleCell> shown_;
    // In pixels.
    PixelCanvas canvas_;
    std::unique_ptr<SixelColours> sixel_colours_;
    std::uint16_t sixel_found_ = 0;  // the colours sixel_colours_ was made for
};

// Writes to the terminal. A refresh goes out as far as the terminal takes
// it without waiting, the rest at the next Flush, so that a slow terminal
// never holds back a frame; everything else waits until it is written. A
// stop abandons what is left; a terminal gone ends the run.
class TerminalWriter {
public:
    TerminalWriter();
    ~TerminalWriter();
    TerminalWriter(const TerminalWriter&) = delete;
    TerminalWriter& operator=(const TerminalWriter&) = delete;

    // What is left of the refresh first, then `bytes`, waiting as long as it takes.
    void Write(const std::vector<char>& bytes);
    // `content` as one refresh, in synchronized-output brackets, and
    // `after` after them; the refresh before must be written (not Busy).
    void WriteRefresh(const std::vector<char>& content, const char* after = "");
    // Writes what the terminal takes now of the refresh under way.
    void Flush();
    // Waits until the refresh under way is written.
    void FlushAll();
    // Part of a refresh is still to be written.
    bool Busy() const { return sent_ < refresh_.size(); }
    // When the last refresh was written whole (MonotonicNow).
    std::int64_t WrittenNs() const { return written_ns_; }
    // The cursor hidden again after a stop showed it.
    void HideCursor() const;
    // Signal-safe: the write under way stops, and a refresh it cut short is
    // ended.
    void CutShort();

    // The terminal went away (EIO, EPIPE): the run ends. Error() says why.
    bool Gone() const { return gone_; }
    int Error() const { return write_errno_; }
    // Lines for the pacing report: the refreshes written and their sizes.
    std::string Report() const;
    std::int64_t FirstShownNs() const { return first_shown_ns_; }

private:
    // Writes from refresh_ until it is done or, unless `wait`, the terminal takes no more.
    void Send(bool wait);

    int fd_;  // the terminal, opened again without blocking; else standard output
    bool gone_ = false;
    int write_errno_ = 0;
    std::vector<char> refresh_;  // under way
    std::size_t sent_ = 0;
    int stops_at_refresh_ = 0;
    std::int64_t written_ns_ = 0;
    // Shared with the signal handlers.
    volatile sig_atomic_t in_frame_ = 0;  // a refresh is being written
    volatile sig_atomic_t stops_ = 0;
    std::vector<std::size_t> bytes_per_refresh_;
    std::int64_t first_shown_ns_ = 0;
};

}  // namespace pc
