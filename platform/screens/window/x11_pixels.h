// The window's pixels as an X server of any depth takes them: TrueColor
// (and DirectColor, which SDL gives a colour map of even steps) at depths
// 15, 16, 24, 30 or 32, each channel cut to its bits as the server's own
// render extension cuts it; or a colour map (8-bit PseudoColor, and the
// other classes with one), in which the 16 colours of the palette and 52
// greys are allocated, each pixel shown in the nearest of them (the greys
// every 5 levels: a smoothed edge is within 2 levels of its grey).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/picture/picture.h"

namespace pc {

class X11Pixels {
public:
    // How the window's visual takes pixels; nullptr, with *why, when it
    // cannot take the picture (a colour map with no room for its colours).
    // The colour map is the window's own, or the screen's default where the
    // window has the default visual (then no window manager need install one).
    static std::unique_ptr<X11Pixels> For(Display* display, Window window, const XVisualInfo& visual, std::string* why);
    ~X11Pixels();
    X11Pixels(const X11Pixels&) = delete;
    X11Pixels& operator=(const X11Pixels&) = delete;

    // TrueColor with 8-bit channels in 32 bits: the program writes the
    // server's own pixels, 0xAARRGGBB with the channels in their places.
    bool Whole() const { return whole_; }
    int RedShift() const { return shift_[0]; }
    int GreenShift() const { return shift_[1]; }
    int BlueShift() const { return shift_[2]; }
    std::uint32_t Fixed() const { return fixed_; }

    // The server's pixel for a colour 0x00RRGGBB.
    unsigned long Pixel(std::uint32_t rgb) {
        if (!indexed_) return red_[(rgb >> 16) & 0xFF] | green_[(rgb >> 8) & 0xFF] | blue_[rgb & 0xFF] | fixed_;
        return Indexed(rgb);
    }
    // A colour map: the palette's colours allocated where they are not yet
    // (a palette that changes gets its own colours too, while there is room).
    void Take(const Palette& palette);

    int Depth() const { return depth_; }
    const char* ClassName() const;

private:
    X11Pixels() = default;
    bool AllocateColours();
    unsigned long Indexed(std::uint32_t rgb);
    unsigned long Nearest(std::uint32_t rgb) const;
    void Allocate(std::uint32_t rgb);

    Display* display_ = nullptr;
    int depth_ = 0;
    int visual_class_ = TrueColor;
    bool whole_ = false, indexed_ = false;
    int shift_[3] = {16, 8, 0};
    std::uint32_t fixed_ = 0;
    unsigned long red_[256] = {}, green_[256] = {}, blue_[256] = {};
    // A colour map: what was allocated in it, and the nearest of those for
    // each colour asked for.
    Colormap colormap_ = 0;
    struct Cell {
        std::uint32_t rgb;
        unsigned long pixel;
    };
    std::vector<Cell> cells_;
    unsigned long grey_[256] = {};
    std::unordered_map<std::uint32_t, unsigned long> nearest_;
    std::uint32_t last_rgb_ = 0xFFFFFFFFu;
    unsigned long last_pixel_ = 0;
};

// Writes server pixels into an XImage of any depth and layout.
void PutPixels(XImage* image, int y, int x0, int x1, X11Pixels& pixels, const std::uint32_t* rgb);

}  // namespace pc
