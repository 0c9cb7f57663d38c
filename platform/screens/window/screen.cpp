// Screen `window`: a desktop window through SDL2, on Wayland or X11.
// Does: the session WAYLAND_DISPLAY names first, then DISPLAY's (`x11` and
//       `wayland` take one only), each met by the screen before SDL meets
//       it, within 5 seconds, and a failure named in one line (no X server,
//       a refused or missing cookie, XDG_RUNTIME_DIR unset, no seat, no
//       answer), the libraries' own lines kept out of the way; the
//       framebuffer through its palette at the monitor's 4:3 (each
//       640x350 pixel about 1.37 times as tall as wide), scaled by the one
//       scaler (whole-factor nearest-neighbour then smooth when enlarging,
//       an area average when reducing, so that no line is lost), with
//       black bars, at the device's pixels (HiDPI), redrawn only where it
//       changed: on X11 enlarged by the X server's render extension on a
//       connection of its own, else by the program, at every depth (15,
//       16, 24, 30 and 32 bits; 8-bit through the 16 colours and 52 greys
//       allocated in the screen's colour map), through shared memory where
//       the server can attach it; on Wayland into buffers of its own,
//       with no OpenGL loaded, and a title bar with a close button from
//       libdecor's plugin where the compositor draws none; a first window
//       that fits the desktop's usable area with its frame (fitted again
//       once framed where the window manager tells the frame only then);
//       resizing, Alt+Enter and F11 for fullscreen (the window takes the
//       screen itself where no window manager does it); the keyboard as
//       DOS buffered it (modifiers alone do not count); closing the window,
//       or the window going away from outside, counts as a keystroke; the
//       session going away (the X server or the compositor gone) ends the
//       run with one line and status 1, the recordings finished first.
//       Nothing is left running after the run (no session bus) and nothing
//       said on a normal run. On X11 the icon, and the class `cube` that
//       the desktop entry names. Where XSCREENSAVER_WINDOW names a window,
//       the X screensaver's, no window of its own: the picture drawn into
//       that one at its size, until a signal ends the run.
// Lacks: the last picture after the run: the window closes with the program.
//        Compose and dead-key sequences: keystrokes are read, never text.
//        Presenting never waits for the host's vertical sync: the emulated
//        beam is the only pacing.
//        Wayland's panels and frames: a compositor tells a client of
//        neither, so the first window there leaves room for a panel and a
//        title bar (weston may still put the title bar under its panel on
//        a small output).
//        A frozen session after the start: the time-out covers the
//        connection and the first answer only.
//        An 8-bit display of other classes than PseudoColor is drawn
//        through whatever colours its map has (StaticColor, GrayScale),
//        untested.
#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/adapter/clock.h"
#include "platform/picture/blend.h"
#include "platform/picture/scaler.h"
#include "platform/screens/window/drawing.h"
#include "platform/screens/window/icon.h"
#include "platform/screens/window/no_gl.h"
#include "platform/screens/window/session.h"
#include "platform/screens/window/window.h"
#include "platform/screens/window/x11_window.h"

namespace pc {

namespace {

constexpr int kPreferredWidth = 1280;
constexpr int kPreferredHeight = 960;
constexpr int kAskAtLeastEvery = 32;       // updates, about half a second
constexpr int kWaylandPanelAndTitle = 72;  // pixels: a panel of about 32, a title bar of about 37
constexpr int kUnknownDisplayHz = 60;      // the display's refresh, where SDL cannot tell it

bool IsModifierAlone(SDL_Keycode key) {
    switch (key) {
        case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
        case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
        case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK: case SDLK_MODE:
            return true;
        default:
            return false;
    }
}

bool IsFullscreenShortcut(const SDL_KeyboardEvent& key) {
    if (key.keysym.sym == SDLK_F11) return true;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    return alt && (key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER);
}

// Drawn only where the picture changed (by the X server or by the program,
// see drawing.h): no GPU is needed, and a present costs in proportion to
// what moved, not to the size of the window.
//
// Blending (a period machine's flicker), a picture at most once a refresh of
// the desktop's display, the blend of the refreshes since the one before:
// the display drops any picture it has no refresh for.
class WindowScreen final : public Screen, public PacingSource {
public:
    WindowScreen(SDL_Window* window, std::unique_ptr<WindowDrawing> drawing, std::unique_ptr<X11Window> x11,
                 std::string session, int width, int height, bool blend)
        : window_(window), drawing_(std::move(drawing)), x11_(std::move(x11)), session_(std::move(session)) {
        if (blend) {
            blend_ = std::make_unique<RefreshBlend>(width, height);
            SDL_DisplayMode mode {};
            const int hz = SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate
                                                                                                : kUnknownDisplayHz;
            display_refresh_ns_ = 1'000'000'000 / hz;
        }
    }

    ~WindowScreen() override { Close(); }

    void Present(const Picture& picture, std::int64_t) override {
        if (blend_) {
            blend_->Add(picture);
        } else {
            drawing_->Present(picture);
        }
        pending_ = true;
    }

    void Update() override {
        PumpEvents();
        if (!pending_ || gone_) return;
        if (blend_ && !TakeBlend()) return;
        pending_ = false;
        Draw(first_shown_ns_ == 0);
    }

    bool KeyWaiting() override { return key_waiting_; }

    // The last picture is in the window system's hands before the window
    // closes: the last as it stands, never a blend. A session that went
    // away ends the run as a terminal that went away does: one line, and
    // status 1 once every recording is finished.
    std::string Finish(const Picture& last) override {
        if (SessionLost()) {
            Close();
            return "cube: the desktop session went away (" + session_ + ")";
        }
        if (blend_) {
            blend_.reset();
            Picture whole = last;
            whole.changed = Picture::kWhole;
            drawing_->Present(whole);
        }
        Present(last, 0);
        PumpEvents();
        if (!gone_ && !SessionLost()) Draw(true);
        const bool lost = SessionLost();
        Close();
        return lost ? "cube: the desktop session went away (" + session_ + ")" : std::string();
    }

    std::int64_t FirstShownNs() const override { return first_shown_ns_; }
    ScreenParts Parts() override { return {nullptr, nullptr, this}; }

private:
    // The blend goes to the drawing once a display refresh: the next is due
    // a display refresh after the one before was, not after it was drawn
    // (the screen is updated once an emulated refresh, 14.3 ms, so that
    // would halve the pictures), and never later than now after a stall.
    bool TakeBlend() {
        const std::int64_t now = MonotonicNow();
        if (now < next_blend_ns_) return false;
        next_blend_ns_ = std::max(next_blend_ns_ + display_refresh_ns_, now);
        if (blend_->Count() > 0) drawing_->Present(blend_->Take());
        return true;
    }

    void Draw(bool wait) {
        if (drawing_->Draw(wait) && first_shown_ns_ == 0) first_shown_ns_ = MonotonicNow();
    }

    // Asking SDL costs several system calls even when nothing came, so on
    // X11 only when the connection has input, and now and then regardless
    // for what SDL itself queues.
    void PumpEvents() {
        if (GoneFromOutside()) return;
        if (x11_ && !x11_->InputWaiting() && ++unasked_ < kAskAtLeastEvery) return;
        unasked_ = 0;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    // A close, or (on Wayland) the compositor gone.
                    key_waiting_ = true;
                    if (WaylandLost()) gone_ = true;
                    break;
                case SDL_KEYDOWN:
                    if (IsFullscreenShortcut(event.key)) {
                        if (event.key.repeat == 0) ToggleFullscreen();
                    } else if (!IsModifierAlone(event.key.keysym.sym)) {
                        key_waiting_ = true;
                    }
                    break;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                        event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                        drawing_->Invalidate();
                        pending_ = true;
                    }
                    break;
                case SDL_SYSWMEVENT:
                    if (x11_) x11_->Note(*event.syswm.msg);
                    break;
                default:
                    break;
            }
        }
        GoneFromOutside();
    }

    // Destroyed by another client, or SDL's connection killed: as a close,
    // with nothing more drawn.
    bool GoneFromOutside() {
        if (!gone_ && x11_ && x11_->Gone()) gone_ = key_waiting_ = true;
        return gone_;
    }

    // Through the window manager; on X11 without one that does it, the
    // window takes its screen's area itself.
    void ToggleFullscreen() {
        if (x11_ && (taken_ || !x11_->ManagerDoesFullscreen())) {
            SDL_Rect screen;
            if (!taken_ && SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) != 0) return;
            taken_ = !taken_;
            x11_->TakeArea(taken_, screen.x, screen.y, screen.w, screen.h);
        } else {
            const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        drawing_->Invalidate();
        pending_ = true;
    }

    // The desktop session, not only the window, is gone: on X11 every
    // connection to the server lost, on Wayland the compositor's.
    bool SessionLost() {
        if (lost_) return true;
        if (window_ == nullptr) return false;
        lost_ = x11_ ? gone_ && x11_->SessionLost() : WaylandLost();
        return lost_;
    }

    bool WaylandLost() const {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        return window_ != nullptr && SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_WAYLAND &&
               wl_display_get_error(info.info.wl.display) != 0;
    }

    // The drawing's memory goes with the window, not before: a compositor
    // may still be about to show the last picture from it. On a lost
    // connection nothing is left to close, and SDL would wait for ever for
    // the server to confirm it.
    void Close() {
        if (window_ == nullptr) return;
        if ((!x11_ || !x11_->ConnectionLost()) && !lost_) {
            SDL_DestroyWindow(window_);
            drawing_.reset();
            if (x11_) x11_->Settle();
            SDL_Quit();
        }
        drawing_.reset();
        x11_.reset();
        window_ = nullptr;
    }

    SDL_Window* window_;
    std::unique_ptr<WindowDrawing> drawing_;
    std::unique_ptr<X11Window> x11_;
    std::string session_;  // "DISPLAY=:1": the session the window is in
    bool lost_ = false;    // it went away
    bool taken_ = false;   // the screen's area taken without a window manager
    int unasked_ = 0;
    bool pending_ = false;
    bool key_waiting_ = false;
    bool gone_ = false;
    std::int64_t first_shown_ns_ = 0;
    std::unique_ptr<RefreshBlend> blend_;  // when the machine flickers
    std::int64_t display_refresh_ns_ = 0;
    std::int64_t next_blend_ns_ = 0;  // when the next blend is due
};

// The frame the window will get: the window manager's word on X11; on
// Wayland, where nothing tells, room for a panel and a title bar as the
// desktops draw them.
std::optional<Borders> FrameOf(SDL_Window* window) {
    if (auto frame = X11FrameExtents(window)) return frame;
    if (std::string(SDL_GetCurrentVideoDriver()) == "wayland") return Borders{0, kWaylandPanelAndTitle, 0, 0};
    return std::nullopt;
}

// The largest 4:3 size up to 1280x960 that fits the usable area with the
// frame, in the middle of that area.
void FitWithFrame(SDL_Window* window, const SDL_Rect& usable, const Borders& frame) {
    const int room_w = usable.w - frame.left - frame.right, room_h = usable.h - frame.top - frame.bottom;
    const Rect fit = FourThreeInside(std::min(kPreferredWidth, room_w), std::min(kPreferredHeight, room_h));
    if (fit.Empty()) return;
    SDL_SetWindowSize(window, fit.width, fit.height);
    // Where a window asks to be, the window manager puts its frame's corner
    // (the default gravity).
    SDL_SetWindowPosition(window, usable.x + (room_w - fit.width) / 2, usable.y + (room_h - fit.height) / 2);
}

// 1280x960, or the largest 4:3 window that fits the desktop's usable area
// with its frame, in the middle of that area. Done before the window is
// shown, so that it never appears at another size first, where the window
// manager tells the frame beforehand; one that tells it only once it has
// framed the window (fluxbox) gets it fitted then.
bool PlaceFirstWindow(SDL_Window* window, SDL_Rect* usable) {
    if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), usable) != 0) return true;
    const std::optional<Borders> frame = FrameOf(window);
    FitWithFrame(window, *usable, frame.value_or(Borders{}));
    return frame.has_value();
}

void FitOnceFramed(SDL_Window* window, const SDL_Rect& usable) {
    const std::optional<Borders> frame = X11FrameOnceFramed(window);
    if (!frame) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w + frame->left + frame->right <= usable.w && h + frame->top + frame->bottom <= usable.h) return;
    FitWithFrame(window, usable, *frame);
}

// The sessions that WAYLAND_DISPLAY and DISPLAY name, one after the other,
// each met first by the screen itself; a user's own choice of SDL's driver
// stands where no session is asked for by name. Only a real desktop session
// counts: SDL's headless fallbacks would "open" a window nobody sees.
bool InitialiseSdl(WindowSession which, SessionDriver* used, SessionProbe* probe, std::string* reason) {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && which == WindowSession::Any) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            *reason = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        const std::string driver = SDL_GetCurrentVideoDriver();
        for (const SessionDriver& session : SessionDrivers(which)) {
            if (session.driver == driver) *used = session;
        }
        if (used->driver.empty()) *used = SessionDriver{driver, "SDL_VIDEODRIVER=" + std::string(chosen)};
        return true;
    }
    std::string why;
    for (const SessionDriver& session : SessionDrivers(which)) {
        SessionProbe met = ProbeSession(session);
        if (!met.problem.empty()) {
            why += (why.empty() ? "" : "; ") + met.problem;
            continue;
        }
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, session.driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            *used = session;
            *probe = met;
            return true;
        }
        ReleaseProbe(met);
        why += (why.empty() ? "" : "; ") + std::string("cannot connect to the graphical session (") + session.names +
               "): " + SDL_GetError();
    }
    *reason = "cannot open a window: " + why;
    return false;
}

// A Wayland window made without OpenGL (no_gl.cpp); else as SDL makes it.
SDL_Window* CreateWindow() {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    const std::string stand_in = NoGlVulkanLibrary();
    const bool wayland = std::string(SDL_GetCurrentVideoDriver()) == "wayland" && !stand_in.empty();
    const char* users = std::getenv("SDL_VULKAN_LIBRARY");
    const std::string before = users != nullptr ? users : "";
    if (wayland) {
        flags |= SDL_WINDOW_VULKAN;
        setenv("SDL_VULKAN_LIBRARY", stand_in.c_str(), 1);
    }
    SDL_Window* window = SDL_CreateWindow("cube", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kPreferredWidth,
                                          kPreferredHeight, flags);
    if (wayland && users != nullptr) setenv("SDL_VULKAN_LIBRARY", before.c_str(), 1);
    if (wayland && users == nullptr) unsetenv("SDL_VULKAN_LIBRARY");
    return window;
}

// Scaled by the X server where it can, else by the program into its own
// image (X11), buffers of its own (Wayland) or SDL's window surface.
std::unique_ptr<WindowDrawing> OpenDrawing(SDL_Window* window, SessionProbe& probe, int width, int height,
                                           std::string* why) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        Display* own = probe.x11;
        probe.x11 = nullptr;
        return OpenX11Drawing(window, own, width, height, why);
    }
    ReleaseProbe(probe);
    if (auto output = OpenWaylandOutput(window)) return DrawnByProgram(std::move(output), width, height);
    if (auto output = OpenSurfaceOutput(window)) return DrawnByProgram(std::move(output), width, height);
    *why = *SDL_GetError() != '\0' ? SDL_GetError() : "no shared memory for pictures";
    return nullptr;
}

// The program's own window, named, with its icon, placed and shown.
SDL_Window* OpenOwnWindow(std::string* reason) {
    SDL_Window* window = CreateWindow();
    if (window == nullptr) {
        *reason = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    DescribeX11Window(window);
    SetWindowIcon(window);
    SDL_Rect usable{};
    const bool placed = PlaceFirstWindow(window, &usable);
    SDL_ShowWindow(window);
    FocusWithoutManager(window);
    if (!placed) FitOnceFramed(window, usable);
    return window;
}

// XSCREENSAVER_WINDOW: the window that the X screensaver made for its
// programs (full screen, or its preview), in hexadecimal as it writes it or
// in decimal. True with nothing in *window when it is not set.
bool ScreensaverWindow(std::optional<unsigned long>* window, std::string* reason) {
    const char* named = std::getenv("XSCREENSAVER_WINDOW");
    if (named == nullptr || *named == '\0') return true;
    char* end = nullptr;
    errno = 0;
    const unsigned long id = std::strtoul(named, &end, 0);
    if (errno != 0 || *end != '\0' || id == 0 || *named == '-' || *named == '+' || *named == ' ') {
        std::string shown(named, std::min<std::size_t>(std::strlen(named), 40));
        *reason = "cannot draw into the screensaver's window: XSCREENSAVER_WINDOW=" + shown + ": not a window's number";
        return false;
    }
    *window = id;
    return true;
}

// The screensaver's window, drawn into as it is: no title, no keys of its
// own (the screensaver reads the keyboard), its size as the screensaver
// makes it.
SDL_Window* TakeScreensaverWindow(unsigned long id, const SessionProbe& probe, std::string* reason) {
    if (probe.x11 == nullptr || !X11WindowExists(probe.x11, id)) {
        const char* display = std::getenv("DISPLAY");
        *reason = "cannot draw into the screensaver's window: XSCREENSAVER_WINDOW=" +
                  std::string(std::getenv("XSCREENSAVER_WINDOW")) +
                  ": no such window on DISPLAY=" + (display != nullptr ? display : "");
        return nullptr;
    }
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id)));
    if (window == nullptr) {
        *reason = std::string("cannot draw into the screensaver's window: ") + SDL_GetError();
        return nullptr;
    }
    FollowForeignX11Window(window);
    return window;
}

}  // namespace

std::unique_ptr<Screen> OpenSdlWindowScreen(int width, int height, bool blend, WindowSession which,
                                            std::string* reason) {
    std::optional<unsigned long> saver;
    if (which != WindowSession::Wayland && !ScreensaverWindow(&saver, reason)) return nullptr;
    if (saver) which = WindowSession::X11;
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Where the program scales the picture it writes into memory the window
    // system shares (see output.h), never through a GPU renderer that would
    // be emulated in software where there is no GPU.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietenDesktopLibraries();
    SessionDriver session;
    SessionProbe probe;
    if (!InitialiseSdl(which, &session, &probe, reason)) return nullptr;
    SDL_Window* window = saver ? TakeScreensaverWindow(*saver, probe, reason) : OpenOwnWindow(reason);
    if (window == nullptr) {
        ReleaseProbe(probe);
        SDL_Quit();
        return nullptr;
    }
    auto x11 = WatchX11Window(window);
    std::string why;
    std::unique_ptr<WindowDrawing> drawing = OpenDrawing(window, probe, width, height, &why);
    if (!drawing) {
        // A window that shows nothing would leave the user waiting for a picture.
        *reason = std::string("cannot open a window: cannot put a picture in it (") + SDL_GetCurrentVideoDriver() +
                  ": " + why + ")";
        x11.reset();
        SDL_DestroyWindow(window);
        SDL_Quit();
        return nullptr;
    }
    return std::make_unique<WindowScreen>(window, std::move(drawing), std::move(x11), session.names, width, height,
                                          blend);
}

}  // namespace pc

// The module's one entry, looked up by name when the module is loaded.
extern "C" __attribute__((visibility("default"))) pc::Screen* cube_open_window_screen_2(int width, int height,
                                                                                        bool blend, int session,
                                                                                        std::string* reason) {
    static_assert(std::is_same_v<decltype(&cube_open_window_screen_2), pc::WindowEntry>);
    return pc::OpenSdlWindowScreen(width, height, blend, static_cast<pc::WindowSession>(session), reason).release();
}
