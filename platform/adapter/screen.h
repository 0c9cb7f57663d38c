// What the emulated adapter scans out to. A screen is one way of showing
// the picture (or keeping it); each lives in a file of its own and the rest
// of the layer knows it only through this interface.
//
// Every screen does four things: take each refresh's picture, show it (or
// keep it) while the program waits, say whether a key waits, and finish.
// What only some screens do (put the terminal back before the process
// dies or stops, hold the run back while a recording catches up, add lines
// to the pacing report) are parts of their own, which a screen hands over
// through Parts().
#pragma once

#include <cstdint>
#include <string>

#include "platform/picture/picture.h"

namespace pc {

// Puts back whatever the screen changed outside the program (terminal
// modes, cursor). Every call comes from a signal handler or an abort: each
// must be async-signal-safe and may come more than once.
class Restorer {
public:
    virtual ~Restorer() = default;
    // The process is about to die of a signal or an abort.
    virtual void Restore() = 0;
    // The process is about to stop (Ctrl+Z, or the terminal wanted by a
    // job in the background): put back what Restore would, keeping the
    // rest (a recording goes on).
    virtual void Suspend() {}
    // It was continued: take back what Suspend gave up and show the whole
    // picture again at the next Update.
    virtual void Resume() {}
};

// A screen whose own work can fall behind (a recording's full queue) and
// then holds the program back: the machine waits with it, and that time
// passes no refresh.
class RunHolder {
public:
    virtual ~RunHolder() = default;
    // Host nanoseconds that Presents held the program back since the last call.
    virtual std::int64_t TakeHeldNs() = 0;
};

// Figures of the screen's own for the pacing report.
class PacingSource {
public:
    virtual ~PacingSource() = default;
    // Lines "name value".
    virtual std::string Report() const { return {}; }
    // When the screen first put a picture in front of the user (host
    // monotonic nanoseconds, 0 if never).
    virtual std::int64_t FirstShownNs() const = 0;
};

// The optional parts a screen has; nullptr for those it lacks.
struct ScreenParts {
    Restorer* restorer = nullptr;
    RunHolder* holder = nullptr;
    PacingSource* pacing = nullptr;
};

class Screen {
public:
    virtual ~Screen() = default;
    // The picture of refresh `refresh` (counting from 1), as the beam showed
    // it. Called at the retrace, so it must be quick: keep what changed and
    // show it in Update.
    virtual void Present(const Picture& picture, std::int64_t refresh) = 0;
    // Called while the program waits for a retrace that is still well
    // ahead: the time to show what Present kept and to read input.
    virtual void Update() = 0;
    // A keystroke is waiting in this screen's keyboard. Never consumes it.
    virtual bool KeyWaiting() = 0;
    // The run is over and `last` is the picture that stays. Returns an
    // error line for standard error, or an empty string.
    virtual std::string Finish(const Picture& last) = 0;

    virtual ScreenParts Parts() { return {}; }
};

}  // namespace pc
