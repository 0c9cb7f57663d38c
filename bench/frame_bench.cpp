// The frame's own work, as the program does it: the projection pass, the
// drawing pass and the clear, on the emulated adapter with no screen.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "display/graph.h"
#include "geometry/coords.h"
#include "geometry/extended.h"
#include "geometry/face.h"
#include "geometry/projection.h"
#include "platform/machine/machine.h"
#include "tests/support/hardware_float.h"

namespace {

struct Cube {
    T3dCoords co[8];
    TFace vertices[12];
    Cube() {
        const int corners[8][3] = {{100, 100, 100},   {-100, 100, 100},  {-100, -100, 100}, {100, -100, 100},
                                   {100, 100, -100},  {-100, 100, -100}, {-100, -100, -100}, {100, -100, -100}};
        for (int i = 0; i < 8; ++i) {
            co[i].DefineCoords(static_cast<std::int16_t>(corners[i][0]), static_cast<std::int16_t>(corners[i][1]),
                               static_cast<std::int16_t>(corners[i][2]));
        }
        const int faces[12][3] = {{0, 1, 2}, {2, 3, 0}, {4, 0, 3}, {3, 7, 4}, {5, 4, 7}, {7, 6, 5},
                                  {1, 5, 6}, {6, 2, 1}, {3, 2, 6}, {6, 7, 3}, {4, 5, 1}, {1, 0, 4}};
        for (int i = 0; i < 12; ++i) {
            vertices[i].DefineFace(static_cast<std::int16_t>(faces[i][0]), static_cast<std::int16_t>(faces[i][1]),
                                   static_cast<std::int16_t>(faces[i][2]), 15, 0);
        }
    }
};

TGraph& Graph() {
    static TGraph* tg = [] {
        setenv("CUBE_DISPLAY", "none", 1);
        unsetenv("CUBE_RECORD");
        unsetenv("CUBE_KEY_AT");
        unsetenv("CUBE_PACING_REPORT");
        return new TGraph(1, ".");
    }();
    return *tg;
}

TCoords* Project(const Cube& cube, std::uint8_t angle) {
    TCoords* tc = new TCoords[8];
    for (int i = 0; i < 8; ++i) tc[i] = cube.co[i].Convertto2d(angle, angle, angle, 1000, 500);
    return tc;
}

void Draw(TGraph& tg, const Cube& cube, const TCoords* tc) {
    for (const TFace& face : cube.vertices) {
        auto sx = [&](int k) { return static_cast<std::int16_t>(tc[face.GetVertex(static_cast<std::int16_t>(k))].GetX() + tg.GetScrCentreX()); };
        auto sy = [&](int k) { return static_cast<std::int16_t>(tc[face.GetVertex(static_cast<std::int16_t>(k))].GetY() + tg.GetScrCentreY()); };
        tg.MoveTo(sx(0), sy(0));
        tg.LineStyle(face.Visible(tc) ? 0xFFFF : 0x0000);
        tg.DrawLine(sx(1), sy(1));
        tg.DrawLine(sx(2), sy(2));
        tg.DrawLine(sx(0), sy(0));
    }
}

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
    for (auto _ : state) {
        tg.ClearScreen();
        TCoords* tc = Project(cube, ++angle);
        Draw(tg, cube, tc);
        delete[] tc;
    }
}
BENCHMARK(BM_WholeFrame);

}  // namespace
