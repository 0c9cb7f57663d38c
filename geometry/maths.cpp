// The angle tables and the projection. Every step is computed in long double
// (the 64-bit significand of the original's arithmetic) and rounded to float
// exactly where the original stored into a float; -ffp-contract=off keeps the
// compiler from fusing the products and sums.
#include "geometry/maths.h"

#include <cmath>

#include "geometry/coords.h"
#include "geometry/int16.h"
#include "geometry/sine.h"

namespace {

constexpr double kRadiansPerStep = 0.02454369260617026;  // nearest double to pi/128

using Extended = long double;

float Single(Extended v) { return static_cast<float>(v); }

template <typename T>
Extended Ext(T v) {
    return static_cast<Extended>(v);
}

}  // namespace

// Two loops the compiler can vectorise (each lane is the same IEEE
// arithmetic): the double-precision values, then their rounding to float.
// Where the processor has them, in four lanes instead of two; fused
// multiply-adds stay off, so each value is the same either way.
#if defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
static void FillTables(float* sin_vals, float* cos_vals) {
    double sines[256], cosines[256];
    for (int k = 0; k < 256; ++k) {
        const double argument = k * kRadiansPerStep;
        const cube::SineCosine v = cube::SinCos(argument);
        sines[k] = v.sine;
        cosines[k] = v.cosine;
    }
    for (int k = 0; k < 256; ++k) {
        sin_vals[k] = static_cast<float>(sines[k]);
        cos_vals[k] = static_cast<float>(cosines[k]);
    }
}

TMaths::TMaths() { FillTables(sin_vals, cos_vals); }

namespace cube {

std::int64_t TruncateWrap64(long double v) {
    if (!std::isfinite(v)) return 0;
    constexpr long double kTwo63 = 9223372036854775808.0L;
    const long double t = std::trunc(v);
    if (t >= -kTwo63 && t < kTwo63) return static_cast<std::int64_t>(t);
    // Past 64 bits: reduce the exact integer modulo 2^64 (fmodl is exact).
    long double r = std::fmod(t, 2 * kTwo63);
    if (r >= kTwo63) r -= 2 * kTwo63;
    if (r < -kTwo63) r += 2 * kTwo63;
    return static_cast<std::int64_t>(r);
}

unsigned char AngleIndex(float angle) {
    return static_cast<unsigned char>(static_cast<std::uint64_t>(TruncateWrap64(angle)) & 0xFFu);
}

}  // namespace cube

TCoords T3dCoords::Convertto2d(float xang, float yang, float zang, std::int16_t dist,
                               std::int16_t prp) const {
    using cube::AngleIndex;
    const TMaths* tm = new TMaths;

    const float sxa = tm->Sine(AngleIndex(xang));
    const float sya = tm->Sine(AngleIndex(yang));
    const float sza = tm->Sine(AngleIndex(zang));
    const float cxa = tm->CoSine(AngleIndex(xang));
    const float cya = tm->CoSine(AngleIndex(yang));
    const float cza = tm->CoSine(AngleIndex(zang));

    const Extended X = Ext(x), Y = Ext(y);

    // About z.
    float x1 = Single(X * cza - Y * sza);
    float y1 = Single(Y * cza + X * sza);
    float z1 = static_cast<float>(z);

    // About x.
    const float x2 = x1;
    const float y2 = Single(Ext(y1) * cxa - Ext(z1) * sxa);
    const float z2 = Single(Ext(y1) * sxa + Ext(z1) * cxa);

    // About y, stored back into the first set.
    x1 = Single(Ext(z2) * sya + Ext(x2) * cya);
    y1 = y2;
    z1 = Single(Ext(z2) * cya - Ext(x2) * sya);

    z1 = Single(Ext(z1) - dist);
    if (!(z1 != 0.0f)) z1 = -1.0f;

    // Y before X; the quotient and the scaled value stay in long double.
    const Extended scaled_y = Ext(prp) * (Ext(y1) / Ext(z1));
    const Extended scaled_x = Ext(prp) * (Ext(x1) / Ext(z1));
    const std::int16_t sy = cube::Wrap16(cube::TruncateWrap64(scaled_y));
    const std::int16_t sx = cube::Wrap16(cube::TruncateWrap64(scaled_x));

    delete tm;
    return TCoords(sx, sy);
}
