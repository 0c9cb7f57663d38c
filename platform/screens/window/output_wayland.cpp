// The window's pixels on Wayland, in buffers of shared memory of our own
// attached to SDL's surface: SDL 2.26 offers no window surface there
// without a GPU renderer (emulated in software where there is no GPU, at
// most of a core). The compositor is told only the rows that changed, and
// a buffer it may still be reading is never written: the next drawing goes
// to a free one, which first takes from the one shown what changed since
// it was itself shown. A drawing waits for the compositor to ask for the
// next frame. At the device's pixels on a scaled (HiDPI) output.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/screens/window/output.h"

namespace pc {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The pixels left..right (both included) of row y.
struct Span {
    int y, left, right;
};

struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    bool busy = false;  // the compositor may read it
    // What was drawn in other buffers since this one was: those spans, or
    // everything when there were too many to keep.
    std::vector<Span> behind;
    bool behind_all = false;

    ~Buffer() {
        if (buffer != nullptr) wl_buffer_destroy(buffer);
        if (pixels != nullptr) munmap(pixels, bytes);
    }
};

void Released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener kBufferListener = {Released};

// The compositor's answer to a frame asked for: the next may be drawn.
void FrameDone(void* data, wl_callback* callback, std::uint32_t) {
    wl_callback_destroy(callback);
    *static_cast<wl_callback**>(data) = nullptr;
}
const wl_callback_listener kFrameListener = {FrameDone};

void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        *static_cast<wl_shm**>(data) = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}
void GlobalRemoved(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemoved};

class WaylandOutput final : public WindowOutput {
public:
    static constexpr int kMostBuffers = 3;
    static constexpr int kPatienceMs = 1000;  // for a buffer, when asked to wait

    WaylandOutput(SDL_Window* window, wl_display* display, wl_surface* surface)
        : window_(window), display_(display), surface_(surface), queue_(wl_display_create_queue(display)) {
        // Our own objects answer on our own queue, never in SDL's dispatch.
        auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
        registry_ = wl_display_get_registry(wrapped);
        wl_proxy_wrapper_destroy(wrapped);
        own_surface_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface_));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(own_surface_), queue_);
        wl_registry_add_listener(registry_, &kRegistryListener, &shm_);
        wl_display_roundtrip_queue(display_, queue_);
    }

    ~WaylandOutput() override {
        buffers_.clear();
        if (frame_asked_ != nullptr) wl_callback_destroy(frame_asked_);
        wl_proxy_wrapper_destroy(own_surface_);
        if (shm_ != nullptr) wl_shm_destroy(shm_);
        wl_registry_destroy(registry_);
        wl_display_flush(display_);
        wl_event_queue_destroy(queue_);
    }

    bool Usable() const { return shm_ != nullptr; }

    bool Fit() override {
        int w = 0, h = 0, logical_w = 0, logical_h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        SDL_GetWindowSize(window_, &logical_w, &logical_h);
        const int scale = logical_w > 0 ? std::max(1, w / logical_w) : 1;
        if (fitted_ && w == width_ && h == height_ && scale == scale_) return false;
        fitted_ = true;
        width_ = w;
        height_ = h;
        scale_changed_ = scale != scale_;
        scale_ = scale;
        buffers_.clear();
        current_ = shown_ = nullptr;
        frame_.clear();
        return true;
    }

    // Drawn when the compositor asks for the next frame (it does not while
    // the window is out of sight), or when told to wait: changes meanwhile
    // add up and are drawn together, and no drawing is made that the
    // compositor would never show.
    bool Ready(bool wait) override {
        if (current_ != nullptr) return true;
        if (wl_display_get_error(display_) != 0 || width_ <= 0 || height_ <= 0) return false;
        Dispatch(0);
        if (frame_asked_ != nullptr && !wait) return false;
        current_ = Free();
        for (int waited = 0; current_ == nullptr && wait && waited < kPatienceMs; waited += 10) {
            Dispatch(10);
            current_ = Free();
        }
        if (current_ == nullptr) return false;
        CatchUp(*current_);
        return true;
    }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    std::uint32_t* Row(int y) override { return current_->pixels + At(y) * At(width_); }
    std::uint32_t Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) const override {
        return 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    }
    void Changed(int y, int x0, int x1) override { frame_.push_back(Span{y, x0, x1}); }

    void Send(bool wait) override {
        if (current_ == nullptr || frame_.empty()) return;
        wl_surface_attach(surface_, current_->buffer, 0, 0);
        if (scale_changed_ && wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 3) {
            wl_surface_set_buffer_scale(surface_, scale_);
        }
        scale_changed_ = false;
        Damage();
        if (frame_asked_ != nullptr) wl_callback_destroy(frame_asked_);
        frame_asked_ = wl_surface_frame(own_surface_);
        wl_callback_add_listener(frame_asked_, &kFrameListener, &frame_asked_);
        wl_surface_commit(surface_);
        current_->busy = true;
        for (auto& other : buffers_) {
            if (other.get() != current_) Behind(*other);
        }
        frame_.clear();
        shown_ = current_;
        current_ = nullptr;
        if (wait) {
            wl_display_roundtrip_queue(display_, queue_);
        } else {
            wl_display_flush(display_);
        }
    }

private:
    // The events on our queue (buffers released), reading from the
    // connection only when nobody else is, waiting up to timeout_ms.
    void Dispatch(int timeout_ms) {
        while (wl_display_prepare_read_queue(display_, queue_) != 0) wl_display_dispatch_queue_pending(display_, queue_);
        wl_display_flush(display_);
        pollfd connection{wl_display_get_fd(display_), POLLIN, 0};
        if (poll(&connection, 1, timeout_ms) > 0) {
            wl_display_read_events(display_);
        } else {
            wl_display_cancel_read(display_);
        }
        wl_display_dispatch_queue_pending(display_, queue_);
    }

    Buffer* Free() {
        for (auto& b : buffers_) {
            if (!b->busy) return b.get();
        }
        if (static_cast<int>(buffers_.size()) >= kMostBuffers) return nullptr;
        auto b = std::make_unique<Buffer>();
        if (!Allocate(*b)) return nullptr;
        buffers_.push_back(std::move(b));
        return buffers_.back().get();
    }

    bool Allocate(Buffer& b) {
        const int stride = width_ * 4;
        b.bytes = At(stride) * At(height_);
        const int fd = memfd_create("cube-window", MFD_CLOEXEC);
        if (fd < 0) return false;
        if (ftruncate(fd, static_cast<off_t>(b.bytes)) != 0) {
            close(fd);
            return false;
        }
        void* memory = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            close(fd);
            return false;
        }
        b.pixels = static_cast<std::uint32_t*>(memory);
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(b.bytes));
        b.buffer = wl_shm_pool_create_buffer(pool, 0, width_, height_, stride, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);  // the buffer keeps the memory
        close(fd);
        wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
        b.behind_all = true;  // a new buffer lacks all that is shown
        return true;
    }

    void Behind(Buffer& b) const {
        if (b.behind_all) return;
        b.behind.insert(b.behind.end(), frame_.begin(), frame_.end());
        if (b.behind.size() > At(height_) * 4) {
            b.behind.clear();
            b.behind_all = true;
        }
    }

    // What the buffer about to be drawn lacks, from the one shown.
    void CatchUp(Buffer& b) {
        if (shown_ != nullptr && shown_ != &b && b.behind_all) {
            std::memcpy(b.pixels, shown_->pixels, b.bytes);
        } else if (shown_ != nullptr && shown_ != &b) {
            for (const Span& span : b.behind) {
                const std::size_t from = At(span.y) * At(width_) + At(span.left);
                std::memcpy(b.pixels + from, shown_->pixels + from, At(span.right - span.left + 1) * sizeof(std::uint32_t));
            }
        }
        b.behind.clear();
        b.behind_all = false;
    }

    // The rows drawn, as bands of rows around their spans: few requests,
    // and little that the compositor composes again for nothing.
    // The spans come row after row, top to bottom.
    void Damage() {
        constexpr int kBand = 16;
        const bool in_buffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 4;
        std::size_t i = 0;
        while (i < frame_.size()) {
            const int top = frame_[i].y;
            int bottom = top, left = INT_MAX, right = -1;
            for (; i < frame_.size() && frame_[i].y < top + kBand; ++i) {
                bottom = std::max(bottom, frame_[i].y);
                left = std::min(left, frame_[i].left);
                right = std::max(right, frame_[i].right);
            }
            if (in_buffer) {
                wl_surface_damage_buffer(surface_, left, top, right - left + 1, bottom - top + 1);
            } else {
                // In the surface's own units, rounded outwards.
                const int x0 = left / scale_, y0 = top / scale_;
                wl_surface_damage(surface_, x0, y0, right / scale_ - x0 + 1, bottom / scale_ - y0 + 1);
            }
        }
    }

    SDL_Window* window_;
    wl_display* display_;
    wl_surface* surface_;
    wl_event_queue* queue_;
    wl_surface* own_surface_ = nullptr;  // the same surface, its answers on our queue
    wl_callback* frame_asked_ = nullptr;  // a frame asked for and not yet done
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    bool fitted_ = false, scale_changed_ = false;
    int width_ = 0, height_ = 0, scale_ = 1;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    Buffer* current_ = nullptr;  // being drawn
    Buffer* shown_ = nullptr;    // committed last
    std::vector<Span> frame_;    // drawn into current_ since it was picked
};

}  // namespace

std::unique_ptr<WindowOutput> OpenWaylandOutput(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
    auto output = std::make_unique<WaylandOutput>(window, info.info.wl.display, info.info.wl.surface);
    if (!output->Usable()) return nullptr;
    return output;
}

}  // namespace pc
