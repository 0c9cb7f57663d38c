// The terminal's pixel pictures, warm: one refresh's scaling and encoding
// of what changed, over the frames of a whole turn as the program draws
// them: sixel at the sizes of 120x50 cells in xterm (6x13) and in kitty's
// font (9x18), kitty at full size (the terminal enlarges) and reduced
// (80x24 of 9x18 cells). And kitty's compressor, the program's own run
// coder against zlib's run-length strategy, on whole pictures.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "bench/turn.h"
#include "platform/picture/scaler.h"
#include "platform/screens/terminal/kitty.h"
#include "platform/screens/terminal/pixel_canvas.h"
#include "platform/screens/terminal/runs_zlib.h"
#include "platform/screens/terminal/sixel.h"

namespace {

template <bool kSixel>
void BM_PixelRefresh(benchmark::State& state) {
    static const auto& frames = bench::OneTurn();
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

namespace {

// Frame `i` of the turn as kitty is sent it at full size: 0x00RRGGBB.
std::vector<std::uint32_t> RgbFrame(std::size_t i) {
    const auto& frame = bench::OneTurn()[i % 256];
    const pc::Palette& palette = pc::DefaultPalette();
    std::vector<std::uint32_t> rgb(frame.size());
    for (std::size_t p = 0; p < frame.size(); ++p) {
        const pc::Rgb c = palette[frame[p] & 15];
        rgb[p] = static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b;
    }
    return rgb;
}

void BM_CompressRunsZlib(benchmark::State& state) {
    const auto rgb = RgbFrame(40);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto stream = pc::RunsZlib(rgb.data(), 640, 350, 640);
        bytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CompressRunsZlib);

// The same bytes as kitty takes them (RGB, 3 a pixel), by zlib at level
// `state.range(0)` with its run-length strategy.
void BM_CompressZlibRle(benchmark::State& state) {
    const auto rgb = RgbFrame(40);
    std::vector<unsigned char> bytes_in;
    for (std::uint32_t p : rgb) {
        bytes_in.push_back(static_cast<unsigned char>(p >> 16));
        bytes_in.push_back(static_cast<unsigned char>(p >> 8));
        bytes_in.push_back(static_cast<unsigned char>(p));
    }
    std::vector<unsigned char> out(compressBound(bytes_in.size()));
    std::size_t bytes = 0;
    for (auto _ : state) {
        z_stream z {};
        deflateInit2(&z, static_cast<int>(state.range(0)), Z_DEFLATED, 15, 8, Z_RLE);
        z.next_in = bytes_in.data();
        z.avail_in = static_cast<uInt>(bytes_in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        bytes = z.total_out;
        deflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CompressZlibRle)->Arg(1)->Arg(6);

}  // namespace
