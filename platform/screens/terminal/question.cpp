#include "platform/screens/terminal/question.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace pc {

namespace {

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

}  // namespace

std::string QuestionText(const Questions& questions) {
    std::string text;
    if (questions.cell_size) text += "\x1b[14t\x1b[16t";
    // A one-pixel image that is only checked, never kept.
    if (questions.kitty) text += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    if (questions.sixel_size) text += "\x1b[?2;1S";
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

}  // namespace pc
