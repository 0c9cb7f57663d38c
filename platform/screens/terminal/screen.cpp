// Screen `terminal`: the picture in a text terminal (a console, SSH, tmux).
// Does: the 640x350 framebuffer at the monitor's 4:3, fitted to the terminal
//       and centred, in Braille (2x4 dots a cell, a dot lit whenever any
//       pixel under it is lit) or half blocks (1x2, for the Linux console),
//       bright white on black in the sixteen colours (none with NO_COLOR),
//       or as pixels with the kitty graphics protocol or sixel
//       (CUBE_TERMINAL), scaled by the one scaler to the cells' pixels
//       (reduced, every source pixel counts, so no line is lost; kitty
//       enlarges the picture itself). Each picture writes only what changed
//       since the last (Braille cells; the pixels that differ, in the tiles
//       a changed source pixel reaches) inside synchronized-output brackets
//       (terminals without mode 2026 ignore them), each closed once, then
//       asks the device attributes: one picture is in flight, the next goes
//       once they are answered (or a second on), the refreshes between kept
//       as the latest or their blend; a picture goes out as far as the
//       terminal takes it without blocking, the rest at the next refreshes,
//       so a slow terminal holds back no frame. A resize lays the picture
//       out afresh. The cell's size comes from the window size, else from
//       asking the terminal (XTWINOPS 16, or 14), whose device attributes
//       also tell whether it shows sixel (kitty's graphics query where kitty
//       is asked for, the sixel size and the terminal's name where sixel may
//       be used); the question is skipped when a key is already waiting,
//       what is typed during it is kept as a keystroke, and an answer after
//       its time-out is not taken for one but used from the next picture on;
//       no answer, asked for or not, once or twice, is taken for a key.
//       Refused where TERM is dumb or unset, and in Braille or half blocks
//       where the locale is not UTF-8. The keyboard:
//       standard input when it is a terminal, else the controlling terminal
//       (/dev/tty); non-canonical, no echo; what comes is read to tell the
//       terminal's answers from keys, and the keys are put back for the
//       shell (TIOCSTI, where the kernel allows it). At the end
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

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/adapter/clock.h"
#include "platform/picture/blend.h"
#include "platform/screens/terminal/layout.h"
#include "platform/screens/terminal/output.h"
#include "platform/screens/terminal/question.h"
#include "platform/screens/terminal/settings.h"
#include "platform/screens/terminal/terminal.h"

namespace pc {

namespace {

// The bound on waiting for a terminal's answer to a picture: a terminal
// that never answers still gets a picture a second.
constexpr std::int64_t kLongestWaitForAnAnswerMs = 1000;
// The primary device attributes, which every terminal answers in order.
constexpr char kAskAttributes[] = "\x1b[c";

// NO_COLOR, set and not empty: the terminal's own colours.
bool NoColour() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
}

// A terminal that cannot place the cursor cannot show a picture.
bool CanPlaceTheCursor(std::string* reason) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        *reason = "TERM is not set, so nothing says this terminal can place the cursor";
        return false;
    }
    if (std::strcmp(term, "dumb") == 0) {
        *reason = "TERM=dumb: a dumb terminal cannot place the cursor";
        return false;
    }
    return true;
}

// The variable that names the locale of characters: LC_ALL, else
// LC_CTYPE, else LANG; empty when none is set.
std::string LocaleNamed() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::string(name) + "=" + value;
    }
    return {};
}

// Whether the environment's locale writes characters in UTF-8. A locale
// named for UTF-8 but not installed still counts: the terminal decides.
bool Utf8Locale(const std::string& named) {
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    const char* now = std::setlocale(LC_CTYPE, "");
    const bool utf8 = now != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, saved.c_str());
    std::string lower = named;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return utf8 || lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The character modes print Braille or block characters, which only a
// UTF-8 locale can.
bool Printable(TerminalMode mode, std::string* reason) {
    if (mode != TerminalMode::Braille && mode != TerminalMode::Blocks) return true;
    const std::string named = LocaleNamed();
    if (Utf8Locale(named)) return true;
    *reason = (named.empty() ? std::string("no locale is set (LC_ALL, LC_CTYPE and LANG are unset)")
                             : "the locale (" + named + ") is not UTF-8") +
              ", so the terminal cannot be sent the picture's characters";
    return false;
}

class TerminalScreen final : public Screen, public Restorer, public PacingSource {
public:
    TerminalScreen(int width, int height, TerminalMode mode, bool blend)
        : asked_(mode), choice_{.mode = mode}, refresh_(width, height, !NoColour()) {
        if (blend) blend_ = std::make_unique<RefreshBlend>(width, height);
    }

    bool Start(std::string* reason) {
        if (!settings_.Take(reason)) return false;
        taken_ = 1;
        signal(SIGPIPE, SIG_IGN);
        WatchResizes();
        ReadSize();
        answers_ = Ask();
        const std::optional<TerminalChoice> choice = Choose(asked_, answers_, reason);
        if (!choice || !Printable(choice->mode, reason)) {
            // An answer after the time-out would reach the shell as typed.
            question_.AwaitAnswersFor(kLongestWaitForAnAnswerMs);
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
        writer_.Flush();
        question_.Poll();
        if (const std::optional<TerminalAnswers> late = question_.TakeLateAnswers()) UseLateAnswers(*late);
        if (pending_ && ReadyForAPicture()) Show();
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
        if (taken_) Show(false);
        writer_.FlushAll();
        // The answers still to come would reach the shell as typed.
        question_.AwaitAnswersFor(kLongestWaitForAnAnswerMs);
        finished_ = true;
        Restore();
        if (writer_.Gone()) return "cube: the terminal went away: " + std::string(std::strerror(writer_.Error()));
        return {};
    }

    std::int64_t FirstShownNs() const override { return writer_.FirstShownNs(); }
    std::string Report() const override {
        const char* modes[] = {"auto", "braille", "blocks", "kitty", "sixel"};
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

    // One picture in flight at most: the next goes once the last is written
    // and the terminal has answered the device attributes asked after it,
    // which it does once it has read (and so shown) what came before; or a
    // while after, for a terminal that does not answer. Meanwhile the
    // refreshes are kept as the latest picture (or their blend), never queued.
    bool ReadyForAPicture() {
        if (writer_.Busy()) return false;
        if (question_.Awaited() == 0) return true;
        if (MonotonicNow() - writer_.WrittenNs() < kLongestWaitForAnAnswerMs * 1'000'000) return false;
        question_.StopAwaiting();
        return true;
    }

    // The opening question's answer came after its time-out: the cell's
    // size, and sixel or kitty, from the next picture on.
    void UseLateAnswers(const TerminalAnswers& late) {
        TerminalAnswers merged = answers_;
        merged.attributes = true;
        merged.sixel = late.sixel;
        merged.kitty = merged.kitty || late.kitty;
        if (late.cell_width > 0) merged.cell_width = late.cell_width, merged.cell_height = late.cell_height;
        if (late.area_width > 0) merged.area_width = late.area_width, merged.area_height = late.area_height;
        if (late.sixel_width > 0) merged.sixel_width = late.sixel_width, merged.sixel_height = late.sixel_height;
        if (!late.version.empty()) merged.version = late.version;
        answers_ = merged;
        if (const std::optional<CellSize> cell = ToldCellSize(answers_, size_)) cell_ = *cell;
        std::string ignored;
        const std::optional<TerminalChoice> choice = Choose(asked_, answers_, &ignored);
        // A choice the terminal now says it cannot show stays as it was.
        if (choice && Printable(choice->mode, &ignored)) {
            choice_ = *choice;
            refresh_.ShowAs(choice_);
        }
        ReadSize();
        LayOutAgain();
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

    // With `then_ask`, the device attributes are asked after the picture.
    void Show(bool then_ask = true) {
        pending_ = false;
        if (blend_ && blend_->Count() > 0) refresh_.Take(blend_->Take());
        const std::vector<char> content = refresh_.Next();
        if (content.empty()) return;
        writer_.WriteRefresh(content, then_ask ? kAskAttributes : "");
        if (then_ask) question_.AwaitAnswer();
    }

    TerminalMode asked_;
    TerminalAnswers answers_;  // the terminal's, to the opening question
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
    if (!CanPlaceTheCursor(reason)) return nullptr;
    auto screen = std::make_unique<TerminalScreen>(width, height, mode, blend);
    if (!screen->Start(reason)) return nullptr;
    return screen;
}

}  // namespace pc
