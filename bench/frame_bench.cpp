// The frame's own work, the program's own code (app/demo.h): the projection
// pass, the drawing pass and the clear, on the emulated adapter with no
// screen.
#include <benchmark/benchmark.h>

#include "app/demo.h"
#include "display/graph.h"
#include "geometry/coords.h"
#include "geometry/extended.h"
#include "geometry/face.h"
#include "geometry/projection.h"
#include "bench/turn.h"
#include "tests/support/hardware_float.h"

namespace {

// The program's own model, as RunDemo builds it.
struct Cube {
    T3dCoords co[8];
    TFace vertices[12];
    Cube() {
        DefineCorners(co);
        DefineFaces(vertices);
    }
};

using bench::Graph;

TCoords* Project(const Cube& cube, std::uint8_t angle) { return ProjectCorners(cube.co, 8, angle); }

void Draw(TGraph& tg, const Cube& cube, const TCoords* tc) { DrawFaces(tg, cube.vertices, 12, tc); }

void BM_OneProjection(benchmark::State& state) {
    const T3dCoords p(100, -100, 100);
    std::uint8_t angle = 0;
    for (auto _ : state) {
        ++angle;
        benchmark::DoNotOptimize(p.Convertto2d(angle, angle, angle, 1000, 500));
    }
}
BENCHMARK(BM_OneProjection);

// The program's extended arithmetic against the x87's own: the whole
// projection, and its arithmetic alone with tables built once.
template <typename Ext>
void BM_OneProjectionIn(benchmark::State& state) {
    const T3dCoords p(100, -100, 100);
    std::uint8_t angle = 0;
    for (auto _ : state) {
        ++angle;
        benchmark::DoNotOptimize(cube::Project<Ext>(p, angle, angle, angle, 1000, 500));
    }
}

template <typename Ext>
void BM_ProjectionArithmetic(benchmark::State& state) {
    const T3dCoords p(100, -100, 100);
    const TMaths tables;
    std::uint8_t angle = 0;
    for (auto _ : state) {
        ++angle;
        benchmark::DoNotOptimize(cube::ProjectWithTables<Ext>(p, tables, angle, angle, angle, 1000, 500));
    }
}
BENCHMARK(BM_ProjectionArithmetic<cube::Extended>)->Name("BM_ProjectionArithmetic");
#if CUBE_HAVE_X87
BENCHMARK(BM_OneProjectionIn<testing_support::X87Extended>)->Name("BM_OneProjectionX87");
BENCHMARK(BM_ProjectionArithmetic<testing_support::X87Extended>)->Name("BM_ProjectionArithmeticX87");
#endif

void BM_ProjectionPass(benchmark::State& state) {
    const Cube cube;
    std::uint8_t angle = 0;
    for (auto _ : state) {
        TCoords* tc = Project(cube, ++angle);
        benchmark::DoNotOptimize(tc);
        delete[] tc;
    }
}
BENCHMARK(BM_ProjectionPass);

void BM_DrawingPass(benchmark::State& state) {
    const Cube cube;
    TGraph& tg = Graph();
    TCoords* passes[256];
    for (int a = 0; a < 256; ++a) passes[a] = Project(cube, static_cast<std::uint8_t>(a));
    std::uint8_t angle = 0;
    for (auto _ : state) Draw(tg, cube, passes[++angle]);
    for (auto* p : passes) delete[] p;
}
BENCHMARK(BM_DrawingPass);

// A clear rewrites what the last frame drew, so each one follows a drawing
// pass (not timed).
void BM_Clear(benchmark::State& state) {
    const Cube cube;
    TGraph& tg = Graph();
    TCoords* tc = Project(cube, 40);
    for (auto _ : state) {
        state.PauseTiming();
        Draw(tg, cube, tc);
        state.ResumeTiming();
        tg.ClearScreen();
    }
    delete[] tc;
}
BENCHMARK(BM_Clear);

void BM_WholeFrame(benchmark::State& state) {
    const Cube cube;
    TGraph& tg = Graph();
    std::uint8_t angle = 0;
    for (auto _ : state) DrawFrame(tg, cube.co, 8, cube.vertices, 12, ++angle);
}
BENCHMARK(BM_WholeFrame);

}  // namespace
