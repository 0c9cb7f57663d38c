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
    // SDL's connection and every connection of the screen's own are lost:
    // the server itself went away (killed, or its session ended), not only
    // this client (killed by another, as `xdotool windowkill` does).
    virtual bool SessionLost() = 0;
    // A window manager runs that makes windows fullscreen (F11, Alt+Enter).
    virtual bool ManagerDoesFullscreen() = 0;
    // Without one: the window takes the area x, y, w, h of the root window
    // itself (`take`), or goes back to where it was before.
    virtual void TakeArea(bool take, int x, int y, int w, int h) = 0;
};

// Nothing when the window is not on X11. From then on the errors that a
// window gone from outside causes are noted, never printed.
std::unique_ptr<X11Window> WatchX11Window(SDL_Window* window);

// Errors on `display`, a connection of the window screen's own that draws
// into the window, that say the window or a picture on it is gone (the
// render extension's error `bad_picture`) mean that the window went away:
// noted, never printed. ForgetX11Connection once it is closed.
void QuietX11Connection(Display* display, int bad_picture);
void ForgetX11Connection(Display* display);

// The program's own window, before it is shown: of the class that the
// desktop entry names (cube), and transient for no window (SDL marks it
// transient for the root window, which some panels take for a dialog).
void DescribeX11Window(SDL_Window* window);

// Without a window manager, the keyboard's focus to the shown window, and
// back to the window under the pointer once it is gone (SDL's focus goes
// to nothing then, and another window left gets no keys).
void FocusWithoutManager(SDL_Window* window);

// Whether window `id` (another client's) is on the server of `display`.
bool X11WindowExists(Display* display, unsigned long id);
// Another client's window that SDL took (SDL_CreateWindowFrom): its resizes,
// exposures and destruction reach SDL too, as for a window of its own.
void FollowForeignX11Window(SDL_Window* window);

// The frame the window manager will put around `window`, asked before it
// is shown; nothing when not on X11 or the window manager does not say.
std::optional<Borders> X11FrameExtents(SDL_Window* window);
// The frame the window manager has put around `window` once shown, waiting
// a quarter of a second at most for it to say; nothing when not on X11 or
// no window manager runs.
std::optional<Borders> X11FrameOnceFramed(SDL_Window* window);

}  // namespace pc
