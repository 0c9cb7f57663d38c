/*
 * Builds a cube from two fixed tables, eight corners and twelve triangles that name corners by
 * index, and animates it. For each frame the corners are projected into a temporary array, which
 * the face pass indexes with the same numbers. The tables are filled once and only read
 * afterwards, so the angle is all that changes between frames.
 */
#include "app/demo.h"

#include "geometry/int16.h"
#include "geometry/maths.h"
#include "platform/keyboard.h"

void DefineCorners(T3dCoords* co) {
    co[0].DefineCoords(100, 100, 100);
    co[1].DefineCoords(-100, 100, 100);
    co[2].DefineCoords(-100, -100, 100);
    co[3].DefineCoords(100, -100, 100);
    co[4].DefineCoords(100, 100, -100);
    co[5].DefineCoords(-100, 100, -100);
    co[6].DefineCoords(-100, -100, -100);
    co[7].DefineCoords(100, -100, -100);
}

// Each two consecutive entries split one square side along a diagonal: 0, 1, 2 and 2, 3, 0 make up
// the side at z = 100. All twelve list their corners in the same rotational sense seen from
// outside the cube.
void DefineFaces(TFace* vertices) {
    vertices[0].DefineFace(0, 1, 2, 15, 0);
    vertices[1].DefineFace(2, 3, 0, 15, 0);
    vertices[2].DefineFace(4, 0, 3, 15, 0);
    vertices[3].DefineFace(3, 7, 4, 15, 0);
    vertices[4].DefineFace(5, 4, 7, 15, 0);
    vertices[5].DefineFace(7, 6, 5, 15, 0);
    vertices[6].DefineFace(1, 5, 6, 15, 0);
    vertices[7].DefineFace(6, 2, 1, 15, 0);
    vertices[8].DefineFace(3, 2, 6, 15, 0);
    vertices[9].DefineFace(6, 7, 3, 15, 0);
    vertices[10].DefineFace(4, 5, 1, 15, 0);
    vertices[11].DefineFace(1, 0, 4, 15, 0);
}

TCoords* ProjectCorners(const T3dCoords* co, std::int16_t numverts, std::uint8_t xang) {
    // The caller owns this array and must release it with delete[], as DrawFrame does.
    TCoords* tc = new TCoords[numverts];
    for (std::int16_t loop = 0; loop < numverts; ++loop) {
        const float angle = xang;
        tc[loop] = co[loop].Convertto2d(angle, angle, angle, 1000, 500);
    }
    return tc;
}

void DrawFaces(TGraph& tg, const TFace* vertices, std::int16_t numfaces, const TCoords* tc) {
    for (std::int16_t loop = 0; loop < numfaces; ++loop) {
        const TFace& face = vertices[loop];
        auto screen_x = [&](std::int16_t loop2) {
            return cube::Add16(tc[face.GetVertex(loop2)].GetX(), tg.GetScrCentreX());
        };
        auto screen_y = [&](std::int16_t loop2) {
            return cube::Add16(tc[face.GetVertex(loop2)].GetY(), tg.GetScrCentreY());
        };
        tg.MoveTo(screen_x(0), screen_y(0));
        tg.LineStyle(face.Visible(tc) ? 0xFFFF : 0x0000);
        tg.DrawLine(screen_x(1), screen_y(1));
        tg.DrawLine(screen_x(2), screen_y(2));
        // Returning to vertex 0 closes the triangle, since each line starts where the last one
        // ended.
        tg.DrawLine(screen_x(0), screen_y(0));
    }
}

void DrawFrame(TGraph& tg, const T3dCoords* co, std::int16_t numverts, const TFace* vertices,
               std::int16_t numfaces, std::uint8_t xang) {
    tg.ClearScreen();
    TCoords* tc = ProjectCorners(co, numverts, xang);
    DrawFaces(tg, vertices, numfaces, tc);
    delete[] tc;
}

void RunDemo() {
    TGraph tg(1, ".");

    T3dCoords co[8];
    DefineCorners(co);
    TFace vertices[12];
    DefineFaces(vertices);

    const std::int16_t numverts = 8;
    const std::int16_t numfaces = 12;
    std::uint8_t xang = 0;

    do {
        // The step comes before drawing, so the first frame shows angle 1; after 255 the cast
        // wraps to 0.
        xang = static_cast<std::uint8_t>(xang + 1);
        vwait();
        DrawFrame(tg, co, numverts, vertices, numfaces, xang);
    } while (kbhit() == 0);
}
