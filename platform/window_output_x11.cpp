// The window's pixels sent to the X server as images of just the spans
// that changed. The pixels live in the program's own memory, in huge pages
// where the system allows: a frame touches some hundreds of rows of a
// five-megabyte picture, and with small pages each row costs a page walk,
// which on a virtual machine after a sleep is most of the frame's time.
// Nothing waits for the server: the images are copied into the connection
// as they are sent, so the next frame may draw over them at once.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/window_output.h"

namespace pc {

namespace {

constexpr std::size_t kHugePage = 2u << 20;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

class X11Output final : public WindowOutput {
public:
    X11Output(SDL_Window* sdl_window, Display* display, Window window, Visual* visual, int depth)
        : sdl_window_(sdl_window), display_(display), window_(window), visual_(visual), depth_(depth),
          gc_(XCreateGC(display, window, 0, nullptr)) {}

    ~X11Output() override {
        if (image_ != nullptr) {
            image_->data = nullptr;  // ours, not Xlib's to free
            XDestroyImage(image_);
        }
        XFreeGC(display_, gc_);
    }

    bool Fit() override {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(sdl_window_, &w, &h);
        if (image_ != nullptr && w == width_ && h == height_) return false;
        width_ = std::max(1, w);
        height_ = std::max(1, h);
        Allocate();
        return true;
    }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    std::uint32_t* Row(int y) override { return pixels_.get() + static_cast<std::size_t>(y) * width_; }
    std::uint32_t Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) const override {
        return 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    }

    // Spans come row by row, left to right. One that continues a span of
    // the row just above, column for column, extends its rectangle: an edge
    // that runs down the picture is one request, not one per row.
    void Changed(int y, int x0, int x1) override {
        if (y != row_) {
            above_.swap(current_);
            if (y != row_ + 1) above_.clear();
            current_.clear();
            cursor_ = 0;
            row_ = y;
        }
        while (cursor_ < above_.size() && boxes_[above_[cursor_]].x0 < x0) ++cursor_;
        if (cursor_ < above_.size() && boxes_[above_[cursor_]].x0 == x0 && boxes_[above_[cursor_]].x1 == x1) {
            boxes_[above_[cursor_]].y1 = y;
            current_.push_back(above_[cursor_++]);
            return;
        }
        current_.push_back(boxes_.size());
        boxes_.push_back(Box{x0, x1, y, y});
    }

    void Send(bool wait) override {
        for (const Box& box : boxes_) {
            XPutImage(display_, window_, gc_, image_, box.x0, box.y0, box.x0, box.y0,
                      static_cast<unsigned>(box.x1 - box.x0 + 1), static_cast<unsigned>(box.y1 - box.y0 + 1));
        }
        boxes_.clear();
        above_.clear();
        current_.clear();
        row_ = -2;
        if (wait) {
            XSync(display_, False);
        } else {
            XFlush(display_);
        }
    }

private:
    struct Box {
        int x0, x1, y0, y1;
    };

    void Allocate() {
        if (image_ != nullptr) {
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
        }
        const std::size_t bytes = static_cast<std::size_t>(width_) * height_ * 4;
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        pixels_.reset(static_cast<std::uint32_t*>(std::aligned_alloc(kHugePage, rounded)));
        if (!pixels_) throw std::bad_alloc();
        madvise(pixels_.get(), rounded, MADV_HUGEPAGE);
        std::fill(pixels_.get(), pixels_.get() + static_cast<std::size_t>(width_) * height_, 0xFF000000u);
        image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                              reinterpret_cast<char*>(pixels_.get()), static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), 32, width_ * 4);
        if (image_ == nullptr) throw std::bad_alloc();
        boxes_.assign(1, Box{0, width_ - 1, 0, height_ - 1});
        above_.clear();
        current_.clear();
        row_ = -2;
    }

    SDL_Window* sdl_window_;
    Display* display_;
    Window window_;
    Visual* visual_;
    int depth_;
    GC gc_;
    int width_ = 0, height_ = 0;
    std::unique_ptr<std::uint32_t, FreeDeleter> pixels_;
    XImage* image_ = nullptr;
    std::vector<Box> boxes_;  // to send
    std::vector<std::size_t> above_, current_;  // boxes that reach the row above, and this row
    std::size_t cursor_ = 0;
    int row_ = -2;
};

bool LittleEndianHost() {
    const std::uint32_t one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

}  // namespace

std::unique_ptr<WindowOutput> OpenX11Output(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = info.info.x11.display;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return nullptr;
    const Visual* v = attributes.visual;
    // Direct colour as SDL itself treats it: the masks say where each channel goes.
    const bool rgb = (v->c_class == TrueColor || v->c_class == DirectColor) && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
    const bool same_order = (ImageByteOrder(display) == LSBFirst) == LittleEndianHost();
    if (!rgb || !same_order || (attributes.depth != 24 && attributes.depth != 32)) return nullptr;
    auto output = std::make_unique<X11Output>(window, display, info.info.x11.window, attributes.visual, attributes.depth);
    return output;
}

}  // namespace pc
