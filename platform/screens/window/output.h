// Where the window screen's scaled pixels go. The screen draws rows of
// 32-bit pixels in the output's format (three 8-bit channels in the low
// three bytes) and says which spans it changed; the output sends just those
// to the window system.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/picture/picture.h"

struct SDL_Window;

namespace pc {

class WindowOutput {
public:
    virtual ~WindowOutput() = default;
    // Follows the window's size in pixels; true when it is new, so that
    // everything must be drawn again.
    virtual bool Fit() = 0;
    // Whether a drawing can start now (the window system is done with the
    // memory it would go to); with `wait`, waits a while for that.
    virtual bool Ready(bool /*wait*/) { return true; }
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual std::uint32_t* Row(int y) = 0;
    virtual std::uint32_t Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) const = 0;
    // The picture's colours, before a drawing in which they are new: an
    // output through a colour map allocates them.
    virtual void Colours(const Palette& /*palette*/) {}
    // The pixels of row y from x0 to x1, both included, were drawn.
    virtual void Changed(int y, int x0, int x1) = 0;
    // Sends what was drawn since the last call; with `wait`, returns once
    // the window system has it.
    virtual void Send(bool wait) = 0;
};

// Through SDL's window surface, wherever SDL offers one.
std::unique_ptr<WindowOutput> OpenSurfaceOutput(SDL_Window* window);
// Through buffers of our own on SDL's Wayland surface; nothing when the
// window is not on Wayland or the compositor shares no memory.
std::unique_ptr<WindowOutput> OpenWaylandOutput(SDL_Window* window);

}  // namespace pc
