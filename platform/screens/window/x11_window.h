// What the window screen follows of its X11 window beyond SDL's events:
// input waiting on SDL's connection, the window going away from outside
// (destroyed by another client, or the connection killed), and the frame
// the window manager puts around it.
#pragma once

#include <memory>
#include <optional>

struct SDL_Window;
struct SDL_SysWMmsg;
typedef struct _XDisplay Display;

namespace pc {

// The frame around a window, in pixels.
struct Borders {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class X11Window {
public:
    virtual ~X11Window() = default;
    // SDL's connection has input waiting, so that events are pumped only
    // when there are some.
    virtual bool InputWaiting() = 0;
    // The window was destroyed from outside, or the connection to the
    // server was lost (the client killed): the run ends as on a close.
    virtual bool Gone() const = 0;
    // SDL's connection is lost: SDL must not be asked to close the window,
    // since it would wait for the server's answer for ever.
    virtual bool ConnectionLost() const = 0;
    // An event that SDL passes on as SDL_SYSWMEVENT.
    virtual void Note(const SDL_SysWMmsg& message) = 0;
    // After SDL destroyed the window: the server's answers to that are in,
    // so that none comes after SDL has put back the default error handler.
    virtual void Settle() = 0;
};

// Nothing when the window is not on X11. From then on the errors that a
// window gone from outside causes are noted, never printed.
std::unique_ptr<X11Window> WatchX11Window(SDL_Window* window);

// Errors on `display`, a connection of the window screen's own that draws
// into the window, that say the window or a picture on it is gone (the
// render extension's error `bad_picture`) mean that the window went away:
// noted, never printed.
void QuietX11Connection(Display* display, int bad_picture);

// The frame the window manager will put around `window`, asked before it
// is shown; nothing when not on X11 or the window manager does not say.
std::optional<Borders> X11FrameExtents(SDL_Window* window);

}  // namespace pc
