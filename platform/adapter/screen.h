// What the emulated adapter scans out to. A screen is one way of showing
// the picture (or keeping it); each lives in a file of its own and the rest
// of the layer knows it only through this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/adapter/framebuffer.h"

namespace pc {

class Screen {
public:
    virtual ~Screen() = default;
    // The picture of refresh `refresh` (counting from 1), as the framebuffer
    // stood when that refresh's retrace began. Called at the retrace, so it
    // must be quick: keep a copy and show it in Update.
    virtual void Present(const Picture& picture, std::int64_t refresh) = 0;
    // How long, in the host's nanoseconds, Presents since the last call held
    // the program back because the screen's own work was behind (a
    // recording's full queue). The machine waits with the screen: that time
    // passes no refresh.
    virtual std::int64_t TakeHeldNs() { return 0; }
    // Called shortly before a retrace, with the picture as it stands (it
    // may still change): the time to bring what Present will touch into the
    // cache, since after a sleep none of it is there. Keeps nothing.
    virtual void BeforeRetrace(const Picture&) {}
    // Called while the program waits for a retrace that is still well
    // ahead: the time to show what Present kept and to read input.
    virtual void Update() {}
    // A keystroke is waiting in this screen's keyboard. Never consumes it.
    virtual bool KeyWaiting() { return false; }
    // The run is over and `last` is the picture that stays. Returns an
    // error line for standard error, or an empty string.
    virtual std::string Finish(const Picture& last) = 0;
    // Puts back whatever the screen changed outside the program (terminal
    // modes, cursor) before the process dies of a signal or abort. Must be
    // safe to call from a signal handler and more than once.
    virtual void Restore() {}
    // The process is about to stop (Ctrl+Z, or the terminal wanted by a
    // job in the background): put back what Restore would, keeping the
    // rest (a recording goes on). Resume: it was continued; take back what
    // Suspend gave up and show the whole picture again at the next Update.
    // Both are called from signal handlers.
    virtual void Suspend() {}
    virtual void Resume() {}
    // Lines "name value" for the pacing report; when the screen last put a
    // picture in front of the user (host monotonic ns, 0 if never).
    virtual std::string Report() const { return {}; }
    virtual std::int64_t FirstShownNs() const { return 0; }
};

}  // namespace pc
