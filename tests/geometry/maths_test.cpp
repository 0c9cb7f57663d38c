/*
 * Checks the geometry's numbers from the bottom up: the sine tables, the double-precision sine and
 * cosine behind them, the projection, and the wrapping conversions to integers. Table entries and
 * projections are compared for exact equality, since a result off by one rounding counts as wrong;
 * only the sine and cosine routine is allowed a tolerance, in ulps. The projection tests feed the
 * shared case tables through one helper, then check properties across many angles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/coords.h"
#include "geometry/extended.h"
#include "geometry/int16.h"
#include "geometry/maths.h"
#include "geometry/sine.h"
#include "tests/geometry/geometry_cases.h"

namespace {

TEST(TablesTest, EntriesMatchTheDoubleArgument) {
    const TMaths tm;
    for (const geometry_cases::TableEntry& e : geometry_cases::kTableEntries) {
        EXPECT_EQ(tm.Sine(static_cast<unsigned char>(e.k)), e.sine) << e.k;
        EXPECT_EQ(tm.CoSine(static_cast<unsigned char>(e.k)), e.cosine) << e.k;
    }
    // The zero crossings are tiny values, not zero.
    EXPECT_GT(tm.CoSine(64), 0.0f);
    // Index 64 stands for the double 1.5707963267948966, which lies about 6.1e-17 below a true
    // quarter turn; the cosine there is that gap.
    EXPECT_LT(tm.CoSine(64), 1e-16f);
    EXPECT_GT(tm.Sine(128), 1e-16f);
    EXPECT_LT(tm.Sine(128), 2e-16f);
    EXPECT_LT(tm.CoSine(192), -1e-16f);
}

// Covers all 512 entries, including those the short list above leaves out; the digest depends on
// order, so swapped entries change it too.
TEST(TablesTest, DigestIsTheSameOnEveryProcessor) {
    EXPECT_EQ(geometry_cases::TablesDigest(TMaths()), geometry_cases::kTablesDigest);
}

// The tables' own sine and cosine give, rounded to float, exactly what the
// C library's double-precision routines give, for every entry; and stay
// within two ulps of them over the range they promise.
TEST(TablesTest, EveryEntryIsTheLibrarysDoubleRoundedToFloat) {
    const TMaths tm;
    for (int k = 0; k < 256; ++k) {
        // The step is a full turn divided by 256. The product stays in double, and only the
        // finished sine or cosine is rounded to float.
        const double argument = k * 0.02454369260617026;
        EXPECT_EQ(tm.Sine(static_cast<unsigned char>(k)), static_cast<float>(std::sin(argument))) << k;
        EXPECT_EQ(tm.CoSine(static_cast<unsigned char>(k)), static_cast<float>(std::cos(argument))) << k;
    }
}

TEST(TablesTest, OwnSineAndCosineWithinTwoUlps) {
    // One ulp is the gap from the wanted value to the next double upwards. At 1.0 that is 2^-52
    // but at -1.0 only 2^-53, and at 0 it is the smallest subnormal, so a zero must be met almost
    // exactly.
    auto ulps = [](double got, double want) {
        return std::fabs(got - want) / std::fabs(std::nextafter(want, INFINITY) - want);
    };
    for (int i = 0; i <= 200000; ++i) {
        // Evenly over [-1e5, 1e5], and densely near the quadrant boundaries of [-7, 7].
        const double x = i % 2 ? -1e5 + i : -7.0 + 14.0 * i / 200000.0;
        // Odd i gives the odd whole numbers from -99999 to 99999; even i moves in steps of 0.00014
        // and hits 0 at i = 100000.
        const cube::SineCosine v = cube::SinCos(x);
        ASSERT_LE(ulps(v.sine, std::sin(x)), 2.0) << x;
        ASSERT_LE(ulps(v.cosine, std::cos(x)), 2.0) << x;
    }
    // Near multiples of a quarter turn one of the results almost vanishes and its ulp shrinks with
    // it: at 3.141592653589793 the sine is about 1.2e-16, and two ulps are about 5e-32.
    for (double x : {0.0, -0.0, 1e-300, 1.5707963267948966, 3.141592653589793, 4.71238898038469, 6.283185307179586}) {
        const cube::SineCosine v = cube::SinCos(x);
        EXPECT_LE(ulps(v.sine, std::sin(x)), 2.0) << x;
        EXPECT_LE(ulps(v.cosine, std::cos(x)), 2.0) << x;
    }
}

// Taking the array by reference lets N be deduced, so tables of different lengths share this
// helper.
template <std::size_t N>
void ExpectProjections(const geometry_cases::Projection (&cases)[N]) {
    for (const geometry_cases::Projection& c : cases) {
        const TCoords r = geometry_cases::Run(c);
        EXPECT_EQ(r.x, c.expected_x) << geometry_cases::Describe(c);
        EXPECT_EQ(r.y, c.expected_y) << geometry_cases::Describe(c);
    }
}

TEST(ProjectionTest, CubeCornersAtAngleOne) { ExpectProjections(geometry_cases::kCubeAtAngleOne); }

TEST(ProjectionTest, SpecialPointsAndAngles) { ExpectProjections(geometry_cases::kSpecialProjections); }

TEST(ProjectionTest, RoundsExactlyWhereFloatsAreStored) { ExpectProjections(geometry_cases::kRoundingProjections); }

TEST(ProjectionTest, EachStepInItsOwnPrecision) { ExpectProjections(geometry_cases::kStepProjections); }

TEST(ProjectionTest, AnglesConvertByTruncationModulo256) {
    const T3dCoords p(100, 100, 100);
    for (const geometry_cases::SameAngle& s : geometry_cases::kSameAngles) {
        // The second point has unequal coordinates, so a wrong angle is less likely to be hidden
        // by symmetry.
        for (const T3dCoords& q : {p, T3dCoords(-37, 80, 12)}) {
            const TCoords a = q.Convertto2d(s.angle, s.angle, s.angle, 1000, 500);
            const TCoords b = q.Convertto2d(s.equivalent, s.equivalent, s.equivalent, 1000, 500);
            EXPECT_EQ(a.x, b.x) << s.angle;
            EXPECT_EQ(a.y, b.y) << s.angle;
        }
    }
}

TEST(ProjectionTest, CubeStaysWithinRangeAtEveryAngle) {
    const std::int16_t s[2] = {-100, 100};
    for (int angle = 0; angle < 256; ++angle) {
        for (auto x : s)
            for (auto y : s)
                for (auto z : s) {
                    const TCoords r = T3dCoords(x, y, z).Convertto2d(static_cast<float>(angle), static_cast<float>(angle),
                                                                     static_cast<float>(angle), 1000, 500);
                    // A corner lies 173.2 from the centre. However it is turned, its offset
                    // divided by its depth is at most 173.2 / sqrt(1000^2 - 173.2^2) = 0.1759;
                    // times 500 that is 87.9, which truncates to 87.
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
    for (const geometry_cases::Truncation& c : geometry_cases::kTruncations) {
        // Values beyond 64 bits keep their low bits, so -(2^64 + 2) gives -2; infinities and NaN
        // give 0.
        EXPECT_EQ(cube::Extended::FromBits(c.sign_exponent, c.significand).TruncateWrap64(), c.expected) << c.what;
    }
    // -50000 + 65536 = 15536, and 32768 - 65536 = -32768.
    EXPECT_EQ(cube::Wrap16(-50000), 15536);
    EXPECT_EQ(cube::Wrap16(32768), -32768);
}

}  // namespace
