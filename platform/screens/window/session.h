// The desktop session the window opens in, as SDL is to meet it: which of
// SDL's video drivers to try, and the environment its libraries read.
#pragma once

#include <string>
#include <vector>

namespace pc {

// One way to reach the session: SDL's driver, and the variable naming it.
struct SessionDriver {
    std::string driver;  // "x11", "wayland"
    std::string names;   // "DISPLAY=:1"
};

// The drivers to try, in order, for the sessions that DISPLAY and
// WAYLAND_DISPLAY name.
std::vector<SessionDriver> SessionDrivers();

// What keeps the Wayland compositor from taking a window, asked of its
// globals before SDL meets it (one without an input seat crashes SDL
// 2.26's initialisation); empty when nothing does.
std::string WaylandLacks(const SessionDriver& session);

// What SDL's libraries would otherwise do for nothing, or noisily: start a
// session bus that outlives the run (none is needed), read the locale's
// compose table (keys are read as keystrokes, never as text), and complain
// on standard error that libdecor has no plugin (then it draws no frame
// anyway, as SDL does on its own). A user's own setting stands.
void QuietenDesktopLibraries();

}  // namespace pc
