#include "platform/screens/window/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace pc {

namespace {

// Xlib's error handlers belong to the process, not to a connection: one
// record of what the window screen's handlers answer for.
struct Watched {
    Display* sdl = nullptr;             // SDL's connection
    unsigned long window = 0;           // the window on it
    struct Own {
        Display* display;
        int bad_picture;  // the render extension's error for a picture gone
        bool lost = false;
    };
    std::vector<Own> own;               // connections of the screen's own
    XErrorHandler before = nullptr;     // the handler found, for every other error
    bool gone = false;
    bool lost = false;  // SDL's connection
};
Watched g_watched;

bool Gone(const XErrorEvent& error, int bad_picture) {
    return error.error_code == BadWindow || error.error_code == BadDrawable || error.error_code == bad_picture;
}

// A request on the window, or on what was drawn into it, after the window
// went; anything else is a fault and goes to the handler found.
int NoteError(Display* display, XErrorEvent* error) {
    const bool about_window = display == g_watched.sdl && error->resourceid == g_watched.window && Gone(*error, -1);
    const bool on_own = std::any_of(g_watched.own.begin(), g_watched.own.end(), [&](const Watched::Own& own) {
        return own.display == display && Gone(*error, own.bad_picture);
    });
    if (about_window || on_own) {
        g_watched.gone = true;
        return 0;
    }
    return g_watched.before != nullptr ? g_watched.before(display, error) : 0;
}

// Instead of Xlib's exit: the connection is marked dead, every later call
// on it returns at once, and the run ends as on a close.
void NoteLostConnection(Display* display, void*) {
    g_watched.gone = true;
    if (display == g_watched.sdl) g_watched.lost = true;
    for (Watched::Own& own : g_watched.own) {
        if (own.display == display) own.lost = true;
    }
}

// Called for a lost connection before its exit handler; says nothing.
// SDL keeps a second connection of its own, for requests, which keeps
// Xlib's exit handler (exit(1)): once any connection is lost, SDL is asked
// nothing more that could use it.
int QuietIOError(Display*) { return 0; }

void Watch(Display* display) {
    XSetIOErrorHandler(QuietIOError);
    XSetIOErrorExitHandler(display, NoteLostConnection, nullptr);
    if (g_watched.before == nullptr) {
        const XErrorHandler found = XSetErrorHandler(NoteError);
        if (found != NoteError) g_watched.before = found;
    }
}

bool X11Info(SDL_Window* window, SDL_SysWMinfo* info) {
    SDL_VERSION(&info->version);
    return SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_X11;
}

class WatchedWindow final : public X11Window {
public:
    WatchedWindow(Display* display, Window window) : display_(display) {
        g_watched.sdl = display;
        g_watched.window = window;
        g_watched.gone = g_watched.lost = false;
        Watch(display);
        // DestroyNotify comes to SDL's connection, which passes it on.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }

    bool InputWaiting() override {
        if (XEventsQueued(display_, QueuedAlready) > 0) return true;
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        return poll(&connection, 1, 0) > 0;
    }

    bool Gone() const override { return g_watched.gone; }
    bool ConnectionLost() const override { return g_watched.lost; }

    void Note(const SDL_SysWMmsg& message) override {
        if (message.subsystem != SDL_SYSWM_X11) return;
        const XEvent& event = message.msg.x11.event;
        if (event.type == DestroyNotify && event.xdestroywindow.window == g_watched.window) g_watched.gone = true;
    }

    void Settle() override { XSync(display_, False); }

    // A connection still open answers a round trip; one to a server that is
    // gone fails it at once.
    bool SessionLost() override {
        if (!g_watched.gone || g_watched.own.empty()) return false;
        if (!g_watched.lost) XSync(display_, False);
        for (Watched::Own& own : g_watched.own) {
            if (!own.lost) XSync(own.display, False);
        }
        return g_watched.lost && std::all_of(g_watched.own.begin(), g_watched.own.end(),
                                             [](const Watched::Own& own) { return own.lost; });
    }

    bool ManagerDoesFullscreen() override;

    void TakeArea(bool take, int x, int y, int w, int h) override {
        if (take) {
            XWindowAttributes attributes;
            Window child = 0;
            if (XGetWindowAttributes(display_, g_watched.window, &attributes) == 0) return;
            XTranslateCoordinates(display_, g_watched.window, DefaultRootWindow(display_), 0, 0, &before_.x, &before_.y,
                                  &child);
            before_.w = attributes.width;
            before_.h = attributes.height;
            XMoveResizeWindow(display_, g_watched.window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
            XRaiseWindow(display_, g_watched.window);
        } else if (before_.w > 0) {
            XMoveResizeWindow(display_, g_watched.window, before_.x, before_.y, static_cast<unsigned>(before_.w),
                              static_cast<unsigned>(before_.h));
        }
        XFlush(display_);
    }

private:
    Display* display_;
    struct {
        int x = 0, y = 0, w = 0, h = 0;
    } before_;
};

// A 32-bit property of four values, as the window manager set it.
std::optional<Borders> FrameProperty(Display* display, Window window, Atom extents) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<Borders> borders;
    if (XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_CARDINAL && format == 32 && count == 4) {
        const long* v = reinterpret_cast<const long*>(data);
        borders = Borders{static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3])};
    }
    if (data != nullptr) XFree(data);
    return borders;
}

bool Supports(Display* display, Atom what) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, what) != atoms + count;
    }
    if (data != nullptr) XFree(data);
    return found;
}

// The window manager says it runs (_NET_SUPPORTING_WM_CHECK on the root).
bool ManagerRuns(Display* display) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool runs =
        XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
                           0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && count == 1;
    if (data != nullptr) XFree(data);
    return runs;
}

bool WatchedWindow::ManagerDoesFullscreen() {
    return ManagerRuns(display_) && Supports(display_, XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False));
}

}  // namespace

std::unique_ptr<X11Window> WatchX11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return nullptr;
    return std::make_unique<WatchedWindow>(info.info.x11.display, info.info.x11.window);
}

void DescribeX11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return;
    char name[] = "cube";
    XClassHint names{name, name};
    XSetClassHint(info.info.x11.display, info.info.x11.window, &names);
    XDeleteProperty(info.info.x11.display, info.info.x11.window, XA_WM_TRANSIENT_FOR);
    XFlush(info.info.x11.display);
}

void FocusWithoutManager(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info) || ManagerRuns(info.info.x11.display)) return;
    XSetInputFocus(info.info.x11.display, info.info.x11.window, RevertToPointerRoot, CurrentTime);
    XFlush(info.info.x11.display);
}

namespace {
bool g_bad_window = false;
int NoteBadWindow(Display*, XErrorEvent* error) {
    g_bad_window |= error->error_code == BadWindow;
    return 0;
}
}  // namespace

bool X11WindowExists(Display* display, unsigned long id) {
    XSync(display, False);
    g_bad_window = false;
    const XErrorHandler before = XSetErrorHandler(NoteBadWindow);
    XWindowAttributes attributes;
    const bool answered = XGetWindowAttributes(display, id, &attributes) != 0;
    XSync(display, False);
    XSetErrorHandler(before);
    return answered && !g_bad_window;
}

void FollowForeignX11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return;
    XSelectInput(info.info.x11.display, info.info.x11.window, StructureNotifyMask | ExposureMask);
    XFlush(info.info.x11.display);
}

void QuietX11Connection(Display* display, int bad_picture) {
    g_watched.own.push_back({display, bad_picture});
    Watch(display);
}

void ForgetX11Connection(Display* display) {
    std::erase_if(g_watched.own, [&](const Watched::Own& own) { return own.display == display; });
}

// _NET_REQUEST_FRAME_EXTENTS asks the window manager to set
// _NET_FRAME_EXTENTS on a window it has not framed yet; one that does
// answers within a few milliseconds.
std::optional<Borders> X11FrameExtents(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return std::nullopt;
    Display* display = info.info.x11.display;
    const Window xwindow = info.info.x11.window;
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    if (!Supports(display, request)) return std::nullopt;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xwindow;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    constexpr auto kPatience = std::chrono::milliseconds(250);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    do {
        if (auto borders = FrameProperty(display, xwindow, extents)) return borders;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

}  // namespace pc

namespace pc {

std::optional<Borders> X11FrameOnceFramed(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return std::nullopt;
    Display* display = info.info.x11.display;
    if (!ManagerRuns(display)) return std::nullopt;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    constexpr auto kPatience = std::chrono::milliseconds(250);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    do {
        if (auto borders = FrameProperty(display, info.info.x11.window, extents)) return borders;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

}  // namespace pc
