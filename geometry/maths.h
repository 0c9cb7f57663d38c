// Sine and cosine tables with one entry per 1/256 of a turn.
#pragma once

#include <cstddef>
#include <cstdint>

class TMaths {
public:
    float sin_vals[256];
    float cos_vals[256];

    TMaths();

    // From the C runtime's free store, which a period machine charges for.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    float Sine(unsigned char s) const { return sin_vals[s]; }
    float CoSine(unsigned char c) const { return cos_vals[c]; }
};

namespace cube {

// The angle index of a float angle: its integer part, modulo 256.
unsigned char AngleIndex(float angle);

}  // namespace cube
