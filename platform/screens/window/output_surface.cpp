// The window's pixels drawn straight into SDL's window surface (shared
// memory on X11, a buffer on Wayland) and sent as one rectangle around
// everything that changed.
#include <SDL.h>

#include <algorithm>

#include "platform/screens/window/output.h"

namespace pc {

namespace {

// Lends out the memory of SDL's window surface for drawing and sends one rectangle that encloses
// what changed. Fit comes first, since it fetches the surface that Row and Colour need. Changed
// then widens the rectangle span by span, and Send hands it to SDL and empties it.
class SurfaceOutput final : public WindowOutput {
public:
    explicit SurfaceOutput(SDL_Window* window) : window_(window) {}

    bool Fit() override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        // Row hands out 32-bit pixels, so a surface of another depth counts as none: the size
        // becomes 0 by 0 and Send does nothing.
        if (surface == nullptr || surface->format->BytesPerPixel != 4) surface = nullptr;
        const bool fresh = surface != surface_ || (surface != nullptr && (surface->w != width_ || surface->h != height_));
        surface_ = surface;
        width_ = surface ? surface->w : 0;
        height_ = surface ? surface->h : 0;
        if (fresh && surface_ != nullptr) {
            SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
            // The next Send covers the whole surface, so the black reaches the window even where
            // nothing is drawn over it.
            dirty_ = SDL_Rect{0, 0, width_, height_};
        }
        return fresh;
    }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    std::uint32_t* Row(int y) override {
        // Rows lie pitch bytes apart, which can be more than four times the width.
        return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface_->pixels) +
                                                static_cast<std::size_t>(y) * surface_->pitch);
    }
    std::uint32_t Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) const override {
        return SDL_MapRGB(surface_->format, r, g, b) | 0xFF000000u;
    }

    void Changed(int y, int x0, int x1) override {
        // A width of 0 means nothing is waiting to be sent.
        if (dirty_.w == 0) {
            dirty_ = SDL_Rect{x0, y, x1 - x0 + 1, 1};
            return;
        }
        // Both ends are inclusive: x 10 with width 10 ends at 19, and adding 30 to 35 gives x 10,
        // width 26.
        const int left = std::min(dirty_.x, x0), right = std::max(dirty_.x + dirty_.w - 1, x1);
        const int top = std::min(dirty_.y, y), bottom = std::max(dirty_.y + dirty_.h - 1, y);
        dirty_ = SDL_Rect{left, top, right - left + 1, bottom - top + 1};
    }

    // SDL's update of the window surface always waits for the window system.
    void Send(bool) override {
        if (surface_ == nullptr || dirty_.w == 0) return;
        SDL_UpdateWindowSurfaceRects(window_, &dirty_, 1);
        dirty_ = SDL_Rect{};
    }

private:
    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    int width_ = 0, height_ = 0;
    SDL_Rect dirty_{};
};

}  // namespace

std::unique_ptr<WindowOutput> OpenSurfaceOutput(SDL_Window* window) { return std::make_unique<SurfaceOutput>(window); }

}  // namespace pc
