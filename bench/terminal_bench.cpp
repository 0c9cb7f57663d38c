// The terminal's pixel pictures, warm: one refresh's scaling and encoding
// of what changed, over the frames of a whole turn: sixel at the sizes of
// 120x50 cells in xterm (6x13) and in kitty's font (9x18), kitty at full
// size (the terminal enlarges) and reduced (80x24 of 9x18 cells).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/adapter/framebuffer.h"
#include "platform/screens/terminal/kitty.h"
#include "platform/screens/terminal/pixel_canvas.h"
#include "platform/screens/terminal/sixel.h"

namespace {

// One whole turn, as the program draws it: the edges of a cube spun by
// 1/256 of a turn a frame about all three axes (its hidden faces left out
// only roughly: what matters here is how much changes).
std::vector<std::vector<std::uint8_t>> Turn() {
    std::vector<std::vector<std::uint8_t>> frames;
    pc::Framebuffer fb(640, 350);
    const double corners[8][3] = {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1},
                                  {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}};
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (int a = 0; a < 256; ++a) {
        const double t = a * 6.283185307179586 / 256;
        double x[8], y[8];
        for (int i = 0; i < 8; ++i) {
            double px = corners[i][0] * 100, py = corners[i][1] * 100, pz = corners[i][2] * 100;
            const double c = std::cos(t), s = std::sin(t);
            double q = py * c - pz * s; pz = py * s + pz * c; py = q;
            q = px * c + pz * s; pz = -px * s + pz * c; px = q;
            q = px * c - py * s; py = px * s + py * c; px = q;
            x[i] = 320 + px * 1000 / (pz + 1500);
            y[i] = 175 + py * 1000 / (pz + 1500) * 350 / 480;
        }
        fb.Fill(0);
        for (const auto& e : edges) fb.Line(std::lround(x[e[0]]), std::lround(y[e[0]]), std::lround(x[e[1]]), std::lround(y[e[1]]), 15, 0xFFFF);
        frames.push_back(fb.Pixels());
    }
    return frames;
}

template <bool kSixel>
void BM_PixelRefresh(benchmark::State& state) {
    static const auto frames = Turn();
    static const auto changes = [] {
        std::vector<pc::Rect> rects;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto& last = frames[(i + frames.size() - 1) % frames.size()];
            rects.push_back(pc::ChangedRect(last.data(), frames[i].data(), 640, 350));
        }
        return rects;
    }();
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    pc::PixelCanvas canvas;
    // 0 x 0: as kitty takes it when it enlarges the picture itself.
    const bool native = width == 0;
    canvas.Lay(640, 350, native ? 640 : width, native ? 350 : height, !native);
    const pc::Palette& palette = pc::DefaultPalette();
    canvas.Take(pc::Picture{640, 350, frames[0].data(), &palette});
    canvas.Refresh([](const pc::BandSpan&) {});
    pc::SixelColours colours(palette, canvas.Colours());
    std::vector<char> out;
    std::size_t bytes = 0, i = 0;
    for (auto _ : state) {
        const std::size_t at = ++i % frames.size();
        out.clear();
        canvas.Take(pc::Picture{640, 350, frames[at].data(), &palette, changes[at]});
        if (kSixel) {
            pc::AppendSixel(canvas, colours, &out);
        } else {
            pc::AppendKittyChanges(canvas, &out);
        }
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

void BM_SixelRefresh(benchmark::State& state) { BM_PixelRefresh<true>(state); }
void BM_KittyRefresh(benchmark::State& state) { BM_PixelRefresh<false>(state); }
BENCHMARK(BM_SixelRefresh)->Args({720, 650})->Args({1080, 900});
BENCHMARK(BM_KittyRefresh)->Args({0, 0})->Args({576, 432});

}  // namespace
