// Seeded projections, drawn the same on every processor: random points,
// angles, distances and scales, the cube's corners at other distances and
// scales, and points whose exact result is a whole number (the cases that
// a wider or narrower arithmetic gets wrong by one). Every target folds its
// results into one digest, which must be the x87's.
#pragma once

#include <cstdint>
#include <cstring>

#include "geometry/coords.h"
#include "tests/geometry/geometry_cases.h"
#include "tests/geometry/seeded_random.h"

namespace geometry_cases {

constexpr std::uint64_t kRandomProjectionsSeed = 20240101;
constexpr int kRandomProjectionsCount = 400000;
// The digest of the x87's results for the seed and count above.
constexpr std::uint64_t kRandomProjectionsDigest = 0xF34951B3E01A0465;

namespace detail {

inline std::int16_t Int16(SeededRandom& r, int limit) { return static_cast<std::int16_t>(r.Between(-limit, limit)); }

// An angle: a whole index, any value with a fraction, or any float at all.
inline float Angle(SeededRandom& r) {
    switch (r.Below(8)) {
        case 0: {
            const auto whole = static_cast<float>(r.Between(-300000, 300000));
            return whole / static_cast<float>(1 + r.Below(8));
        }
        case 1: {
            const auto bits = static_cast<std::uint32_t>(r.Next());
            float f = 0;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        default: return static_cast<float>(r.Below(256));
    }
}

// All angles 0 or all 128 (which turns the point back onto itself), and
// x * prp and y * prp both multiples of the depth: X and Y are exact
// whole numbers, which only the right rounding of the quotient and the
// product keeps from falling to the number below.
inline Projection WholeNumberProjection(SeededRandom& r) {
    for (;;) {
        const int d1 = static_cast<int>(1 + r.Below(181)), d2 = static_cast<int>(1 + r.Below(181));
        const int depth = (r.OneIn(2) ? -1 : 1) * d1 * d2;
        const int x = d1 * static_cast<int>(r.Between(-32767 / d1, 32767 / d1));
        const int y = d1 * static_cast<int>(r.Between(-32767 / d1, 32767 / d1));
        const int prp = d2 * static_cast<int>(r.Between(-32767 / d2, 32767 / d2));
        const int dist = static_cast<int>(r.Between(-32767, 32767));
        const int z = dist + depth;
        if (z < -32768 || z > 32767) continue;
        const float angle = r.OneIn(2) ? 0.0f : 128.0f;
        return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z), angle,
                angle, angle, static_cast<std::int16_t>(dist), static_cast<std::int16_t>(prp), 0, 0};
    }
}

}  // namespace detail

inline Projection DrawProjection(SeededRandom& r) {
    switch (r.Below(10)) {
        case 0:
        case 1:
        case 2: return detail::WholeNumberProjection(r);
        case 3:
        case 4: {
            // The cube, turned as the program turns it, seen from elsewhere.
            const auto corner = [&] { return static_cast<std::int16_t>(r.OneIn(2) ? 100 : -100); };
            const float angle = static_cast<float>(r.Below(256));
            return {corner(), corner(), corner(), angle, angle, angle, detail::Int16(r, 3000),
                    detail::Int16(r, 3000), 0, 0};
        }
        default: {
            const int limit = r.OneIn(2) ? 32767 : 1000;
            const float xang = detail::Angle(r);
            const float yang = r.OneIn(3) ? xang : detail::Angle(r);
            const float zang = r.OneIn(3) ? xang : detail::Angle(r);
            return {detail::Int16(r, limit), detail::Int16(r, limit), detail::Int16(r, limit), xang, yang, zang,
                    detail::Int16(r, r.OneIn(2) ? 32767 : 2000), detail::Int16(r, r.OneIn(2) ? 32767 : 1000), 0, 0};
        }
    }
}

// Runs `project` (Projection -> TCoords) on `count` cases from `seed`, calls
// `each(case, result)` on every one, and returns the digest of the results.
template <typename ProjectFn, typename EachFn>
std::uint64_t RunRandomProjections(std::uint64_t seed, int count, ProjectFn project, EachFn each) {
    SeededRandom r(seed);
    Digest digest;
    for (int i = 0; i < count; ++i) {
        const Projection c = DrawProjection(r);
        const TCoords t = project(c);
        each(c, t);
        digest.Add((std::uint64_t{static_cast<std::uint16_t>(t.x)} << 16) | static_cast<std::uint16_t>(t.y));
    }
    return digest.Value();
}

}  // namespace geometry_cases
