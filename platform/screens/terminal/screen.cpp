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
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/picture/blend.h"
#include "platform/screens/terminal/layout.h"
#include "platform/screens/terminal/output.h"
#include "platform/screens/terminal/question.h"
#include "platform/screens/terminal/settings.h"
#include "platform/screens/terminal/terminal.h"

namespace pc {

namespace {

class TerminalScreen final : public Screen, public Restorer, public PacingSource {
public:
    TerminalScreen(int width, int height, TerminalMode mode, bool blend)
        : asked_(mode), choice_{.mode = mode}, refresh_(width, height) {
        if (blend) blend_ = std::make_unique<RefreshBlend>(width, height);
    }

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
        refresh_.ShowAs(choice_);
        LayOutAgain();
        writer_.Write(EmptyScreen(size_.rows));
        return true;
    }

    // Blending, the refreshes since the last picture shown are kept as their blend.
    void Present(const Picture& picture, std::int64_t) override {
        if (blend_) {
            blend_->Add(picture);
        } else {
            refresh_.Take(picture);
        }
        pending_ = true;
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

    bool KeyWaiting() override { return writer_.Gone() || question_.KeyWaiting(); }

    // The picture that stays is the last as it stands, never a blend.
    std::string Finish(const Picture& last) override {
        if (blend_) {
            blend_.reset();
            Picture whole = last;
            whole.changed = Picture::kWhole;
            refresh_.Take(whole);
        }
        Present(last, 0);
        Update();
        finished_ = true;
        Restore();
        if (writer_.Gone()) return "cube: the terminal went away: " + std::string(std::strerror(writer_.Error()));
        return {};
    }

    std::int64_t FirstShownNs() const override { return writer_.FirstShownNs(); }
    std::string Report() const override {
        const char* modes[] = {"auto", "braille", "kitty", "sixel"};
        return "terminal_size " + std::to_string(size_.cols) + "x" + std::to_string(size_.rows) + "\nterminal_mode " +
               modes[static_cast<int>(choice_.mode)] + "\n" + writer_.Report();
    }

    void Restore() override { PutBack(); }
    void Suspend() override { PutBack(); }
    void Resume() override { resumed_ = 1; }

    ScreenParts Parts() override { return {this, nullptr, this}; }

private:
    // Signal-safe: only write and tcsetattr, on bytes made beforehand.
    void PutBack() {
        if (!taken_) return;
        taken_ = 0;
        writer_.CutShort();
        settings_.PutBack();
    }

    // After a stop.
    void TakeBack() {
        if (!settings_.TakeAgain()) return;
        taken_ = 1;
        writer_.HideCursor();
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
            cell_ = *cell;
            ReadSize();
        }
        return answers;
    }

    void ReadSize() {
        ReadWindowSize(&size_);
        if ((size_.pixel_width <= 0 || size_.pixel_height <= 0) && cell_.width > 0) {
            size_.pixel_width = size_.cols * cell_.width;
            size_.pixel_height = size_.rows * cell_.height;
        }
    }

    // The layout, where the picture's pixels go, and what putting the
    // terminal back writes; everything is drawn again.
    void LayOutAgain() {
        const TerminalLayout layout = LayOut(size_);
        // No larger than the terminal draws a sixel picture.
        const bool sixel = choice_.mode == TerminalMode::Sixel;
        const int most_width = sixel ? choice_.sixel_width : 0, most_height = sixel ? choice_.sixel_height : 0;
        refresh_.Lay(layout, LayOutPixels(layout, size_, most_width, most_height));
        settings_.PrepareRestore(std::min(layout.top + layout.height, size_.rows - 1));
        pending_ = true;
    }

    void Show() {
        pending_ = false;
        if (blend_ && blend_->Count() > 0) refresh_.Take(blend_->Take());
        const std::vector<char> content = refresh_.Next();
        if (!content.empty()) writer_.WriteRefresh(content);
    }

    TerminalMode asked_;
    TerminalChoice choice_;  // until the terminal is asked, what was asked for
    TerminalSettings settings_;
    TerminalQuestion question_ {settings_};
    RefreshBytes refresh_;
    std::unique_ptr<RefreshBlend> blend_;  // when the machine flickers
    TerminalWriter writer_;
    TerminalSize size_;
    CellSize cell_;  // from the terminal's answer, 0 when not told
    bool pending_ = false;
    bool finished_ = false;
    // Shared with the signal handlers.
    volatile sig_atomic_t taken_ = 0;  // the terminal's settings are ours
    volatile sig_atomic_t resumed_ = 0;
};

}  // namespace

std::unique_ptr<Screen> OpenTerminalScreen(TerminalMode mode, int width, int height, bool blend, std::string* reason) {
    if (!isatty(STDOUT_FILENO)) {
        *reason = "standard output is not a terminal";
        return nullptr;
    }
    auto screen = std::make_unique<TerminalScreen>(width, height, mode, blend);
    if (!screen->Start(reason)) return nullptr;
    return screen;
}

}  // namespace pc
