// Asking the terminal about itself: the size of a cell in pixels (XTWINOPS
// 16, and 14, the text area, for terminals that answer only that, as VTE
// does), whether it shows kitty pictures (a kitty graphics query), the
// largest sixel picture (XTSMGRAPHICS) and its name and version (XTVERSION:
// whether it lays sixel pictures over each other), each only when wanted, and always
// the primary device attributes last: every terminal answers those, so
// their answer ends the question and says whether sixel is there. Pure
// parsing, so that it can be tested without a terminal; what is read that
// is no answer was typed, and is given back as keystrokes.
#pragma once

#include <string>

namespace pc {

struct Questions {
    bool cell_size = false;
    bool kitty = false;
    bool sixel_size = false;
    bool version = false;
};

// The bytes to write.
std::string QuestionText(const Questions& questions);

struct TerminalAnswers {
    bool attributes = false;  // the device attributes came: the question is over
    bool sixel = false;       // they include 4
    bool kitty = false;       // the kitty query was answered OK
    int cell_width = 0, cell_height = 0;  // 0 when not told
    int area_width = 0, area_height = 0;  // the text area, 0 when not told
    int sixel_width = 0, sixel_height = 0;
    std::string version {};  // "XTerm(379)", say; empty when not told
};

class AnswerReader {
public:
    // Takes bytes as they come from the terminal.
    void Feed(const char* bytes, std::size_t size);
    // The question is over (answered or timed out): a sequence begun but
    // not finished was typed.
    void End();
    const TerminalAnswers& Answers() const { return answers_; }
    // Whatever was typed meanwhile, in order.
    const std::string& Keys() const { return keys_; }
    void ClearKeys() { keys_.clear(); }
    // In the middle of an escape sequence: more is to come.
    bool InSequence() const { return state_ != State::Ground; }

private:
    // A string (APC or DCS) runs to the string terminator, ESC and a backslash.
    enum class State { Ground, Escape, Csi, String, StringEscape };
    void Byte(char c);
    void Csi();
    void String();

    State state_ = State::Ground;
    std::string sequence_;  // the escape sequence so far, from ESC
    TerminalAnswers answers_;
    std::string keys_;
};

}  // namespace pc
