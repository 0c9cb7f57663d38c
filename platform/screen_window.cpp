// Screen `window`: a desktop window through SDL2.
// Does: the framebuffer through its palette at the monitor's 4:3 (each
//       640x350 pixel about 1.37 times as tall as wide), upscaled by a whole
//       factor with nearest-neighbour and then smoothly to the window, with
//       black bars; resizing, Alt+Enter and F11 for fullscreen, HiDPI; the
//       keyboard as DOS buffered it (modifiers alone do not count); closing
//       the window counts as a keystroke.
// Lacks: the last picture after the run: the window closes with the program.
//        Presenting never waits for the host's vertical sync: the emulated
//        beam is the only pacing.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/screens.h"

namespace pc {

namespace {

constexpr int kPreferredWidth = 1280;
constexpr int kPreferredHeight = 960;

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

// The largest 4:3 rectangle inside w x h, centred.
SDL_Rect FourThreeInside(int w, int h) {
    int fw = w, fh = w * 3 / 4;
    if (fh > h) {
        fh = h;
        fw = h * 4 / 3;
    }
    return SDL_Rect{(w - fw) / 2, (h - fh) / 2, fw, fh};
}

class WindowScreen final : public Screen {
public:
    WindowScreen(SDL_Window* window, SDL_Renderer* renderer, int width, int height)
        : window_(window), renderer_(renderer), width_(width), height_(height),
          indices_(static_cast<std::size_t>(width) * height, 0), rgba_(indices_.size()) {}

    ~WindowScreen() override { Close(); }

    bool Init(std::string* reason) {
        source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
        if (source_ == nullptr) {
            *reason = std::string("cannot create a texture: ") + SDL_GetError();
            return false;
        }
        SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
        return true;
    }

    void Present(const Picture& picture, std::int64_t) override {
        std::copy(picture.pixels, picture.pixels + indices_.size(), indices_.begin());
        palette_ = *picture.palette;
        pending_ = true;
    }

    void Update() override {
        PumpEvents();
        if (pending_) Show();
    }

    bool KeyWaiting() override { return key_waiting_; }

    std::string Finish(const Picture& last) override {
        Present(last, 0);
        Update();
        Close();
        return {};
    }

private:
    void PumpEvents() {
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
        pending_ = true;
    }

    // An upscaled copy, a whole factor larger, that the smooth scale starts from.
    bool EnsureUpscaled(const SDL_Rect& out) {
        const int factor = std::max(1, static_cast<int>(std::ceil(std::max(
                                           static_cast<double>(out.w) / width_, static_cast<double>(out.h) / height_))));
        if (upscaled_ != nullptr && factor == factor_) return true;
        if (upscaled_ != nullptr) SDL_DestroyTexture(upscaled_);
        factor_ = factor;
        upscaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width_ * factor,
                                      height_ * factor);
        if (upscaled_ == nullptr) return false;
        SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
        return true;
    }

    void Show() {
        pending_ = false;
        for (std::size_t i = 0; i < indices_.size(); ++i) {
            const Rgb c = palette_[indices_[i] & 15];
            rgba_[i] = 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
        }
        SDL_UpdateTexture(source_, nullptr, rgba_.data(), width_ * 4);

        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        const SDL_Rect out = FourThreeInside(w, h);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (EnsureUpscaled(out)) {
            SDL_SetRenderTarget(renderer_, upscaled_);
            SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderCopy(renderer_, upscaled_, nullptr, &out);
        } else {
            SDL_RenderCopy(renderer_, source_, nullptr, &out);
        }
        SDL_RenderPresent(renderer_);
    }

    void Close() {
        if (window_ == nullptr) return;
        if (upscaled_) SDL_DestroyTexture(upscaled_);
        if (source_) SDL_DestroyTexture(source_);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        SDL_Quit();
        window_ = nullptr;
    }

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* source_ = nullptr;
    SDL_Texture* upscaled_ = nullptr;
    int factor_ = 0;
    int width_, height_;
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint32_t> rgba_;
    Palette palette_{};
    bool pending_ = false;
    bool key_waiting_ = false;
};

// 1280x960, or the largest 4:3 size that fits the desktop.
void InitialSize(int* w, int* h) {
    *w = kPreferredWidth;
    *h = kPreferredHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    if (usable.w >= *w && usable.h >= *h) return;
    const SDL_Rect fit = FourThreeInside(usable.w, usable.h);
    *w = fit.w;
    *h = fit.h;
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

std::unique_ptr<Screen> OpenWindowScreen(int width, int height, std::string* reason) {
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) {
        *reason = std::string("cannot draw in a window: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_Quit();
        return nullptr;
    }
    auto screen = std::make_unique<WindowScreen>(window, renderer, width, height);
    if (!screen->Init(reason)) return nullptr;
    // Black until the first refresh, instead of whatever the desktop had.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    return screen;
}

}  // namespace pc
