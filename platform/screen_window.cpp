// Screen `window`: a desktop window through SDL2.
// Does: the framebuffer through its palette at the monitor's 4:3 (each
//       640x350 pixel about 1.37 times as tall as wide), upscaled by a whole
//       factor with nearest-neighbour and then smoothly to the window, with
//       black bars, drawn in software into the window's own pixels (sized in
//       pixels, so right on HiDPI X11) and sent only where it changed;
//       resizing, Alt+Enter and F11 for fullscreen; the
//       keyboard as DOS buffered it (modifiers alone do not count); closing
//       the window counts as a keystroke.
// Lacks: the last picture after the run: the window closes with the program.
//        Presenting never waits for the host's vertical sync: the emulated
//        beam is the only pacing.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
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

// How output pixels sample the framebuffer: the picture is as if upscaled
// by a whole factor with nearest-neighbour, then scaled smoothly to the
// output. Per output column (or row): the two source pixels and the weight
// of the second, in 1/256.
struct Taps {
    std::vector<int> first, second, weight;

    void Build(int source, int output) {
        first.resize(static_cast<std::size_t>(output));
        second.resize(static_cast<std::size_t>(output));
        weight.resize(static_cast<std::size_t>(output));
        const int factor = std::max(1, (output + source - 1) / source);
        const double upscaled = static_cast<double>(source) * factor;
        for (int o = 0; o < output; ++o) {
            const double u = (o + 0.5) * upscaled / output - 0.5;
            const int i0 = static_cast<int>(std::floor(u));
            const auto at = [&](int i) { return std::clamp(i, 0, static_cast<int>(upscaled) - 1) / factor; };
            first[static_cast<std::size_t>(o)] = at(i0);
            second[static_cast<std::size_t>(o)] = at(i0 + 1);
            weight[static_cast<std::size_t>(o)] = static_cast<int>(std::lround((u - i0) * 256));
        }
    }

    // For each source pixel, the first and last output whose taps touch it.
    void Inverse(int source, std::vector<int>* from, std::vector<int>* to) const {
        from->assign(static_cast<std::size_t>(source), static_cast<int>(first.size()));
        to->assign(static_cast<std::size_t>(source), -1);
        for (int o = 0; o < static_cast<int>(first.size()); ++o) {
            for (int s : {first[static_cast<std::size_t>(o)], second[static_cast<std::size_t>(o)]}) {
                (*from)[static_cast<std::size_t>(s)] = std::min((*from)[static_cast<std::size_t>(s)], o);
                (*to)[static_cast<std::size_t>(s)] = std::max((*to)[static_cast<std::size_t>(s)], o);
            }
        }
    }
};

// Where two pictures differ, row by row, as runs of columns.
struct Changes {
    struct Run {
        int left, right;
    };
    std::vector<Run> runs;
    std::vector<int> row_start;  // runs of row y: [row_start[y], row_start[y + 1])
    int top = -1, bottom = -1;  // rows with any change

    void Find(const std::uint8_t* now, const std::uint8_t* was, int width, int height) {
        runs.clear();
        row_start.assign(static_cast<std::size_t>(height) + 1, 0);
        top = bottom = -1;
        for (int y = 0; y < height; ++y) {
            row_start[static_cast<std::size_t>(y)] = static_cast<int>(runs.size());
            const std::uint8_t* a = now + static_cast<std::size_t>(y) * width;
            const std::uint8_t* b = was + static_cast<std::size_t>(y) * width;
            if (std::memcmp(a, b, static_cast<std::size_t>(width)) == 0) continue;
            if (top < 0) top = y;
            bottom = y;
            for (int x = 0; x < width;) {
                // Skip equal stretches eight pixels at a time.
                std::uint64_t wa = 0, wb = 0;
                if (x + 8 <= width && (std::memcpy(&wa, a + x, 8), std::memcpy(&wb, b + x, 8), wa == wb)) {
                    x += 8;
                    continue;
                }
                if (a[x] == b[x]) {
                    ++x;
                    continue;
                }
                const int left = x;
                while (x < width && a[x] != b[x]) ++x;
                runs.push_back({left, x - 1});
            }
        }
        row_start[static_cast<std::size_t>(height)] = static_cast<int>(runs.size());
    }
};

std::uint32_t Mix(std::uint32_t a, std::uint32_t b, int w) {
    if (a == b || w == 0) return a;
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>((ca * (256 - w) + cb * w) >> 8) << shift;
    }
    return out;
}

// Drawn by the program itself into the window's surface, and only where the
// picture changed: no GPU is needed, and a present costs in proportion to
// what moved, not to the size of the window.
class WindowScreen final : public Screen {
public:
    WindowScreen(SDL_Window* window, int width, int height)
        : window_(window), width_(width), height_(height),
          indices_(static_cast<std::size_t>(width) * height, 0), shown_(indices_.size(), 0) {}

    ~WindowScreen() override { Close(); }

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

    std::int64_t FirstShownNs() const override { return first_shown_ns_; }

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
                        full_ = true;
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
        full_ = true;
        pending_ = true;
    }

    void Show() {
        pending_ = false;
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
        if (surface->w != surface_w_ || surface->h != surface_h_ || palette_ != shown_palette_) full_ = true;
        if (full_) Layout(surface);

        for (int i = 0; i < 16; ++i) {
            const Rgb c = palette_[static_cast<std::size_t>(i)];
            colours_[i] = SDL_MapRGB(surface->format, c.r, c.g, c.b) | 0xFF000000u;
        }
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        SDL_Rect dirty{0, 0, surface->w, surface->h};
        if (full_) {
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            for (int y = 0; y < out_.h; ++y) Scale(surface, y, 0, out_.w - 1);
        } else {
            changes_.Find(indices_.data(), shown_.data(), width_, height_);
            if (changes_.top < 0) {
                if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
                return;
            }
            dirty = ScaleChanges(surface);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);

        SDL_UpdateWindowSurfaceRects(window_, &dirty, 1);
        shown_ = indices_;
        shown_palette_ = palette_;
        full_ = false;
        if (first_shown_ns_ == 0) first_shown_ns_ = MonotonicNow();
    }

    void Layout(SDL_Surface* surface) {
        surface_w_ = surface->w;
        surface_h_ = surface->h;
        out_ = FourThreeInside(surface->w, surface->h);
        columns_.Build(width_, std::max(1, out_.w));
        rows_.Build(height_, std::max(1, out_.h));
        columns_.Inverse(width_, &column_from_, &column_to_);
        rows_.Inverse(height_, &row_from_, &row_to_);
    }

    // Works out again only the output pixels whose taps touch a changed
    // source pixel; returns the rectangle that holds them all.
    SDL_Rect ScaleChanges(SDL_Surface* surface) {
        int x0 = out_.w, x1 = -1;
        const int y0 = row_from_[static_cast<std::size_t>(changes_.top)];
        const int y1 = row_to_[static_cast<std::size_t>(changes_.bottom)];
        for (int y = y0; y <= y1; ++y) {
            const int a = rows_.first[static_cast<std::size_t>(y)], b = rows_.second[static_cast<std::size_t>(y)];
            for (int source : {a, b}) {
                for (int r = changes_.row_start[static_cast<std::size_t>(source)];
                     r < changes_.row_start[static_cast<std::size_t>(source) + 1]; ++r) {
                    const int from = column_from_[static_cast<std::size_t>(changes_.runs[static_cast<std::size_t>(r)].left)];
                    const int to = column_to_[static_cast<std::size_t>(changes_.runs[static_cast<std::size_t>(r)].right)];
                    Scale(surface, y, from, to);
                    x0 = std::min(x0, from);
                    x1 = std::max(x1, to);
                }
                if (a == b) break;
            }
        }
        if (x1 < x0) return SDL_Rect{out_.x, out_.y, 1, 1};
        return SDL_Rect{out_.x + x0, out_.y + y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    void Scale(SDL_Surface* surface, int y, int x0, int x1) {
        const std::uint8_t* top = indices_.data() + static_cast<std::size_t>(rows_.first[static_cast<std::size_t>(y)]) * width_;
        const std::uint8_t* bottom = indices_.data() + static_cast<std::size_t>(rows_.second[static_cast<std::size_t>(y)]) * width_;
        const int wy = rows_.weight[static_cast<std::size_t>(y)];
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     static_cast<std::size_t>(out_.y + y) * surface->pitch) + out_.x;
        for (int x = x0; x <= x1; ++x) {
            const int a = columns_.first[static_cast<std::size_t>(x)], b = columns_.second[static_cast<std::size_t>(x)];
            const std::uint8_t i00 = top[a], i01 = top[b], i10 = bottom[a], i11 = bottom[b];
            if (i00 == i01 && i00 == i10 && i00 == i11) {
                row[x] = colours_[i00 & 15];  // the common case: no edge nearby
                continue;
            }
            const int wx = columns_.weight[static_cast<std::size_t>(x)];
            row[x] = Mix(Mix(colours_[i00 & 15], colours_[i01 & 15], wx), Mix(colours_[i10 & 15], colours_[i11 & 15], wx), wy);
        }
    }

    void Close() {
        if (window_ == nullptr) return;
        SDL_DestroyWindow(window_);
        SDL_Quit();
        window_ = nullptr;
    }

    SDL_Window* window_;
    int width_, height_;
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint8_t> shown_;
    Palette palette_{};
    Palette shown_palette_{};
    std::uint32_t colours_[16] = {};
    SDL_Rect out_{};
    int surface_w_ = 0, surface_h_ = 0;
    Taps columns_, rows_;
    std::vector<int> column_from_, column_to_, row_from_, row_to_;
    Changes changes_;
    bool full_ = true;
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
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window surface straight from the window system (shared memory on
    // X11), not through a GPU renderer that would be software-emulated here.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
    auto screen = std::make_unique<WindowScreen>(window, width, height);
    // Black until the first refresh, instead of whatever the desktop had.
    if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(window);
    }
    return screen;
}

}  // namespace pc
