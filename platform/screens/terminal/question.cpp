#include "platform/screens/terminal/question.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/adapter/clock.h"

namespace pc {

namespace {

// Long enough for a terminal across a network to answer; only a terminal
// that does not answer the device attributes ever waits this long.
constexpr int kAnswerTimeoutMs = 300;
constexpr char kEscape = '\x1b';
// Longer than any answer: a user holding a key cannot grow it without end.
constexpr std::size_t kLongestAnswer = 256;

std::vector<int> Numbers(const std::string& text) {
    std::vector<int> numbers;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(';', at), text.size());
        numbers.push_back(std::atoi(text.substr(at, end - at).c_str()));
        at = end + 1;
    }
    return numbers;
}

bool KittyNamed() {
    const char* term = std::getenv("TERM");
    return std::getenv("TMUX") == nullptr &&
           ((term != nullptr && std::strstr(term, "kitty") != nullptr) || std::getenv("KITTY_WINDOW_ID") != nullptr);
}

std::int64_t NowMs() { return MonotonicNow() / 1'000'000; }

bool LinuxConsoleNamed() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strncmp(term, "linux", 5) == 0;
}

}  // namespace

std::optional<Questions> QuestionsFor(TerminalMode asked, const TerminalSize& size) {
    Questions questions;
    questions.cell_size = size.pixel_width <= 0 || size.pixel_height <= 0;
    questions.kitty = asked == TerminalMode::Kitty || (asked == TerminalMode::Auto && KittyNamed());
    // Only where sixel may be used: kitty takes the sixel question for a
    // fault, and kitty's own protocol is used there.
    questions.sixel_size = asked == TerminalMode::Sixel || (asked == TerminalMode::Auto && !questions.kitty);
    questions.version = questions.sixel_size;
    if (!questions.cell_size && (asked == TerminalMode::Braille || asked == TerminalMode::Blocks)) return std::nullopt;
    return questions;
}

std::string QuestionText(const Questions& questions) {
    std::string text;
    if (questions.cell_size) text += "\x1b[14t\x1b[16t";
    // A one-pixel image that is only checked, never kept.
    if (questions.kitty) text += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    // xterm reads the attribute only with all three parameters.
    if (questions.sixel_size) text += "\x1b[?2;1;0S";
    if (questions.version) text += "\x1b[>0q";
    return text + "\x1b[c";
}

void AnswerReader::Feed(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Byte(bytes[i]);
}

void AnswerReader::End() {
    keys_ += sequence_;
    sequence_.clear();
    state_ = State::Ground;
}

void AnswerReader::Byte(char c) {
    switch (state_) {
        case State::Ground:
            if (c == kEscape) {
                sequence_ = c;
                state_ = State::Escape;
            } else {
                keys_ += c;
            }
            return;
        case State::Escape:
            if (c == '[' || c == '_' || c == 'P') {
                sequence_ += c;
                state_ = c == '[' ? State::Csi : State::String;
                return;
            }
            // Escape then a key: Alt with that key, or Escape itself.
            keys_ += sequence_;
            sequence_.clear();
            state_ = State::Ground;
            Byte(c);
            return;
        case State::Csi:
            sequence_ += c;
            if (c >= 0x40 && c <= 0x7E) {
                Csi();
            } else if (sequence_.size() > kLongestAnswer) {
                End();
            }
            return;
        case State::String:
            sequence_ += c;
            if (c == kEscape) state_ = State::StringEscape;
            if (sequence_.size() > kLongestAnswer) End();
            return;
        case State::StringEscape:
            sequence_ += c;
            if (c == '\\') {
                String();
            } else {
                state_ = State::String;
            }
            return;
    }
}

void AnswerReader::Csi() {
    const char final = sequence_.back();
    const std::string parameters = sequence_.substr(2, sequence_.size() - 3);
    const bool private_marker = !parameters.empty() && parameters[0] == '?';
    const std::vector<int> numbers = Numbers(private_marker ? parameters.substr(1) : parameters);
    if (private_marker && final == 'c') {
        answers_.attributes = true;
        ++answers_.attribute_answers;
        // The first number is the terminal's class; the rest are what it has.
        for (std::size_t i = 1; i < numbers.size(); ++i) answers_.sixel |= numbers[i] == 4;
    } else if (!private_marker && final == 't' && numbers.size() == 3 && numbers[0] == 6) {
        answers_.cell_height = numbers[1];
        answers_.cell_width = numbers[2];
    } else if (!private_marker && final == 't' && numbers.size() == 3 && numbers[0] == 4) {
        answers_.area_height = numbers[1];
        answers_.area_width = numbers[2];
    } else if (private_marker && final == 'S') {
        if (numbers.size() == 4 && numbers[0] == 2 && numbers[1] == 0) {
            answers_.sixel_width = numbers[2];
            answers_.sixel_height = numbers[3];
        }
    } else {
        keys_ += sequence_;  // a key that sends a sequence, an arrow say
    }
    sequence_.clear();
    state_ = State::Ground;
}

void AnswerReader::String() {
    if (sequence_.rfind("\x1b_G", 0) == 0) {
        answers_.kitty |= sequence_.find(";OK\x1b") != std::string::npos;
    } else if (sequence_.rfind("\x1bP>|", 0) == 0) {
        answers_.version = sequence_.substr(4, sequence_.size() - 6);
    } else {
        keys_ += sequence_;
    }
    sequence_.clear();
    state_ = State::Ground;
}

std::optional<CellSize> ToldCellSize(const TerminalAnswers& answers, const TerminalSize& size) {
    int w = answers.cell_width, h = answers.cell_height;
    if ((w <= 0 || h <= 0) && answers.area_width > 0 && answers.area_height > 0) {
        w = answers.area_width / size.cols;
        h = answers.area_height / size.rows;
    }
    if (w <= 0 || h <= 0 || w > 1000 || h > 1000) return std::nullopt;
    return CellSize{w, h};
}

std::optional<TerminalChoice> Choose(TerminalMode asked, const TerminalAnswers& answers, std::string* reason) {
    TerminalChoice choice;
    choice.mode = asked;
    switch (asked) {
        case TerminalMode::Sixel:
            if (answers.attributes && !answers.sixel) {
                *reason = "CUBE_TERMINAL=sixel: this terminal does not show sixel pictures "
                          "(its device attributes do not include 4)";
                return std::nullopt;
            }
            break;
        case TerminalMode::Kitty:
            if (answers.attributes && !answers.kitty) {
                *reason = "CUBE_TERMINAL=kitty: this terminal does not show kitty pictures "
                          "(it did not answer the graphics protocol's query)";
                return std::nullopt;
            }
            break;
        case TerminalMode::Auto:
            if (answers.kitty || (!answers.attributes && KittyNamed())) {
                choice.mode = TerminalMode::Kitty;
            } else if (answers.sixel) {
                choice.mode = TerminalMode::Sixel;
            } else if (LinuxConsoleNamed()) {
                choice.mode = TerminalMode::Blocks;  // its fonts have no Braille
            } else {
                choice.mode = TerminalMode::Braille;
            }
            break;
        case TerminalMode::Braille:
        case TerminalMode::Blocks: break;
    }
    // xterm lays each sixel picture over the ones before, so that one of
    // the whole picture can paint only what changed; other terminals
    // keep a picture a cell, and get pictures of the changed cells.
    choice.sixel_layers = answers.version.rfind("XTerm(", 0) == 0;
    if (answers.sixel_width > 0 && answers.sixel_height > 0) {
        choice.sixel_width = answers.sixel_width;
        choice.sixel_height = answers.sixel_height;
    } else if (choice.sixel_layers) {
        // xterm does not say (XTSMGRAPHICS), and shows nothing of a
        // picture larger than its default limit.
        choice.sixel_width = choice.sixel_height = 1000;
    }
    return choice;
}

TerminalAnswers TerminalQuestion::Ask(const Questions& questions, const std::function<void()>& put_back) {
    if (!settings_.KeyboardIsOutput() || settings_.InputWaiting()) return {};
    // The signals that end the run wait: their handlers, which put the
    // terminal back, come only once the screen is open. Should one
    // come meanwhile, the terminal is put back before it takes effect.
    sigset_t ending, before, pending;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &before);
    const std::string text = QuestionText(questions);
    WriteRaw(text.data(), text.size());
    AnswerReader reader;
    const std::int64_t deadline = NowMs() + kAnswerTimeoutMs;
    while (!reader.Answers().attributes && ReadSome(static_cast<int>(deadline - NowMs()), &reader)) {
    }
    reader.End();
    sigpending(&pending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (sigismember(&pending, sig) && !sigismember(&before, sig)) put_back();
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    answer_late_ = !reader.Answers().attributes;
    GiveBack(reader.Keys());
    return reader.Answers();
}

bool TerminalQuestion::KeyWaiting() {
    if (typed_) return true;
    if (!settings_.InputWaiting()) return false;
    Poll();
    return typed_;
}

void TerminalQuestion::Poll() {
    if (typed_ || !settings_.InputWaiting()) return;
    ReadWaiting();
    GiveBack(later_.Keys());
    later_.ClearKeys();
}

void TerminalQuestion::ReadWaiting() {
    const int before = later_.Answers().attribute_answers;
    ReadSome(1, &later_);
    // An answer split across reads: the rest follows within moments.
    while (later_.InSequence() && ReadSome(20, &later_)) {
    }
    if (later_.InSequence()) later_.End();
    const int answers = later_.Answers().attribute_answers - before;
    if (answer_late_ && answers > 0) {
        // The first device attributes to come answer the opening question.
        answer_late_ = false;
        late_answers_ = later_.Answers();
        awaited_ = std::max(0, awaited_ - (answers - 1));
    } else {
        awaited_ = std::max(0, awaited_ - answers);
    }
}

// After the key that ends the run too: the picture on its way when it came
// is answered later, over a slow link after the run. The keys read
// meanwhile, the given-back ones among them, go back once, at the end:
// given back at once, they would only be read again.
void TerminalQuestion::AwaitAnswersFor(int ms) {
    const std::int64_t deadline = NowMs() + ms;
    while ((awaited_ > 0 || answer_late_) && NowMs() < deadline) {
        pollfd fd {settings_.Keyboard(), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(deadline - NowMs())) <= 0) break;
        ReadWaiting();
    }
    GiveBack(later_.Keys());
    later_.ClearKeys();
}

std::optional<TerminalAnswers> TerminalQuestion::TakeLateAnswers() { return std::exchange(late_answers_, std::nullopt); }

// Waits up to timeout_ms for input and feeds what came; false when nothing did.
bool TerminalQuestion::ReadSome(int timeout_ms, AnswerReader* reader) {
    if (timeout_ms <= 0) return false;
    pollfd fd {settings_.Keyboard(), POLLIN, 0};
    const int ready = poll(&fd, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char bytes[256];
    const ssize_t n = read(settings_.Keyboard(), bytes, sizeof bytes);
    if (n > 0) reader->Feed(bytes, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
}

// Keys read with an answer are put back for the shell, where the kernel
// allows it; either way they end the run.
void TerminalQuestion::GiveBack(const std::string& keys) {
    if (keys.empty()) return;
    typed_ = true;
    settings_.GiveBack(keys);
}

}  // namespace pc
