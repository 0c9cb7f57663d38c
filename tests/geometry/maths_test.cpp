#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/coords.h"
#include "geometry/int16.h"
#include "geometry/maths.h"
#include "geometry/sine.h"

namespace {

TEST(TablesTest, EntriesMatchTheDoubleArgument) {
    const TMaths tm;
    struct Entry {
        int k;
        float sine, cosine;
    };
    for (const Entry& e : {Entry{1, 0.024541229f, 0.999698818f}, Entry{32, 0.707106769f, 0.707106769f},
                           Entry{255, -0.024541229f, 0.999698818f}}) {
        EXPECT_EQ(tm.Sine(static_cast<unsigned char>(e.k)), e.sine) << e.k;
        EXPECT_EQ(tm.CoSine(static_cast<unsigned char>(e.k)), e.cosine) << e.k;
    }
    EXPECT_EQ(tm.Sine(0), 0.0f);
    EXPECT_EQ(tm.CoSine(0), 1.0f);
    EXPECT_EQ(tm.Sine(64), 1.0f);
    EXPECT_EQ(tm.CoSine(128), -1.0f);
    EXPECT_EQ(tm.Sine(192), -1.0f);
    // The zero crossings are tiny values, not zero.
    EXPECT_GT(tm.CoSine(64), 0.0f);
    EXPECT_LT(tm.CoSine(64), 1e-16f);
    EXPECT_GT(tm.Sine(128), 1e-16f);
    EXPECT_LT(tm.Sine(128), 2e-16f);
    EXPECT_LT(tm.CoSine(192), -1e-16f);
}

// The tables' own sine and cosine give, rounded to float, exactly what the
// C library's double-precision routines give, for every entry; and stay
// within two ulps of them over the range they promise.
TEST(TablesTest, EveryEntryIsTheLibrarysDoubleRoundedToFloat) {
    const TMaths tm;
    for (int k = 0; k < 256; ++k) {
        const double argument = k * 0.02454369260617026;
        EXPECT_EQ(tm.Sine(static_cast<unsigned char>(k)), static_cast<float>(std::sin(argument))) << k;
        EXPECT_EQ(tm.CoSine(static_cast<unsigned char>(k)), static_cast<float>(std::cos(argument))) << k;
    }
}

TEST(TablesTest, OwnSineAndCosineWithinTwoUlps) {
    auto ulps = [](double got, double want) {
        return std::fabs(got - want) / std::fabs(std::nextafter(want, INFINITY) - want);
    };
    for (int i = 0; i <= 200000; ++i) {
        // Evenly over [-1e5, 1e5], and densely near the quadrant boundaries of [-7, 7].
        const double x = i % 2 ? -1e5 + i : -7.0 + 14.0 * i / 200000.0;
        const cube::SineCosine v = cube::SinCos(x);
        ASSERT_LE(ulps(v.sine, std::sin(x)), 2.0) << x;
        ASSERT_LE(ulps(v.cosine, std::cos(x)), 2.0) << x;
    }
    for (double x : {0.0, -0.0, 1e-300, 1.5707963267948966, 3.141592653589793, 4.71238898038469, 6.283185307179586}) {
        const cube::SineCosine v = cube::SinCos(x);
        EXPECT_LE(ulps(v.sine, std::sin(x)), 2.0) << x;
        EXPECT_LE(ulps(v.cosine, std::cos(x)), 2.0) << x;
    }
}

struct Projection {
    T3dCoords point;
    float xang, yang, zang;
    std::int16_t dist, prp;
    TCoords expected;
};

void ExpectProjections(std::initializer_list<Projection> cases) {
    for (const Projection& c : cases) {
        const TCoords r = c.point.Convertto2d(c.xang, c.yang, c.zang, c.dist, c.prp);
        EXPECT_EQ(r.x, c.expected.x) << "(" << c.point.x << ", " << c.point.y << ", " << c.point.z << ") at "
                                     << c.xang << ", " << c.yang << ", " << c.zang;
        EXPECT_EQ(r.y, c.expected.y) << "(" << c.point.x << ", " << c.point.y << ", " << c.point.z << ") at "
                                     << c.xang << ", " << c.yang << ", " << c.zang;
    }
}

Projection Cube(std::int16_t x, std::int16_t y, std::int16_t z, float angle, std::int16_t rx, std::int16_t ry) {
    return {T3dCoords(x, y, z), angle, angle, angle, 1000, 500, TCoords(rx, ry)};
}

TEST(ProjectionTest, CubeCornersAtAngleOne) {
    ExpectProjections({
        Cube(-100, -100, -100, 1, 45, 45),
        Cube(100, -100, -100, 1, -45, 43),
        Cube(100, 100, -100, 1, -43, -47),
        Cube(-100, 100, -100, 1, 47, -45),
        Cube(-100, -100, 100, 1, 52, 58),
        Cube(100, -100, 100, 1, -57, 55),
        Cube(100, 100, 100, 1, -55, -55),
        Cube(-100, 100, 100, 1, 55, -53),
    });
}

TEST(ProjectionTest, SpecialPointsAndAngles) {
    ExpectProjections({
        Cube(-100, -100, -100, 0, 45, 45),
        Cube(100, 100, 100, 64, -55, 55),
        // Only the integer part of an angle counts, modulo 256.
        Cube(100, 100, 100, 1.9f, -55, -55),
        Cube(100, 100, 100, 256, -55, -55),
        // One axis at a time.
        {T3dCoords(100, 0, 0), 0, 0, 64, 1000, 500, TCoords(0, -50)},
        {T3dCoords(100, 0, 0), 0, 0, 0, 1000, 500, TCoords(-50, 0)},
        {T3dCoords(0, 100, 100), 64, 0, 0, 1000, 500, TCoords(0, 55)},
        {T3dCoords(0, 100, 100), 0, 0, 0, 1000, 500, TCoords(0, -55)},
        {T3dCoords(100, 0, 100), 0, 64, 0, 1000, 500, TCoords(-45, 0)},
        {T3dCoords(100, 0, 100), 0, 0, 0, 1000, 500, TCoords(-55, 0)},
        // A depth of exactly zero becomes -1.
        {T3dCoords(2, 3, 1000), 0, 0, 0, 1000, 500, TCoords(-1000, -1500)},
        // -50000 is not clamped: its low 16 bits read 15536.
        {T3dCoords(100, 0, 999), 0, 0, 0, 1000, 500, TCoords(15536, 0)},
    });
}

TEST(ProjectionTest, AnglesConvertByTruncationModulo256) {
    const T3dCoords p(100, 100, 100);
    struct Same {
        float angle, equivalent;
    };
    for (const Same& s : {Same{256, 0}, Same{-1, 255}, Same{1.9f, 1}, Same{-0.5f, 0}, Same{-1.5f, 255},
                          Same{511.99f, 255}, Same{-256, 0}}) {
        for (const T3dCoords& q : {p, T3dCoords(-37, 80, 12)}) {
            const TCoords a = q.Convertto2d(s.angle, s.angle, s.angle, 1000, 500);
            const TCoords b = q.Convertto2d(s.equivalent, s.equivalent, s.equivalent, 1000, 500);
            EXPECT_EQ(a.x, b.x) << s.angle;
            EXPECT_EQ(a.y, b.y) << s.angle;
        }
    }
}

// Points, angles, distances and scales far from the cube's. Each result
// differs both from products computed in float and from intermediates kept
// in long double, so only rounding at exactly those steps passes.
TEST(ProjectionTest, RoundsExactlyWhereFloatsAreStored) {
    ExpectProjections({
        {T3dCoords(6348, -6080, -8993), 134, 134, 134, -8904, 6523, TCoords(13342, 620)},
        {T3dCoords(-4254, -3876, 6572), 189, 189, 189, -3009, -4941, TCoords(24912, -11651)},
        {T3dCoords(-9852, 395, 7579), 240, 240, 240, 1539, -4002, TCoords(-14287, 25914)},
        {T3dCoords(9829, -5608, 9001), 141, 141, 141, 5266, 9453, TCoords(28108, -22282)},
        {T3dCoords(8436, -7886, -4789), 238, 238, 238, 2003, 5216, TCoords(-17375, -3181)},
        {T3dCoords(-5317, 6817, 3822), 136, 136, 136, 3990, 7989, TCoords(8181, 31302)},
        {T3dCoords(8449, 5779, 5374), 295, -79.5714264f, 298.5f, -4498, 7833, TCoords(28475, 5476)},
        {T3dCoords(-7336, -4436, 7012), 197.333344f, -38.2857132f, -166.5f, 8794, 7910, TCoords(-32492, -6024)},
        {T3dCoords(-9866, -7980, -9720), 35, -7.57142639f, -168.5f, -6859, 6662, TCoords(494, 24764)},
        {T3dCoords(3302, 8288, 3021), -279, 143.571426f, 94.5f, -6932, 6028, TCoords(-743, 32350)},
    });
}

TEST(ProjectionTest, CubeStaysWithinRangeAtEveryAngle) {
    const std::int16_t s[2] = {-100, 100};
    for (int angle = 0; angle < 256; ++angle) {
        for (auto x : s)
            for (auto y : s)
                for (auto z : s) {
                    const TCoords r = T3dCoords(x, y, z).Convertto2d(static_cast<float>(angle), static_cast<float>(angle),
                                                                     static_cast<float>(angle), 1000, 500);
                    EXPECT_LE(std::abs(r.x), 87) << angle;
                    EXPECT_LE(std::abs(r.y), 87) << angle;
                }
        const TCoords origin = T3dCoords().Convertto2d(static_cast<float>(angle), 3.0f * angle, -1.0f * angle, 1000, 500);
        EXPECT_EQ(origin.x, 0);
        EXPECT_EQ(origin.y, 0);
    }
}

TEST(ProjectionTest, NonFiniteAnglesAndQuotientsGiveZeroWithoutFault) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A non-finite angle has index 0: the unrotated result.
    const TCoords plain = T3dCoords(100, 100, 100).Convertto2d(0, 0, 0, 1000, 500);
    for (float bad : {inf, -inf, nan}) {
        const TCoords r = T3dCoords(100, 100, 100).Convertto2d(bad, bad, bad, 1000, 500);
        EXPECT_EQ(r.x, plain.x);
        EXPECT_EQ(r.y, plain.y);
    }
}

TEST(TruncateWrapTest, KeepsTheLowBitsOfTheExactInteger) {
    constexpr long double kTwo63 = 9223372036854775808.0L;
    struct Case {
        long double value;
        std::int64_t expected;
    };
    for (const Case& c : {Case{1.9L, 1}, Case{-1.9L, -1}, Case{-0.5L, 0}, Case{65536.0L + 7, 65543},
                          Case{kTwo63 + 259, std::numeric_limits<std::int64_t>::min() + 259},
                          Case{-kTwo63 - 1, std::numeric_limits<std::int64_t>::max()},
                          Case{std::ldexp(3.0L, 70), 0}, Case{std::numeric_limits<long double>::infinity(), 0},
                          Case{std::numeric_limits<long double>::quiet_NaN(), 0}}) {
        EXPECT_EQ(cube::TruncateWrap64(c.value), c.expected) << static_cast<double>(c.value);
    }
    EXPECT_EQ(cube::Wrap16(-50000), 15536);
    EXPECT_EQ(cube::Wrap16(32768), -32768);
}

}  // namespace
