// Asking the terminal about itself: the size of a cell in pixels (XTWINOPS
// 16, and 14, the text area, for terminals that answer only that, as VTE
// does), whether it shows kitty pictures (a kitty graphics query), the
// largest sixel picture (XTSMGRAPHICS) and its name and version (XTVERSION:
// whether it lays sixel pictures over each other), each only when wanted, and always
// the primary device attributes last: every terminal answers those, so
// their answer ends the question and says whether sixel is there. What is
// read that is no answer was typed, and is given back as keystrokes. What
// to ask, the parsing and what the answers mean are worked out apart from
// the terminal, so that they can be tested without one; TerminalQuestion
// asks the terminal itself.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/screens/terminal/layout.h"
#include "platform/screens/terminal/settings.h"
#include "platform/screens/terminal/terminal.h"

namespace pc {

struct Questions {
    bool cell_size = false;
    bool kitty = false;
    bool sixel_size = false;
    bool version = false;
};

// What to ask when `asked` was asked for and the window's size is `size`;
// nothing when no answer would change what is shown.
std::optional<Questions> QuestionsFor(TerminalMode asked, const TerminalSize& size);

// The bytes to write.
std::string QuestionText(const Questions& questions);

struct TerminalAnswers {
    bool attributes = false;  // the device attributes came: the question is over
    int attribute_answers = 0;  // how many times they came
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

struct CellSize {
    int width = 0, height = 0;  // in pixels
};

// The cell's size as told, or the text area's over the cells of `size`;
// nothing when neither is told, or what is told is past belief.
std::optional<CellSize> ToldCellSize(const TerminalAnswers& answers, const TerminalSize& size);

// How the picture is shown, as the answers tell.
struct TerminalChoice {
    TerminalMode mode = TerminalMode::Braille;
    bool sixel_layers = false;              // the terminal lays sixel pictures over each other
    int sixel_width = 0, sixel_height = 0;  // the largest sixel picture, 0 when not told
};

// How to show what `asked` asks for in a terminal that gave `answers`
// (none when it was not asked); nothing, with a reason line, when it
// shows no such thing.
std::optional<TerminalChoice> Choose(TerminalMode asked, const TerminalAnswers& answers, std::string* reason);

// The question on the terminal's keyboard, the answer that may come after
// its time-out, and the device attributes asked after each picture, whose
// answer says the terminal has shown it.
class TerminalQuestion {
public:
    explicit TerminalQuestion(const TerminalSettings& settings) : settings_(settings) {}

    // Writes `questions` and reads until the device attributes come or the
    // time-out. Nothing is asked (no answers) when the keyboard is not the
    // terminal shown, or a key is already waiting: it would be taken for an
    // answer. The signals that end the run wait meanwhile; should one come,
    // put_back is called before it takes effect.
    TerminalAnswers Ask(const Questions& questions, const std::function<void()>& put_back);
    // A keystroke is waiting: keys came with an answer, or came since.
    bool KeyWaiting();

    // The device attributes were asked after a picture.
    void AwaitAnswer() { ++awaited_; }
    // Pictures whose answer has not come yet.
    int Awaited() const { return awaited_; }
    // The picture's answer is given up on (a terminal that never answers).
    void StopAwaiting() { awaited_ = 0; }
    // Reads what came: answers are taken as such (a picture's, or the
    // opening question's, late), and neither an answer nothing asked for
    // nor a second answer to one question is ever taken for a key; the
    // rest was typed. Quick when nothing came.
    void Poll();
    // Waits up to `ms` for the answers awaited, reading them as they come:
    // answers the run leaves behind would reach the shell as typed. Keys
    // read meanwhile are given back at the end.
    void AwaitAnswersFor(int ms);
    // What the opening question's late answer said, once it has come.
    std::optional<TerminalAnswers> TakeLateAnswers();

private:
    bool ReadSome(int timeout_ms, AnswerReader* reader);
    // Reads what is waiting and counts the answers; what was typed stays
    // in later_'s keys.
    void ReadWaiting();
    void GiveBack(const std::string& keys);

    const TerminalSettings& settings_;
    bool typed_ = false;        // keys came with the terminal's answer
    bool answer_late_ = false;  // the question timed out, and its answer has not come
    int awaited_ = 0;
    AnswerReader later_;  // what is read after the question, over reads
    std::optional<TerminalAnswers> late_answers_;
};

}  // namespace pc
