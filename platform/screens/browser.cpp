// Screen `browser`: the picture on a page's canvas, when the program is
// compiled to WebAssembly.
// Does: the framebuffer through its palette, at the monitor's 4:3, centred
//       with black bars, laid out in device pixels again when the window
//       or the device pixel ratio changes (zoom, another monitor). The
//       canvas holds the picture as it is, 640x350, and the browser's
//       compositor enlarges it without smoothing: crisp pixels, and the
//       page's own work for a picture does not grow with the screen (rows
//       and columns differ by one device pixel where the scale is not
//       whole). Each picture redraws only what changed. An exact copy of
//       the framebuffer stays in a hidden canvas (#framebuffer) for tests.
//       Nothing shows before the program opens the mode, and then a black
//       picture, which takes the place of the page's loading line
//       (#loading, if it has one); while the program runs, the page's hint
//       line (#hint, if it has one) is shown below the picture, never over
//       it. Keystrokes come from the page's keyboard (Module.keyboard,
//       which web/index.html fills from its first script). The last picture
//       stays after the run.
// Lacks: recording (no files in a page), the terminal and the window.
#include <emscripten.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/picture/blend.h"
#include "platform/screens/browser.h"

namespace pc {

namespace {

// clang-format off
EM_JS(int, cube_canvas_open, (int width, int height), {
    // In memory rather than on the GPU: WebKitGTK's web process crashes
    // within a minute on a GPU canvas redrawn 70 times a second (any such
    // canvas, a page's plain script too), never on one kept in memory.
    const context = (canvas) => canvas.getContext('2d', {willReadFrequently: true});
    const screen = document.getElementById('screen');
    if (!screen || !screen.getContext || !context(screen)) return 0;
    const source = document.createElement('canvas');
    source.id = 'framebuffer';
    source.width = screen.width = width;
    source.height = screen.height = height;
    source.style.display = 'none';
    document.body.appendChild(source);
    screen.style.imageRendering = 'pixelated';
    const s = Module.cubeScreen = {screen, out: context(screen), copy: context(source),
                                   hint: document.getElementById('hint')};
    const fourThree = (w, h) => {
        let fw = w, fh = Math.floor(w * 3 / 4);
        if (fh > h) { fh = h; fw = Math.floor(h * 4 / 3); }
        return {left: Math.floor((w - fw) / 2), top: Math.floor((h - fh) / 2), width: fw, height: fh};
    };
    s.layout = () => {
        const ratio = window.devicePixelRatio || 1;
        const dw = Math.floor(window.innerWidth * ratio), dh = Math.floor(window.innerHeight * ratio);
        // Room for the hint line, whether it shows or not: the picture stays put when the run ends.
        const line = s.hint ? Math.ceil(s.hint.getBoundingClientRect().height * ratio) : 0;
        let box = fourThree(dw, dh);
        if (dh - box.top - box.height < line) box = fourThree(dw, dh - line);
        const css = (device) => device / ratio + 'px';
        screen.style.left = css(box.left);
        screen.style.top = css(box.top);
        screen.style.width = css(box.width);
        screen.style.height = css(box.height);
        if (s.hint) s.hint.style.top = css(box.top + box.height);
    };
    // A change of zoom or of monitor changes the ratio, often without a
    // resize. The query is kept: one that is collected hears nothing.
    s.followRatio = () => {
        s.ratio = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
        s.ratio.addEventListener('change', () => {
            s.layout();
            s.followRatio();
        }, {once: true});
    };
    window.addEventListener('resize', s.layout);
    s.followRatio();
    // Laid out and shown (black, as the mode opens) before the beam starts,
    // so that the browser's first work on the canvas delays no refresh.
    s.out.fillRect(0, 0, width, height);
    s.layout();
    const loading = document.getElementById('loading');
    if (loading) loading.hidden = true;
    screen.style.visibility = 'visible';
    if (s.hint) s.hint.style.visibility = 'visible';
    return 1;
});

EM_JS(void, cube_canvas_show, (const unsigned char* rgba, int width, int height, int x, int y, int w, int h), {
    const s = Module.cubeScreen;
    const image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height);
    s.copy.putImageData(image, 0, 0, x, y, w, h);
    s.out.putImageData(image, 0, 0, x, y, w, h);
});

// What the page emulates, said in the hint line.
EM_JS(void, cube_canvas_say_machine, (const char* machine), {
    const s = Module.cubeScreen;
    if (s.hint) s.hint.textContent = UTF8ToString(machine) + ': ' + s.hint.textContent;
});

EM_JS(void, cube_canvas_end, (), {
    const s = Module.cubeScreen;
    if (s.hint) s.hint.style.visibility = 'hidden';
});

EM_JS(int, cube_key_waiting, (), {
    return Module.keyboard && Module.keyboard.waiting ? 1 : 0;
});
// clang-format on

// Blending, a picture at most once a refresh of the browser's display,
// the blend of the refreshes since the one before.
class BrowserScreen final : public Screen {
public:
    BrowserScreen(int width, int height, bool blend)
        : width_(width), height_(height), indices_(static_cast<std::size_t>(width) * height, 0),
          rgba_(indices_.size() * 4, 0) {
        if (blend) blend_ = std::make_unique<RefreshBlend>(width, height);
    }

    void Present(const Picture& picture, std::int64_t) override {
        if (blend_) {
            blend_->Add(picture);
        } else {
            Keep(picture);
        }
    }

    void Update() override {
        if (blend_) TakeBlend();
        if (pending_.Empty()) return;
        ToRgba(pending_);
        cube_canvas_show(rgba_.data(), width_, height_, pending_.left, pending_.top, pending_.width, pending_.height);
        pending_ = {};
    }

    bool KeyWaiting() override { return cube_key_waiting() != 0; }

    // The picture that stays is the last as it stands, never a blend.
    std::string Finish(const Picture& last) override {
        Picture stays = last;
        if (blend_) {
            blend_.reset();
            stays.changed = Picture::kWhole;
        }
        Keep(stays);
        Update();
        cube_canvas_end();
        return {};
    }

private:
    // Due a display refresh after the one before was due (the page is
    // updated once an emulated refresh, 14.3 ms), never later than now.
    void TakeBlend() {
        const double now = emscripten_get_now();
        if (blend_->Count() == 0 || now < next_blend_ms_) return;
        next_blend_ms_ = std::max(next_blend_ms_ + kDisplayRefreshMs, now);
        Keep(blend_->Take());
    }

    void Keep(const Picture& picture) {
        Rect changed = picture.Changed();
        if (*picture.palette != palette_) {
            palette_ = *picture.palette;
            changed = {0, 0, width_, height_};
        }
        CopyRect(picture.pixels, indices_.data(), width_, changed);
        pending_ = Union(pending_, changed);
    }

    void ToRgba(const Rect& r) {
        for (int y = r.top; y < r.Bottom(); ++y) {
            for (int x = r.left; x < r.Right(); ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
                const Rgb c = palette_[indices_[i] & 15];
                rgba_[i * 4] = c.r;
                rgba_[i * 4 + 1] = c.g;
                rgba_[i * 4 + 2] = c.b;
                rgba_[i * 4 + 3] = 255;
            }
        }
    }

    int width_, height_;
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint8_t> rgba_;
    Palette palette_ = DefaultPalette();
    Rect pending_;
    std::unique_ptr<RefreshBlend> blend_;  // when the machine flickers
    double next_blend_ms_ = 0;
    // A display's refresh: browsers draw a page at 60 a second.
    static constexpr double kDisplayRefreshMs = 1000.0 / 60;
};

}  // namespace

std::unique_ptr<Screen> OpenBrowserScreen(int width, int height, bool blend, const std::string& machine,
                                          std::string* reason) {
    if (cube_canvas_open(width, height) == 0) {
        *reason = "the page has no canvas to draw on (an element <canvas id=\"screen\">)";
        return nullptr;
    }
    if (!machine.empty()) cube_canvas_say_machine(machine.c_str());
    return std::make_unique<BrowserScreen>(width, height, blend);
}

}  // namespace pc
