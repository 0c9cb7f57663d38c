// Points: a projected corner on the screen plane and a corner in model space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/work.h"

class TCoords {
public:
    std::int16_t x = 0;  // to the right
    std::int16_t y = 0;  // downward

    TCoords() = default;
    TCoords(std::int16_t X, std::int16_t Y) : x(X), y(Y) {}

    void DefineCoords(std::int16_t X, std::int16_t Y) {
        x = X;
        y = Y;
    }
    std::int16_t GetX() const { return x; }
    std::int16_t GetY() const { return y; }

    // Arrays from the C runtime's free store, which a period machine charges for.
    static void* operator new[](std::size_t size) {
        pc::Spend(pc::Work::Allocation);
        return ::operator new[](size);
    }
    static void operator delete[](void* p) noexcept {
        pc::Spend(pc::Work::Release);
        ::operator delete[](p);
    }
};

class T3dCoords {
public:
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;

    T3dCoords() = default;
    T3dCoords(std::int16_t X, std::int16_t Y, std::int16_t Z) : x(X), y(Y), z(Z) {}

    void DefineCoords(std::int16_t X, std::int16_t Y, std::int16_t Z) {
        x = X;
        y = Y;
        z = Z;
    }
    std::int16_t GetX() const { return x; }
    std::int16_t GetY() const { return y; }
    std::int16_t GetZ() const { return z; }

    // Rotates about z, then x, then y (angles in 1/256 turns), then divides by
    // the depth behind the viewer; the result is an offset from the centre.
    TCoords Convertto2d(float xang, float yang, float zang, std::int16_t dist, std::int16_t prp) const;
};
