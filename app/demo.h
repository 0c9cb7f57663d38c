// The demonstration: a wire-frame cube turning about all three axes, one
// 1/256 turn per frame, each frame begun on the vertical retrace, until a
// key is pressed. The program's entry only calls RunDemo; the pieces of a
// frame are functions of their own so that the benchmark measures this very
// code.
#pragma once

#include <cstdint>

#include "display/graph.h"
#include "geometry/coords.h"
#include "geometry/face.h"

// The corner table and the face table, each element defined in order.
void DefineCorners(T3dCoords* co);
void DefineFaces(TFace* vertices);

// A newly allocated array of the numverts corners projected at angle index
// `xang` about all three axes, as offsets from the screen centre.
TCoords* ProjectCorners(const T3dCoords* co, std::int16_t numverts, std::uint8_t xang);
// Each face in table order: solid when it faces the viewer, else with an
// empty pattern.
void DrawFaces(TGraph& tg, const TFace* vertices, std::int16_t numfaces, const TCoords* tc);
// A frame after its retrace: clear, project, draw, release.
void DrawFrame(TGraph& tg, const T3dCoords* co, std::int16_t numverts, const TFace* vertices,
               std::int16_t numfaces, std::uint8_t xang);

// The whole run: the graphics mode, the model, then frames until a key waits.
void RunDemo();
