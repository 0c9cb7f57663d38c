// A triangle named by three corner numbers, with the back-face test.
#pragma once

#include <cstdint>

#include "geometry/coords.h"
#include "geometry/int16.h"

class TFace {
public:
    std::int16_t Vertex1 = 0;
    std::int16_t Vertex2 = 0;
    std::int16_t Vertex3 = 0;
    std::int16_t BorderColour = 0;  // carried, never read
    std::int16_t FaceColour = 0;    // carried, never read

    TFace() = default;
    TFace(std::int16_t v1, std::int16_t v2, std::int16_t v3, std::int16_t border, std::int16_t face)
        : Vertex1(v1), Vertex2(v2), Vertex3(v3), BorderColour(border), FaceColour(face) {}

    void DefineFace(std::int16_t v1, std::int16_t v2, std::int16_t v3, std::int16_t border,
                    std::int16_t face) {
        Vertex1 = v1;
        Vertex2 = v2;
        Vertex3 = v3;
        BorderColour = border;
        FaceColour = face;
    }

    // Anything but 1 or 2 selects the first corner.
    std::int16_t GetVertex(std::int16_t c) const {
        if (c == 1) return Vertex2;
        if (c == 2) return Vertex3;
        return Vertex1;
    }

    // True when the corners run clockwise on the screen (y down), or lie on
    // one line. Everything is 16-bit, so a huge triangle can be misjudged:
    // that is the arithmetic of the original and is kept.
    bool Visible(const TCoords* Vertices) const {
        const TCoords& p1 = Vertices[Vertex1];
        const TCoords& p2 = Vertices[Vertex2];
        const TCoords& p3 = Vertices[Vertex3];
        const std::int16_t ax = cube::Sub16(p1.x, p2.x);
        const std::int16_t ay = cube::Sub16(p1.y, p2.y);
        const std::int16_t bx = cube::Sub16(p3.x, p2.x);
        const std::int16_t by = cube::Sub16(p3.y, p2.y);
        const std::int16_t resvec = cube::Sub16(cube::Mul16(ax, by), cube::Mul16(ay, bx));
        return resvec <= 0;
    }
};
