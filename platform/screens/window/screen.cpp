// Screen `window`: a desktop window through SDL2.
// Does: the framebuffer through its palette at the monitor's 4:3 (each
//       640x350 pixel about 1.37 times as tall as wide), upscaled by a whole
//       factor with nearest-neighbour and then smoothly to the window, with
//       black bars (sized in pixels, so right on HiDPI X11), redrawn only
//       where it changed: on X11 scaled by the X server's render extension
//       on a connection of its own, elsewhere by the program into SDL's
//       window surface; resizing, Alt+Enter and F11 for fullscreen; the
//       keyboard as DOS buffered it (modifiers alone do not count); closing
//       the window counts as a keystroke.
// Lacks: the last picture after the run: the window closes with the program.
//        Compose and dead-key sequences: keystrokes are read, never text.
//        Presenting never waits for the host's vertical sync: the emulated
//        beam is the only pacing.
#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/adapter/clock.h"
#include "platform/screens/window/window.h"
#include "platform/screens/window/drawing.h"
#include "platform/screens/window/picture.h"

namespace pc {

namespace {

constexpr int kPreferredWidth = 1280;
constexpr int kPreferredHeight = 960;
constexpr int kAskAtLeastEvery = 32;  // updates, about half a second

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
// see window_drawing.h): no GPU is needed, and a present costs in
// proportion to what moved, not to the size of the window.
class WindowScreen final : public Screen {
public:
    WindowScreen(SDL_Window* window, std::unique_ptr<WindowDrawing> drawing)
        : window_(window), drawing_(std::move(drawing)), input_waiting_(X11InputWaiting(window)) {}

    ~WindowScreen() override { Close(); }

    void Present(const Picture& picture, std::int64_t) override {
        drawing_->Present(picture);
        pending_ = true;
    }

    void BeforeRetrace(const Picture& picture) override { drawing_->BeforeRetrace(picture); }

    void Update() override {
        PumpEvents();
        if (!pending_) return;
        pending_ = false;
        if (drawing_->Draw(first_shown_ns_ == 0) && first_shown_ns_ == 0) first_shown_ns_ = MonotonicNow();
    }

    bool KeyWaiting() override { return key_waiting_; }

    std::string Finish(const Picture& last) override {
        Present(last, 0);
        Update();
        Close();
        return {};
    }

    std::int64_t FirstShownNs() const override { return first_shown_ns_; }

private:
    // Asking SDL costs several system calls even when nothing came, so on
    // X11 only when the connection has input, and now and then regardless
    // for what SDL itself queues.
    void PumpEvents() {
        if (input_waiting_ && !input_waiting_() && ++unasked_ < kAskAtLeastEvery) return;
        unasked_ = 0;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    key_waiting_ = true;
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
                default:
                    break;
            }
        }
    }

    void ToggleFullscreen() {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        drawing_->Invalidate();
        pending_ = true;
    }

    void Close() {
        if (window_ == nullptr) return;
        drawing_.reset();
        SDL_DestroyWindow(window_);
        SDL_Quit();
        window_ = nullptr;
    }

    SDL_Window* window_;
    std::unique_ptr<WindowDrawing> drawing_;
    std::function<bool()> input_waiting_;
    int unasked_ = 0;
    bool pending_ = false;
    bool key_waiting_ = false;
    std::int64_t first_shown_ns_ = 0;
};

// 1280x960, or the largest 4:3 size that fits the desktop.
void InitialSize(int* w, int* h) {
    *w = kPreferredWidth;
    *h = kPreferredHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    if (usable.w >= *w && usable.h >= *h) return;
    const Rect fit = FourThreeInside(usable.w, usable.h);
    *w = fit.width;
    *h = fit.height;
}

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

std::string SessionDrivers() {
    std::string drivers;
    if (Variable("DISPLAY")) drivers = "x11";
    if (Variable("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

std::string SessionNames() {
    std::string names;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = Variable(name)) {
            if (!names.empty()) names += ", ";
            names += std::string(name) + "=" + value;
        }
    }
    return names;
}

}  // namespace

std::unique_ptr<Screen> OpenSdlWindowScreen(int width, int height, std::string* reason) {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Where the program scales the picture it writes SDL's window surface
    // (see window_output.h), not through a GPU renderer that would be
    // emulated in software where there is no GPU.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // No compose table: the program reads keystrokes, never text, and
    // reading the locale's table is a third of the start-up's time. A dead
    // key then counts as the keystroke it is.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    // Only a real desktop session counts; SDL's headless fallbacks would
    // "open" a window nobody sees. A user's own choice of driver stands.
    const std::string session = SessionDrivers();
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, session.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *reason = "cannot open a window: cannot connect to the graphical session (" + SessionNames() + ")";
        return nullptr;
    }
    int w = 0, h = 0;
    InitialSize(&w, &h);
    SDL_Window* window = SDL_CreateWindow("cube", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        *reason = std::string("cannot open a window: ") + SDL_GetError();
        SDL_Quit();
        return nullptr;
    }
    std::unique_ptr<WindowDrawing> drawing = OpenX11RenderDrawing(window, width, height);
    if (!drawing) drawing = DrawnByProgram(OpenSurfaceOutput(window), width, height);
    return std::make_unique<WindowScreen>(window, std::move(drawing));
}

}  // namespace pc

// The module's one entry, looked up by name when the module is loaded.
extern "C" __attribute__((visibility("default"))) pc::Screen* cube_open_window_screen(int width, int height,
                                                                                   std::string* reason) {
    return pc::OpenSdlWindowScreen(width, height, reason).release();
}
