// The geometry's case tables, shared by the GoogleTest suite and by the
// driver that runs them on the other processors (tests/cross), so
// that every target is held to the same numbers.
#pragma once

#include <cstdint>
#include <string>

#include "geometry/coords.h"
#include "geometry/extended.h"
#include "geometry/maths.h"
#include "tests/geometry/seeded_random.h"

namespace geometry_cases {

// The back-face test: three points, the corners named, the verdict.
struct VisibleCase {
    const char* name;
    TCoords points[3];
    std::int16_t v1, v2, v3;
    bool visible;
};

inline const TCoords kTriangle[3] = {{0, 0}, {10, 0}, {10, 10}};

inline const VisibleCase kVisibleCases[] = {
    {"clockwise", {kTriangle[0], kTriangle[1], kTriangle[2]}, 0, 1, 2, true},
    {"counterclockwise", {kTriangle[0], kTriangle[1], kTriangle[2]}, 0, 2, 1, false},
    {"rotated_once", {kTriangle[0], kTriangle[1], kTriangle[2]}, 1, 2, 0, true},
    {"rotated_twice", {kTriangle[0], kTriangle[1], kTriangle[2]}, 2, 0, 1, true},
    {"corner_named_twice", {kTriangle[0], kTriangle[1], kTriangle[2]}, 0, 0, 1, true},
    {"collinear", {{0, 0}, {5, 5}, {10, 10}}, 0, 1, 2, true},
    {"largest_in_range", {{-90, -90}, {90, -90}, {90, 90}}, 0, 1, 2, true},
    // -(182*182) wraps to a positive 16-bit value: misjudged, as 16 bits must.
    {"wraps_positive", {{-91, -91}, {91, -91}, {91, 91}}, 0, 1, 2, false},
    // 32768 wraps to -32768: counted as facing although counterclockwise.
    {"wraps_to_minimum", {{128, 0}, {0, 0}, {0, 256}}, 0, 1, 2, true},
    // 30000 - (-30000) is -5536 in 16 bits: clockwise on paper, judged by the wrap.
    {"differences_wrap", {{30000, 0}, {-30000, 0}, {-30000, 1}}, 0, 1, 2, true},
};

// Table entries, as floats printed to nine significant digits.
struct TableEntry {
    int k;
    float sine, cosine;
};
inline constexpr TableEntry kTableEntries[] = {
    {0, 0.0f, 1.0f},      {1, 0.024541229f, 0.999698818f}, {32, 0.707106769f, 0.707106769f},
    {64, 1.0f, 6.12323426e-17f}, {128, 1.22464685e-16f, -1.0f}, {192, -1.0f, -1.83697015e-16f},
    {255, -0.024541229f, 0.999698818f},
};

// Both tables' 512 entries, bit for bit, folded into one number; it must
// be kTablesDigest, as on x86-64.
constexpr std::uint64_t kTablesDigest = 0x01CC3883B010D76F;
inline std::uint64_t TablesDigest(const TMaths& tm) {
    Digest digest;
    for (int k = 0; k < 256; ++k) {
        const auto index = static_cast<unsigned char>(k);
        digest.Add(cube::FloatBits(tm.Sine(index)));
        digest.Add(cube::FloatBits(tm.CoSine(index)));
    }
    return digest.Value();
}

// One projection and its result.
struct Projection {
    std::int16_t x, y, z;
    float xang, yang, zang;
    std::int16_t dist, prp;
    std::int16_t expected_x, expected_y;
};

inline std::string Describe(const Projection& c) {
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + ") at " +
           std::to_string(c.xang) + ", " + std::to_string(c.yang) + ", " + std::to_string(c.zang) + ", dist " +
           std::to_string(c.dist) + ", prp " + std::to_string(c.prp);
}

inline TCoords Run(const Projection& c) {
    return T3dCoords(c.x, c.y, c.z).Convertto2d(c.xang, c.yang, c.zang, c.dist, c.prp);
}

// The cube's corners at angle 1, as the frame loop projects them.
inline constexpr Projection kCubeAtAngleOne[] = {
    {-100, -100, -100, 1, 1, 1, 1000, 500, 45, 45},   {100, -100, -100, 1, 1, 1, 1000, 500, -45, 43},
    {100, 100, -100, 1, 1, 1, 1000, 500, -43, -47},   {-100, 100, -100, 1, 1, 1, 1000, 500, 47, -45},
    {-100, -100, 100, 1, 1, 1, 1000, 500, 52, 58},    {100, -100, 100, 1, 1, 1, 1000, 500, -57, 55},
    {100, 100, 100, 1, 1, 1, 1000, 500, -55, -55},    {-100, 100, 100, 1, 1, 1, 1000, 500, 55, -53},
};

inline constexpr Projection kSpecialProjections[] = {
    {-100, -100, -100, 0, 0, 0, 1000, 500, 45, 45},
    {100, 100, 100, 64, 64, 64, 1000, 500, -55, 55},
    // Only the integer part of an angle counts, modulo 256.
    {100, 100, 100, 1.9f, 1.9f, 1.9f, 1000, 500, -55, -55},
    {100, 100, 100, 256, 256, 256, 1000, 500, -55, -55},
    // One axis at a time.
    {100, 0, 0, 0, 0, 64, 1000, 500, 0, -50},
    {100, 0, 0, 0, 0, 0, 1000, 500, -50, 0},
    {0, 100, 100, 64, 0, 0, 1000, 500, 0, 55},
    {0, 100, 100, 0, 0, 0, 1000, 500, 0, -55},
    {100, 0, 100, 0, 64, 0, 1000, 500, -45, 0},
    {100, 0, 100, 0, 0, 0, 1000, 500, -55, 0},
    // A depth of exactly zero becomes -1.
    {2, 3, 1000, 0, 0, 0, 1000, 500, -1000, -1500},
    // -50000 is not clamped: its low 16 bits read 15536.
    {100, 0, 999, 0, 0, 0, 1000, 500, 15536, 0},
};

// Points, angles, distances and scales far from the cube's. Each result
// differs both from products computed in float and from intermediates kept
// extended, so only rounding at exactly those steps passes.
inline constexpr Projection kRoundingProjections[] = {
    {6348, -6080, -8993, 134, 134, 134, -8904, 6523, 13342, 620},
    {-4254, -3876, 6572, 189, 189, 189, -3009, -4941, 24912, -11651},
    {-9852, 395, 7579, 240, 240, 240, 1539, -4002, -14287, 25914},
    {9829, -5608, 9001, 141, 141, 141, 5266, 9453, 28108, -22282},
    {8436, -7886, -4789, 238, 238, 238, 2003, 5216, -17375, -3181},
    {-5317, 6817, 3822, 136, 136, 136, 3990, 7989, 8181, 31302},
    {8449, 5779, 5374, 295, -79.5714264f, 298.5f, -4498, 7833, 28475, 5476},
    {-7336, -4436, 7012, 197.333344f, -38.2857132f, -166.5f, 8794, 7910, -32492, -6024},
    {-9866, -7980, -9720, 35, -7.57142639f, -168.5f, -6859, 6662, 494, 24764},
    {3302, 8288, 3021, -279, 143.571426f, 94.5f, -6932, 6028, -743, 32350},
};

// Cases that each catch one step done wrongly: its sum in float arithmetic
// instead of extended, its result not rounded to float where the original
// stores it, the quotient or the scaled value rounded to float, the scaled
// value left exact or computed as prp * y / depth, or the whole projection
// in double or in IEEE quad precision (the hardware long double of aarch64
// and WebAssembly). The depth alone cannot be caught in float: a float
// minus a 16-bit integer rounds the same either way.
inline constexpr Projection kStepProjections[] = {
    // y2, in float or unrounded.
    {-20984, 76, -26989, 19, 161, 235, -299, 8003, -31361, 16242},
    // x1 of the turn about y, in float or unrounded.
    {-1299, 24648, -8134, 149, 185, 118, -753, 20478, -14240, 16703},
    // The depth, unrounded.
    {584, 931, 298, 63, 216, 44, 217, -16554, -2183, 32350},
    // Angles 0 and whole-number results: Y's quotient or product in float,
    // or its product exact; then the same for X.
    {-86, -5676, 13031, 0, 0, 0, 10795, -1378, 53, 3498},
    {-315, -7542, 31097, 0, 0, 0, 32195, -732, -210, -5028},
    // X is exactly 500; quad precision gives 499.
    {-300, 514, 908, 0, 0, 0, 500, -680, 500, -856},
    // Double and quad precision both miss.
    {-656, 4264, -17206, 0, 0, 0, -19174, 1632, -544, 3536},
    // The exact Y is 2009, but the original's arithmetic gives 2008: the
    // quotient rounds down and so does its product. Rounding the product
    // to float, or dividing prp * y by the depth, gives 2009. Then the same
    // for X.
    {1110, 8610, 1118, 0, 0, 0, -2572, 861, 259, 2008},
    {8610, 1110, 1118, 0, 0, 0, -2572, 861, 2008, 259},
};

// Angles that must act as the same angle index.
struct SameAngle {
    float angle, equivalent;
};
inline constexpr SameAngle kSameAngles[] = {
    {256, 0}, {-1, 255}, {1.9f, 1}, {-0.5f, 0}, {-1.5f, 255}, {511.99f, 255}, {-256, 0},
};

// Truncation with the wrap, on encodings of the extended format.
struct Truncation {
    const char* what;
    std::uint16_t sign_exponent;
    std::uint64_t significand;
    std::int64_t expected;
};
inline constexpr Truncation kTruncations[] = {
    {"1.9", 0x3FFF, 0xF333333333333333, 1},
    {"-1.9", 0xBFFF, 0xF333333333333333, -1},
    {"-0.5", 0xBFFE, 0x8000000000000000, 0},
    {"65543", 0x400F, 0x8003800000000000, 65543},
    {"2^63 + 259", 0x403E, 0x8000000000000103, INT64_MIN + 259},
    {"-2^63 - 1", 0xC03E, 0x8000000000000001, INT64_MAX},
    {"2^64 - 1", 0x403E, 0xFFFFFFFFFFFFFFFF, -1},
    {"3 * 2^70", 0x4046, 0xC000000000000000, 0},
    {"-(2^64 + 2^1)", 0xC03F, 0x8000000000000001, -2},
    {"smallest subnormal", 0x0000, 0x0000000000000001, 0},
    {"infinity", 0x7FFF, 0x8000000000000000, 0},
    {"-infinity", 0xFFFF, 0x8000000000000000, 0},
    {"NaN", 0x7FFF, 0xC000000000000000, 0},
};

}  // namespace geometry_cases
