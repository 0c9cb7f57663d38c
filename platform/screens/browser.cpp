// Screen `browser`: the picture on a page's canvas, when the program is
// compiled to WebAssembly.
// Does: the framebuffer through its palette on a canvas at the monitor's
//       4:3, upscaled by a whole factor without smoothing and then scaled
//       smoothly to the page, with black bars, in device pixels; an exact
//       copy of the framebuffer in a hidden canvas (#framebuffer) for tests;
//       keys on the page count as keystrokes, modifiers alone do not; the
//       last picture stays on the canvas after the run.
// Lacks: recording (no files in a page), the terminal and the window.
#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "platform/screens/browser.h"

namespace {

// clang-format off
EM_JS(int, cube_canvas_open, (int width, int height), {
    const screen = document.getElementById('screen');
    if (!screen || !screen.getContext || !screen.getContext('2d')) return 0;
    const source = document.createElement('canvas');
    source.id = 'framebuffer';
    source.width = width;
    source.height = height;
    source.style.display = 'none';
    document.body.appendChild(source);
    const upscaled = document.createElement('canvas');
    Module.cubeScreen = {screen, source, upscaled, key: false};
    const modifiers = ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'NumLock', 'ScrollLock', 'Fn'];
    window.addEventListener('keydown', (event) => {
        if (modifiers.includes(event.key)) return;
        Module.cubeScreen.key = true;
        event.preventDefault();
    });
    const layout = () => {
        const ratio = window.devicePixelRatio || 1;
        let w = window.innerWidth, h = window.innerHeight;
        if (w * 3 > h * 4) w = Math.floor(h * 4 / 3); else h = Math.floor(w * 3 / 4);
        screen.style.width = w + 'px';
        screen.style.height = h + 'px';
        screen.width = Math.max(1, Math.round(w * ratio));
        screen.height = Math.max(1, Math.round(h * ratio));
        const factor = Math.max(1, Math.ceil(Math.max(screen.width / width, screen.height / height)));
        upscaled.width = width * factor;
        upscaled.height = height * factor;
        if (Module.cubeScreen.shown) Module.cubeScreen.draw();
    };
    Module.cubeScreen.draw = () => {
        const up = upscaled.getContext('2d');
        up.imageSmoothingEnabled = false;
        up.drawImage(source, 0, 0, upscaled.width, upscaled.height);
        const out = screen.getContext('2d');
        out.imageSmoothingEnabled = true;
        out.imageSmoothingQuality = 'high';
        out.drawImage(upscaled, 0, 0, screen.width, screen.height);
    };
    window.addEventListener('resize', layout);
    layout();
    return 1;
});

EM_JS(void, cube_canvas_show, (const unsigned char* rgba, int width, int height), {
    const s = Module.cubeScreen;
    const image = new ImageData(new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + width * height * 4)), width, height);
    s.source.getContext('2d').putImageData(image, 0, 0);
    s.shown = true;
    s.draw();
});

EM_JS(int, cube_key_waiting, (), {
    return Module.cubeScreen && Module.cubeScreen.key ? 1 : 0;
});
// clang-format on

class BrowserScreen final : public pc::Screen {
public:
    BrowserScreen(int width, int height)
        : width_(width), height_(height), indices_(static_cast<std::size_t>(width) * height, 0),
          rgba_(indices_.size() * 4, 0) {}

    void Present(const pc::Picture& picture, std::int64_t) override {
        std::copy(picture.pixels, picture.pixels + indices_.size(), indices_.begin());
        palette_ = *picture.palette;
        pending_ = true;
    }

    void Update() override {
        if (!pending_) return;
        pending_ = false;
        for (std::size_t i = 0; i < indices_.size(); ++i) {
            const pc::Rgb c = palette_[indices_[i] & 15];
            rgba_[i * 4] = c.r;
            rgba_[i * 4 + 1] = c.g;
            rgba_[i * 4 + 2] = c.b;
            rgba_[i * 4 + 3] = 255;
        }
        cube_canvas_show(rgba_.data(), width_, height_);
    }

    bool KeyWaiting() override { return cube_key_waiting() != 0; }

    std::string Finish(const pc::Picture& last) override {
        Present(last, 0);
        Update();
        return {};
    }

private:
    int width_, height_;
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint8_t> rgba_;
    pc::Palette palette_{};
    bool pending_ = false;
};

}  // namespace

namespace pc {

std::unique_ptr<Screen> OpenBrowserScreen(int width, int height, std::string* reason) {
    if (cube_canvas_open(width, height) == 0) {
        *reason = "the page has no canvas to draw on (an element <canvas id=\"screen\">)";
        return nullptr;
    }
    return std::make_unique<BrowserScreen>(width, height);
}

}  // namespace pc
