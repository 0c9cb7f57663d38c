// The desktop session the window opens in, as SDL is to meet it: which of
// SDL's video drivers to try, the session met first by the screen itself
// (within a time-out, with the cause of a failure in words), and the
// environment its libraries read.
#pragma once

#include <string>
#include <vector>

#include "platform/screens/window/window.h"

typedef struct _XDisplay Display;

namespace pc {

// How long a desktop has to take the connection and give its first answer:
// a frozen X server or compositor would otherwise hold the start for ever.
inline constexpr int kAnswerSeconds = 5;

// One way to reach the session: SDL's driver, and the variable naming it.
struct SessionDriver {
    std::string driver;  // "x11", "wayland"
    std::string names;   // "DISPLAY=:1"
};

// The drivers to try, in order, for the sessions that WAYLAND_DISPLAY and
// DISPLAY name: Wayland first (a Wayland desktop names both, and only there
// does the window get the device's pixels), then X11.
std::vector<SessionDriver> SessionDrivers(WindowSession which);

// The session as met before SDL meets it (SDL would wait for ever, print
// the libraries' own lines, or crash on a compositor without a seat).
struct SessionProbe {
    std::string problem;     // empty when the session can take a window; else a phrase naming it and the cause
    Display* x11 = nullptr;  // on X11, the connection made, for the window's drawing
};
SessionProbe ProbeSession(const SessionDriver& session);
// Closes what a probe left open, when the window is not opened after all.
void ReleaseProbe(SessionProbe& probe);

// What SDL's libraries would otherwise do for nothing, or noisily: start a
// session bus that outlives the run (none is needed), read the locale's
// compose table (keys are read as keystrokes, never as text), complain on
// standard error that libdecor has no plugin (then it draws no frame
// anyway, as SDL does on its own), and print libwayland's own lines (the
// screen says in one line what went wrong). A user's own setting stands.
void QuietenDesktopLibraries();

}  // namespace pc
