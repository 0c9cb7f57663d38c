// The window's picture on X11, on a connection of its own (so that SDL's
// event loop never sees its events), with the pixels in shared memory where
// the server can attach it. Enlarged, it is scaled by the X server: the
// program sends only the 640x350 pixels that changed, in their colours, and
// the server's render extension scales them to the window (on a desktop
// with a GPU, on the GPU) in the same two steps as the one scaler's
// enlargement: nearest-neighbour by whole factors, then bilinear to the 4:3
// area. Each step is clipped to the rectangles around what changed, so a
// frame costs in proportion to what moved. Reduced, the server's bilinear
// filter would skip source pixels, and lines with them: the program scales
// the picture (the scaler's area average) and sends the window's pixels
// that changed.
// The shared pixels are a copy of the whole picture in the window's colours,
// rewritten where the picture changed without waiting for the server to
// have read them for the last frame: if it reads late, it reads each pixel
// either as it was or as it now is, and every pixel now written is sent
// again after it was written, so what stays in the window is right.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/screens/window/canvas.h"
#include "platform/screens/window/drawing.h"
#include "platform/screens/window/x11_pixels.h"
#include "platform/screens/window/x11_window.h"

namespace pc {

namespace {

bool g_attach_failed = false;
int NoteAttachError(Display*, XErrorEvent*) {
    g_attach_failed = true;
    return 0;
}

bool LittleEndianHost() {
    const std::uint32_t one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

bool X11Info(SDL_Window* window, SDL_SysWMinfo* info) {
    SDL_VERSION(&info->version);
    return SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_X11;
}

XTransform Scaling(double sx, double sy) {
    XTransform t{};
    t.matrix[0][0] = XDoubleToFixed(sx);
    t.matrix[1][1] = XDoubleToFixed(sy);
    t.matrix[2][2] = XDoubleToFixed(1);
    return t;
}

XRectangle ToX(const Rect& r) {
    return XRectangle{static_cast<short>(r.left), static_cast<short>(r.top), static_cast<unsigned short>(r.width),
                      static_cast<unsigned short>(r.height)};
}

Rect Bounds(const std::vector<Rect>& rects) {
    Rect all;
    for (const Rect& r : rects) all = Union(all, r);
    return all;
}

// An image the server reads from, of any depth: shared memory where the
// server can attach it, else the program's own, sent over the connection.
class SharedImage {
public:
    SharedImage(Display* display, Visual* visual, int depth, int width, int height)
        : display_(display), width_(width), height_(height) {
        if (XShmQueryExtension(display_) == True) {
            image_ = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_,
                                     static_cast<unsigned>(width_), static_cast<unsigned>(height_));
            if (image_ != nullptr && !Attach()) Release();
        }
        if (image_ == nullptr) {
            image_ = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                  static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0);
            if (image_ == nullptr) return;
            own_.assign(static_cast<std::size_t>(image_->bytes_per_line) * height_ / 4 + 1, 0);
            image_->data = reinterpret_cast<char*>(own_.data());
        }
    }
    ~SharedImage() { Release(); }
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    bool Ok() const { return image_ != nullptr; }
    bool Shared() const { return attached_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    XImage* Image() { return image_; }
    // Row y of an image of 32 bits a pixel.
    std::uint32_t* Row(int y) {
        return reinterpret_cast<std::uint32_t*>(image_->data + static_cast<std::size_t>(y) * image_->bytes_per_line);
    }

    void Put(Drawable to, GC gc, const Rect& r) {
        const auto w = static_cast<unsigned>(r.width), h = static_cast<unsigned>(r.height);
        if (attached_) {
            XShmPutImage(display_, to, gc, image_, r.left, r.top, r.left, r.top, w, h, False);
        } else {
            XPutImage(display_, to, gc, image_, r.left, r.top, r.left, r.top, w, h);
        }
    }

private:
    bool Attach() {
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height_, IPC_CREAT | 0600);
        if (segment_.shmid < 0) return false;
        void* at = shmat(segment_.shmid, nullptr, 0);
        shmctl(segment_.shmid, IPC_RMID, nullptr);  // freed once both sides let go
        if (at == reinterpret_cast<void*>(-1)) return false;
        segment_.shmaddr = image_->data = static_cast<char*>(at);
        segment_.readOnly = True;
        // A server on another machine cannot attach: that comes back as an error.
        g_attach_failed = false;
        XErrorHandler before = XSetErrorHandler(NoteAttachError);
        XShmAttach(display_, &segment_);
        XSync(display_, False);
        XSetErrorHandler(before);
        attached_ = !g_attach_failed;
        return attached_;
    }

    void Release() {
        if (attached_) {
            XShmDetach(display_, &segment_);
            XSync(display_, False);
            attached_ = false;
        }
        if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
        segment_.shmaddr = nullptr;
        if (image_ != nullptr) {
            image_->data = nullptr;  // ours, not Xlib's to free
            XDestroyImage(image_);
            image_ = nullptr;
        }
    }

    Display* display_;
    int width_, height_;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
    std::vector<std::uint32_t> own_;
};

// The window's own pixels, for the program's scaling, at a size fixed when
// made: what changed goes to the window as one rectangle around it. Where
// the server takes 8-bit channels in 32 bits they are written in its own
// layout in the memory it reads; at any other depth, and through a colour
// map, the program draws into a picture of its own and what changed is
// converted to the server's pixels (x11_pixels.h) before it is sent.
class WindowImage final : public WindowOutput {
public:
    WindowImage(Display* display, Window window, const XVisualInfo& visual, X11Pixels& pixels, int width, int height)
        : display_(display),
          window_(window),
          pixels_(pixels),
          image_(display, visual.visual, visual.depth, width, height),
          gc_(XCreateGC(display, window, 0, nullptr)) {
        if (!image_.Ok()) return;
        whole_ = pixels_.Whole() && image_.Image()->bits_per_pixel == 32;
        if (!whole_) own_.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
    }
    ~WindowImage() override { XFreeGC(display_, gc_); }

    bool Usable() const { return image_.Ok(); }
    bool Fit() override { return false; }
    int Width() const override { return image_.Width(); }
    int Height() const override { return image_.Height(); }
    std::uint32_t* Row(int y) override {
        return whole_ ? image_.Row(y) : own_.data() + static_cast<std::size_t>(y) * image_.Width();
    }
    std::uint32_t Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) const override {
        if (!whole_) return 0xFF000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
        return pixels_.Fixed() | std::uint32_t{r} << pixels_.RedShift() | std::uint32_t{g} << pixels_.GreenShift() |
               std::uint32_t{b} << pixels_.BlueShift();
    }
    void Colours(const Palette& palette) override { pixels_.Take(palette); }
    void Changed(int y, int x0, int x1) override {
        dirty_ = Union(dirty_, Rect{x0, y, x1 - x0 + 1, 1});
        if (!whole_) spans_.push_back(Span{y, x0, x1});
    }
    void Send(bool) override {
        if (dirty_.Empty()) return;
        for (const Span& span : spans_) PutPixels(image_.Image(), span.y, span.left, span.right, pixels_, Row(span.y));
        spans_.clear();
        image_.Put(window_, gc_, dirty_);
        dirty_ = Rect{};
    }

private:
    struct Span {
        int y, left, right;
    };

    Display* display_;
    Window window_;
    X11Pixels& pixels_;
    SharedImage image_;
    GC gc_;
    bool whole_ = false;
    std::vector<std::uint32_t> own_;  // the program's picture, where it is converted
    std::vector<Span> spans_;         // what changed in it since the last Send
    Rect dirty_;
};

// A connection of the screen's own to the window's server; its errors are
// still the screen's to note while it closes.
struct OwnConnection {
    Display* display;
    ~OwnConnection() {
        XCloseDisplay(display);
        ForgetX11Connection(display);
    }
};

// The server's side of the drawing: the picture at its own size, the
// picture upscaled by whole factors, and the window; or, reduced, the
// window's pixels scaled by the program.
class RenderDrawing final : public WindowDrawing {
public:
    RenderDrawing(SDL_Window* sdl_window, Display* display, Window window, const XVisualInfo& window_visual,
                  std::unique_ptr<X11Pixels> pixels, int width, int height)
        : connection_{display},
          pixels_(std::move(pixels)),
          sdl_window_(sdl_window),
          display_(display),
          window_(window),
          window_visual_(window_visual),
          width_(width),
          height_(height),
          changes_(width, height),
          scaling_(width, height),
          // The picture in its colours as the depth-24 format of the render
          // extension takes them, whatever the window's depth: the server
          // converts them as it scales them into the window.
          source_image_(display, nullptr, 24, width, height),
          window_picture_(XRenderCreatePicture(display, window, XRenderFindVisualFormat(display, window_visual.visual),
                                               0, nullptr)) {
        source_ = XCreatePixmap(display_, window_, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 24);
        XRenderPictFormat* rgb = XRenderFindStandardFormat(display_, PictStandardRGB24);
        source_picture_ = XRenderCreatePicture(display_, source_, rgb, 0, nullptr);
        XRenderSetPictureFilter(display_, source_picture_, FilterNearest, nullptr, 0);
        gc_ = XCreateGC(display_, source_, 0, nullptr);
    }

    ~RenderDrawing() override {
        ReleaseUpscaled();
        reduced_.reset();
        XRenderFreePicture(display_, source_picture_);
        XRenderFreePicture(display_, window_picture_);
        XFreeGC(display_, gc_);
        XFreePixmap(display_, source_);
    }

    bool Open() {
        if (!source_image_.Ok()) return false;
        // Black until the first refresh, instead of whatever the desktop had.
        Fit();
        FillBlack();
        XFlush(display_);
        return true;
    }

    void Present(const Picture& picture) override { changes_.Present(picture); }
    void Invalidate() override { changes_.Invalidate(); }

    bool Draw(bool wait) override {
        if (Fit()) changes_.Invalidate();
        if (out_.width <= 0 || out_.height <= 0) return false;
        if (!changes_.Any()) return false;
        const bool whole = changes_.Whole();
        if (reduced_ && whole) {
            scaling_.DrawAll(changes_, *reduced_);
        } else if (reduced_) {
            scaling_.DrawChanges(changes_, *reduced_);
        } else if (whole) {
            DrawAll();
        } else {
            DrawChanges();
        }
        if (reduced_) reduced_->Send(wait);
        changes_.Drawn();
        if (wait) {
            XSync(display_, False);
        } else {
            XFlush(display_);
        }
        return true;
    }

private:
    // Follows the window's size; true when it changed.
    bool Fit() {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(sdl_window_, &w, &h);
        if (fitted_ && w == window_w_ && h == window_h_) return false;
        fitted_ = true;
        window_w_ = w;
        window_h_ = h;
        out_ = FourThreeInside(w, h);
        ReleaseUpscaled();
        reduced_.reset();
        if (out_.width <= 0 || out_.height <= 0) return true;
        columns_ = AxisScale(width_, out_.width);
        rows_ = AxisScale(height_, out_.height);
        if (columns_.Reducing() || rows_.Reducing()) {
            reduced_ = std::make_unique<WindowImage>(display_, window_, window_visual_, *pixels_, w, h);
            if (reduced_->Usable()) return true;
            reduced_.reset();  // no memory for it: the server's filter, then
        }
        const int uw = width_ * columns_.factor, uh = height_ * rows_.factor;
        upscaled_ = XCreatePixmap(display_, window_, static_cast<unsigned>(uw), static_cast<unsigned>(uh), 24);
        XRenderPictFormat* rgb = XRenderFindStandardFormat(display_, PictStandardRGB24);
        upscaled_target_ = XRenderCreatePicture(display_, upscaled_, rgb, 0, nullptr);
        // Edge pixels repeat outwards, so the bilinear taps at the border stay opaque.
        XRenderPictureAttributes pad{};
        pad.repeat = RepeatPad;
        upscaled_source_ = XRenderCreatePicture(display_, upscaled_, rgb, CPRepeat, &pad);
        XRenderSetPictureFilter(display_, upscaled_source_, FilterBilinear, nullptr, 0);
        XTransform down = Scaling(static_cast<double>(uw) / out_.width, static_cast<double>(uh) / out_.height);
        XRenderSetPictureTransform(display_, upscaled_source_, &down);
        XTransform up = Scaling(1.0 / columns_.factor, 1.0 / rows_.factor);
        XRenderSetPictureTransform(display_, source_picture_, &up);
        return true;
    }

    void DrawAll() {
        Colours();
        for (int y = 0; y < height_; ++y) Paint(y, 0, width_ - 1);
        FillBlack();
        source_image_.Put(source_, gc_, Rect{0, 0, width_, height_});
        Unclip(upscaled_target_);
        Scale(Rect{0, 0, width_, height_});
    }

    // Only the changed blocks get their colours again; what goes to the
    // server is the rectangle around them, and each step of the scaling is
    // clipped to the rectangles around the changes of each band of rows.
    void DrawChanges() {
        const ChangedBlocks& blocks = changes_.Blocks();
        // All the memory to be written asked for first: after a sleep none of
        // it is in the cache, and misses taken one after another would be
        // most of the time.
        for (int y = blocks.top; y <= blocks.bottom; ++y) {
            std::uint32_t* to = source_image_.Row(y);
            blocks.ForEachRun(blocks.Row(y), width_, [&](int left, int right) {
                for (int x = left; x <= right; x += 16) __builtin_prefetch(to + x, 1);
                __builtin_prefetch(to + right, 1);
            });
        }
        for (int y = blocks.top; y <= blocks.bottom; ++y) {
            blocks.ForEachRun(blocks.Row(y), width_, [&](int left, int right) { Paint(y, left, right); });
        }
        Bands();
        const Rect around = Bounds(rects_);
        source_image_.Put(source_, gc_, around);
        clip_.clear();
        for (const Rect& r : rects_) {
            clip_.push_back(ToX(Rect{r.left * columns_.factor, r.top * rows_.factor, r.width * columns_.factor,
                                     r.height * rows_.factor}));
        }
        XRenderSetPictureClipRectangles(display_, upscaled_target_, 0, 0, clip_.data(), static_cast<int>(clip_.size()));
        clip_.clear();
        for (const Rect& r : rects_) clip_.push_back(ToX(Reach(r)));
        XRenderSetPictureClipRectangles(display_, window_picture_, 0, 0, clip_.data(), static_cast<int>(clip_.size()));
        Scale(around);
    }

    // Pixels left..right of row y in their colours, in the shared copy; two
    // at a time through a table of every pair of colours.
    void Paint(int y, int left, int right) {
        const std::uint8_t* from = changes_.Pixels() + static_cast<std::size_t>(y) * width_;
        std::uint32_t* to = source_image_.Row(y);
        int x = left;
        for (; x < right; x += 2) {
            std::memcpy(to + x, &pairs_[(from[x] & 15) | ((from[x + 1] & 15) << 4)], sizeof(Pair));
        }
        if (x == right) to[x] = pairs_[from[x] & 15][0];
    }

    void Bands() {
        constexpr int kBand = 8;
        const ChangedBlocks& blocks = changes_.Blocks();
        rects_.clear();
        for (int top = blocks.top / kBand * kBand; top <= blocks.bottom; top += kBand) {
            const int bottom = std::min(height_, top + kBand);
            blocks.OrRows(top, bottom - 1, &words_);
            blocks.ForEachRun(words_.data(), width_, [&](int left, int right) {
                rects_.push_back(Rect{left, top, right - left + 1, bottom - top});
            });
        }
    }

    // The window pixels that read source rectangle r, with a pixel to spare
    // for the server's rounding.
    Rect Reach(const Rect& r) const {
        const int x0 = std::max(0, columns_.touch_first[static_cast<std::size_t>(r.left)] - 1);
        const int x1 = std::min(out_.width - 1, columns_.touch_last[static_cast<std::size_t>(r.Right() - 1)] + 1);
        const int y0 = std::max(0, rows_.touch_first[static_cast<std::size_t>(r.top)] - 1);
        const int y1 = std::min(out_.height - 1, rows_.touch_last[static_cast<std::size_t>(r.Bottom() - 1)] + 1);
        return Rect{out_.left + x0, out_.top + y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    void Scale(const Rect& source) {
        const int fx = columns_.factor, fy = rows_.factor;
        XRenderComposite(display_, PictOpSrc, source_picture_, None, upscaled_target_, source.left * fx,
                         source.top * fy, 0, 0, source.left * fx, source.top * fy,
                         static_cast<unsigned>(source.width * fx), static_cast<unsigned>(source.height * fy));
        const Rect to = Reach(source);
        XRenderComposite(display_, PictOpSrc, upscaled_source_, None, window_picture_, to.left - out_.left,
                         to.top - out_.top, 0, 0, to.left, to.top, static_cast<unsigned>(to.width),
                         static_cast<unsigned>(to.height));
    }

    void Colours() {
        std::uint32_t colours[16];
        for (int i = 0; i < 16; ++i) {
            const Rgb c = changes_.Colours()[static_cast<std::size_t>(i)];
            colours[i] = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
        }
        for (int i = 0; i < 256; ++i) pairs_[i] = Pair{colours[i & 15], colours[i >> 4]};
    }

    void FillBlack() {
        const XRenderColor black{0, 0, 0, 0xFFFF};
        Unclip(window_picture_);
        XRenderFillRectangle(display_, PictOpSrc, window_picture_, &black, 0, 0, static_cast<unsigned>(window_w_),
                             static_cast<unsigned>(window_h_));
    }

    void Unclip(::Picture picture) {
        XRenderPictureAttributes none{};
        none.clip_mask = None;
        XRenderChangePicture(display_, picture, CPClipMask, &none);
    }

    void ReleaseUpscaled() {
        if (upscaled_ == 0) return;
        XRenderFreePicture(display_, upscaled_source_);
        XRenderFreePicture(display_, upscaled_target_);
        XFreePixmap(display_, upscaled_);
        upscaled_ = 0;
    }

    OwnConnection connection_;  // closed last, after everything on it was let go
    std::unique_ptr<X11Pixels> pixels_;
    SDL_Window* sdl_window_;
    Display* display_;
    Window window_;
    XVisualInfo window_visual_;
    int width_, height_;
    SourceChanges changes_;
    ProgramScaling scaling_;
    SharedImage source_image_;  // the picture in its colours, 640x350
    ::Picture window_picture_;
    Pixmap source_ = 0;
    ::Picture source_picture_ = 0;
    GC gc_ = nullptr;
    Pixmap upscaled_ = 0;
    ::Picture upscaled_target_ = 0, upscaled_source_ = 0;
    std::unique_ptr<WindowImage> reduced_;  // the window's pixels, while the picture is reduced
    using Pair = std::array<std::uint32_t, 2>;
    Pair pairs_[256] = {};
    bool fitted_ = false;
    int window_w_ = 0, window_h_ = 0;
    Rect out_;
    AxisScale columns_, rows_;
    std::vector<Rect> rects_;
    std::vector<std::uint64_t> words_;
    std::vector<XRectangle> clip_;
};

// The window's pixels scaled by the program at the window's size, on a
// server that cannot scale them (no render extension, or a colour map).
class X11Output final : public WindowOutput {
public:
    X11Output(SDL_Window* sdl_window, Display* display, Window window, const XVisualInfo& visual,
              std::unique_ptr<X11Pixels> pixels)
        : connection_{display},
          pixels_(std::move(pixels)),
          sdl_window_(sdl_window),
          display_(display),
          window_(window),
          visual_(visual) {}

    bool Fit() override {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(sdl_window_, &w, &h);
        if (image_ && w == image_->Width() && h == image_->Height()) return false;
        image_.reset();
        if (w > 0 && h > 0) image_ = std::make_unique<WindowImage>(display_, window_, visual_, *pixels_, w, h);
        if (image_ && !image_->Usable()) image_.reset();
        return true;
    }
    int Width() const override { return image_ ? image_->Width() : 0; }
    int Height() const override { return image_ ? image_->Height() : 0; }
    std::uint32_t* Row(int y) override { return image_->Row(y); }
    std::uint32_t Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) const override {
        return image_->Colour(r, g, b);
    }
    void Colours(const Palette& palette) override { pixels_->Take(palette); }
    void Changed(int y, int x0, int x1) override { image_->Changed(y, x0, x1); }
    void Send(bool wait) override {
        if (!image_) return;
        image_->Send(wait);
        if (wait) {
            XSync(display_, False);
        } else {
            XFlush(display_);
        }
    }

private:
    OwnConnection connection_;
    std::unique_ptr<X11Pixels> pixels_;
    SDL_Window* sdl_window_;
    Display* display_;
    Window window_;
    XVisualInfo visual_;
    std::unique_ptr<WindowImage> image_;
};

bool VisualOf(Display* display, Window window, XVisualInfo* info) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    if (found == nullptr) return false;
    *info = found[0];
    XFree(found);
    return true;
}

// The server can scale the picture into this window: its render extension
// (0.10 or later: padding at the edges), a depth-24 picture format to send
// the picture in with the host's byte order, and a window of whole channels.
bool RenderCanScale(Display* display, const XVisualInfo& visual, int* bad_picture) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRenderQueryExtension(display, &event_base, &error_base) || !XRenderQueryVersion(display, &major, &minor) ||
        (major == 0 && minor < 10)) {
        return false;
    }
    *bad_picture = error_base + BadPicture;
    int count = 0;
    bool depth24 = false;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
        for (int i = 0; i < count; ++i) depth24 |= formats[i].depth == 24 && formats[i].bits_per_pixel == 32;
        XFree(formats);
    }
    return depth24 && (visual.c_class == TrueColor || visual.c_class == DirectColor) &&
           ImageByteOrder(display) == (LittleEndianHost() ? LSBFirst : MSBFirst) &&
           XRenderFindStandardFormat(display, PictStandardRGB24) != nullptr &&
           XRenderFindVisualFormat(display, visual.visual) != nullptr;
}

}  // namespace

std::unique_ptr<WindowDrawing> OpenX11Drawing(SDL_Window* window, Display* own, int width, int height,
                                              std::string* why) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) {
        if (own != nullptr) XCloseDisplay(own);
        return nullptr;
    }
    // The same server and screen on a connection of our own.
    if (own == nullptr) own = XOpenDisplay(DisplayString(info.info.x11.display));
    if (own == nullptr) {
        *why = "cannot connect to the X server again";
        return nullptr;
    }
    const Window xwindow = info.info.x11.window;
    XVisualInfo visual{};
    if (!VisualOf(own, xwindow, &visual)) {
        XCloseDisplay(own);
        *why = "the window's visual cannot be read";
        return nullptr;
    }
    std::unique_ptr<X11Pixels> pixels = X11Pixels::For(own, xwindow, visual, why);
    if (!pixels) {
        XCloseDisplay(own);
        return nullptr;
    }
    int bad_picture = -1;
    if (RenderCanScale(own, visual, &bad_picture)) {
        QuietX11Connection(own, bad_picture);
        auto drawing = std::make_unique<RenderDrawing>(window, own, xwindow, visual, std::move(pixels), width, height);
        if (!drawing->Open()) {
            *why = "no memory for the picture";
            return nullptr;
        }
        return drawing;
    }
    QuietX11Connection(own, -1);
    auto output = std::make_unique<X11Output>(window, own, xwindow, visual, std::move(pixels));
    auto drawing = DrawnByProgram(std::move(output), width, height);
    if (!drawing) *why = "no memory for the picture";
    return drawing;
}

std::unique_ptr<WindowDrawing> OpenX11RenderDrawing(SDL_Window* window, int width, int height) {
    std::string why;
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return nullptr;
    Display* own = XOpenDisplay(DisplayString(info.info.x11.display));
    if (own == nullptr) return nullptr;
    XVisualInfo visual{};
    int bad_picture = -1;
    if (!VisualOf(own, info.info.x11.window, &visual) || !RenderCanScale(own, visual, &bad_picture)) {
        XCloseDisplay(own);
        return nullptr;
    }
    return OpenX11Drawing(window, own, width, height, &why);
}

}  // namespace pc
