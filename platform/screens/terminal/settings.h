// The terminal's settings while the picture is shown, and putting them
// back: the keyboard non-canonical and without echo, the window's size and
// its changes, keys put back for the shell, and what putting the terminal
// back writes. What signal handlers call only writes and sets, from bytes
// made beforehand.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string>

#include "platform/screens/terminal/layout.h"

namespace pc {

// As much of `bytes` as standard output takes. Signal-safe.
void WriteRaw(const char* bytes, std::size_t size);

// From now on a change of the window's size is noted (SIGWINCH).
void WatchResizes();
// Whether the window's size changed since the last call.
bool TakeResized();
// The window's size as the terminal tells it; false, *size as it was, when it does not.
bool ReadWindowSize(TerminalSize* size);

class TerminalSettings {
public:
    // The keyboard: standard input when it is a terminal, else the
    // controlling terminal, as pagers do it; none when neither is.
    TerminalSettings();
    ~TerminalSettings();
    TerminalSettings(const TerminalSettings&) = delete;
    TerminalSettings& operator=(const TerminalSettings&) = delete;

    // The keyboard's file descriptor, -1 for none.
    int Keyboard() const { return keyboard_; }
    // Non-canonical, no echo, keeping the settings as they were; false with
    // a reason line when they cannot be read.
    bool Take(std::string* reason);
    // The same again after a stop; false when they cannot be set.
    bool TakeAgain();
    // What PrepareRestore made, then the settings as they were. Signal-safe.
    void PutBack() const;
    // What PutBack writes from now on: attributes reset, the cursor at the
    // start of row `row` (0-based), shown. Made in the buffer a signal
    // handler does not read, then handed over.
    void PrepareRestore(int row);

    // Input is waiting to be read, typed or an answer.
    bool InputWaiting() const;
    // The keyboard is the terminal that standard output shows: asked there,
    // it answers here.
    bool KeyboardIsOutput() const;
    // Keys put back for the shell, where the kernel allows it.
    void GiveBack(const std::string& keys) const;

private:
    int keyboard_ = -1;
    bool own_keyboard_ = false;
    termios saved_ {}, raw_ {};
    char restore_[2][64] {};
    std::size_t restore_length_[2] {};
    volatile sig_atomic_t restore_index_ = 0;
};

}  // namespace pc
