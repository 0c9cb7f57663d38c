// The window's pixels sent to the X server as rectangles around just the
// spans that changed, on a connection of the output's own (so that SDL's
// event loop never sees its events).
// The pixels are drawn in the program's own memory, in huge pages where the
// system allows: a frame touches some hundreds of rows of a five-megabyte
// picture, and with small pages each row would cost a page walk, which on a
// virtual machine after a sleep is much of the frame's time. With the
// shared-memory extension the rectangles are then packed side by side into
// a shared image, a few pages, which the server reads in place; the next
// packing waits for the server's word that it has read the last (long since
// given, a refresh later). Without it, they go through the connection.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/window_output.h"

namespace pc {

namespace {

constexpr std::size_t kHugePage = 2u << 20;
// Rows of the shared image: a frame's changes fill a few dozen; a whole
// picture goes through it band by band.
constexpr int kSharedRows = 256;

bool g_attach_failed = false;
int NoteAttachError(Display*, XErrorEvent*) {
    g_attach_failed = true;
    return 0;
}

class X11Output final : public WindowOutput {
public:
    X11Output(SDL_Window* sdl_window, Display* display, Window window, Visual* visual, int depth)
        : sdl_window_(sdl_window), display_(display), window_(window), visual_(visual), depth_(depth),
          gc_(XCreateGC(display, window, 0, nullptr)),
          shared_(XShmQueryExtension(display) == True),
          completion_(XShmGetEventBase(display) + ShmCompletion) {}

    ~X11Output() override {
        Release();
        XFreeGC(display_, gc_);
        XCloseDisplay(display_);
    }

    bool Fit() override {
        WaitUntilRead();
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(sdl_window_, &w, &h);
        if (image_ != nullptr && w == width_ && h == height_) return false;
        width_ = std::max(1, w);
        height_ = std::max(1, h);
        Release();
        AllocateOwn();
        if (shared_) AllocateShared();
        // Zero is black where the top byte is ignored; an alpha visual needs it opaque.
        if (depth_ == 32) std::fill(pixels_, pixels_ + static_cast<std::size_t>(width_) * height_, 0xFF000000u);
        boxes_.assign(1, Box{0, width_ - 1, 0, height_ - 1});
        above_.clear();
        current_.clear();
        row_ = -2;
        return true;
    }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    std::uint32_t* Row(int y) override { return pixels_ + static_cast<std::size_t>(y) * width_; }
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
        if (attached_) {
            SendPacked();
        } else {
            for (const Box& box : boxes_) {
                XPutImage(display_, window_, gc_, image_, box.x0, box.y0, box.x0, box.y0, Width(box), Height(box));
            }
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
    static unsigned Width(const Box& b) { return static_cast<unsigned>(b.x1 - b.x0 + 1); }
    static unsigned Height(const Box& b) { return static_cast<unsigned>(b.y1 - b.y0 + 1); }

    // Rectangles go into the shared image shelf by shelf, left to right; a
    // full image is sent and waited for before it is filled again.
    void SendPacked() {
        WaitUntilRead();
        int x = 0, y = 0, shelf = 0;
        for (std::size_t i = 0; i < boxes_.size(); ++i) {
            const Box& box = boxes_[i];
            const int w = box.x1 - box.x0 + 1;
            // A rectangle taller than the shared image goes in bands.
            for (int top = box.y0; top <= box.y1; top += shared_rows_) {
                const int h = std::min(shared_rows_, box.y1 - top + 1);
                if (x + w > width_) {
                    x = 0;
                    y += shelf;
                    shelf = 0;
                }
                if (y + h > shared_rows_) {
                    being_read_ = true;
                    WaitUntilRead();
                    x = y = shelf = 0;
                }
                for (int row = 0; row < h; ++row) {
                    std::copy_n(Row(top + row) + box.x0, w, shared_pixels_ + static_cast<std::size_t>(y + row) * width_ + x);
                }
                // Only the last asks to be told when it is read: requests are read in order.
                const Bool tell = i + 1 == boxes_.size() && top + h > box.y1 ? True : False;
                XShmPutImage(display_, window_, gc_, shared_image_, x, y, box.x0, top, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), tell);
                being_read_ = true;
                x += w;
                shelf = std::max(shelf, h);
            }
        }
    }

    // The shared pixels may be drawn on once the server has read them.
    void WaitUntilRead() {
        if (!being_read_) return;
        XEvent event;
        if (XCheckTypedEvent(display_, completion_, &event) == False) {
            XSync(display_, False);  // every request done, its event queued
            while (XCheckTypedEvent(display_, completion_, &event) == True) {
            }
        }
        being_read_ = false;
    }

    bool AllocateShared() {
        shared_rows_ = std::min(height_, kSharedRows);
        shared_image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &segment_,
                                        static_cast<unsigned>(width_), static_cast<unsigned>(shared_rows_));
        if (shared_image_ == nullptr) return false;
        const bool packed = shared_image_->bytes_per_line == width_ * 4 && shared_image_->bits_per_pixel == 32;
        segment_.shmid = packed ? shmget(IPC_PRIVATE, static_cast<std::size_t>(width_) * 4 * shared_rows_, IPC_CREAT | 0600) : -1;
        void* at = segment_.shmid >= 0 ? shmat(segment_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (segment_.shmid >= 0) shmctl(segment_.shmid, IPC_RMID, nullptr);  // freed once both sides let go
        if (at == reinterpret_cast<void*>(-1)) {
            ReleaseImage(&shared_image_);
            return false;
        }
        segment_.shmaddr = shared_image_->data = static_cast<char*>(at);
        segment_.readOnly = False;
        // A server on another machine cannot attach: that comes back as an error.
        g_attach_failed = false;
        XErrorHandler before = XSetErrorHandler(NoteAttachError);
        XShmAttach(display_, &segment_);
        XSync(display_, False);
        XSetErrorHandler(before);
        if (g_attach_failed) {
            shared_ = false;
            shmdt(segment_.shmaddr);
            segment_.shmaddr = nullptr;
            ReleaseImage(&shared_image_);
            return false;
        }
        attached_ = true;
        shared_pixels_ = reinterpret_cast<std::uint32_t*>(at);
        return true;
    }

    // Fresh zeroed pages (black, before any drawing), on a huge-page boundary.
    void AllocateOwn() {
        const std::size_t bytes = static_cast<std::size_t>(width_) * height_ * 4;
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        own_length_ = rounded + kHugePage;
        own_base_ = mmap(nullptr, own_length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (own_base_ == MAP_FAILED) {
            own_base_ = nullptr;
            throw std::bad_alloc();
        }
        const auto at = (reinterpret_cast<std::uintptr_t>(own_base_) + kHugePage - 1) / kHugePage * kHugePage;
        own_ = reinterpret_cast<std::uint32_t*>(at);
        madvise(own_, rounded, MADV_HUGEPAGE);
        image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, reinterpret_cast<char*>(own_),
                              static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, width_ * 4);
        if (image_ == nullptr) throw std::bad_alloc();
        pixels_ = own_;
    }

    static void ReleaseImage(XImage** image) {
        if (*image == nullptr) return;
        (*image)->data = nullptr;  // ours, not Xlib's to free
        XDestroyImage(*image);
        *image = nullptr;
    }

    void Release() {
        WaitUntilRead();
        if (attached_) {
            XShmDetach(display_, &segment_);
            XSync(display_, False);
            shmdt(segment_.shmaddr);
            segment_.shmaddr = nullptr;
            shared_pixels_ = nullptr;
            attached_ = false;
        }
        ReleaseImage(&shared_image_);
        ReleaseImage(&image_);
        if (own_base_ != nullptr) munmap(own_base_, own_length_);
        own_base_ = nullptr;
        own_ = nullptr;
        pixels_ = nullptr;
    }

    SDL_Window* sdl_window_;
    Display* display_;
    Window window_;
    Visual* visual_;
    int depth_;
    GC gc_;
    bool shared_;
    int completion_;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
    bool being_read_ = false;
    void* own_base_ = nullptr;
    std::size_t own_length_ = 0;
    std::uint32_t* own_ = nullptr;
    int shared_rows_ = 0;
    std::uint32_t* pixels_ = nullptr;
    int width_ = 0, height_ = 0;
    XImage* image_ = nullptr;         // the pixels
    XImage* shared_image_ = nullptr;  // what is packed for the server
    std::uint32_t* shared_pixels_ = nullptr;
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
    XWindowAttributes attributes;
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) return nullptr;
    const Visual* v = attributes.visual;
    // Direct colour as SDL itself treats it: the masks say where each channel goes.
    const bool rgb = (v->c_class == TrueColor || v->c_class == DirectColor) && v->red_mask == 0xFF0000 &&
                     v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
    const bool same_order = (ImageByteOrder(info.info.x11.display) == LSBFirst) == LittleEndianHost();
    if (!rgb || !same_order || (attributes.depth != 24 && attributes.depth != 32)) return nullptr;
    // The same server and screen on a connection of our own, and the
    // window's visual as that connection knows it.
    Display* own = XOpenDisplay(DisplayString(info.info.x11.display));
    if (own == nullptr) return nullptr;
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int found = 0;
    XVisualInfo* visuals = XGetVisualInfo(own, VisualIDMask, &wanted, &found);
    if (visuals == nullptr || found < 1) {
        if (visuals != nullptr) XFree(visuals);
        XCloseDisplay(own);
        return nullptr;
    }
    Visual* visual = visuals[0].visual;
    XFree(visuals);
    return std::make_unique<X11Output>(window, own, info.info.x11.window, visual, attributes.depth);
}

}  // namespace pc
