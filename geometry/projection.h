// The projection, written once over the extended arithmetic its steps run
// in: the program's own (cube::Extended) everywhere, and in the tests and
// benchmarks on x86 also the processor's long double, to compare against.
// Every product, sum and quotient is extended; each value is rounded to
// float exactly where the original stored it into a float.
#pragma once

#include <cstdint>

#include "geometry/coords.h"
#include "geometry/int16.h"
#include "geometry/maths.h"

namespace cube {

// The six table reads and the rotations, the depth and the division, with
// tables already built.
template <typename Ext>
TCoords ProjectWithTables(const T3dCoords& p, const TMaths& tm, float xang, float yang, float zang,
                          std::int16_t dist, std::int16_t prp) {
    const float sxa = tm.Sine(AngleIndex(xang));
    const float sya = tm.Sine(AngleIndex(yang));
    const float sza = tm.Sine(AngleIndex(zang));
    const float cxa = tm.CoSine(AngleIndex(xang));
    const float cya = tm.CoSine(AngleIndex(yang));
    const float cza = tm.CoSine(AngleIndex(zang));

    const Ext X(p.x), Y(p.y);

    // About z.
    float x1 = (X * Ext(cza) - Y * Ext(sza)).ToFloat();
    float y1 = (Y * Ext(cza) + X * Ext(sza)).ToFloat();
    float z1 = static_cast<float>(p.z);

    // About x.
    const float x2 = x1;
    const float y2 = (Ext(y1) * Ext(cxa) - Ext(z1) * Ext(sxa)).ToFloat();
    const float z2 = (Ext(y1) * Ext(sxa) + Ext(z1) * Ext(cxa)).ToFloat();

    // About y, stored back into the first set.
    x1 = (Ext(z2) * Ext(sya) + Ext(x2) * Ext(cya)).ToFloat();
    y1 = y2;
    z1 = (Ext(z2) * Ext(cya) - Ext(x2) * Ext(sya)).ToFloat();

    z1 = (Ext(z1) - Ext(dist)).ToFloat();
    if (!(z1 != 0.0f)) z1 = -1.0f;

    // Y before X; the quotient and the scaled value stay extended.
    const Ext scaled_y = Ext(prp) * (Ext(y1) / Ext(z1));
    const Ext scaled_x = Ext(prp) * (Ext(x1) / Ext(z1));
    const std::int16_t sy = Wrap16(scaled_y.TruncateWrap64());
    const std::int16_t sx = Wrap16(scaled_x.TruncateWrap64());
    return TCoords(sx, sy);
}

// The whole projection: its own tables, built for the call and released.
template <typename Ext>
TCoords Project(const T3dCoords& p, float xang, float yang, float zang, std::int16_t dist, std::int16_t prp) {
    const TMaths* tm = new TMaths;
    const TCoords tc = ProjectWithTables<Ext>(p, *tm, xang, yang, zang, dist, prp);
    delete tm;
    return tc;
}

}  // namespace cube
