// The program's extended arithmetic against the x87's, bit for bit: on
// millions of seeded operands per operation where the processor has the
// x87 (x86), and everywhere through the digests and the named cases that
// the other processors' runs check too.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "geometry/extended.h"
#include "tests/geometry/extended_cases.h"
#include "tests/support/hardware_float.h"

namespace {

using geometry_cases::Bits;
using geometry_cases::OperationRun;

std::string Hex(const Bits& b) {
    char text[40];
    std::snprintf(text, sizeof text, "%04X:%016" PRIX64, b.sign_exponent, b.significand);
    return text;
}

TEST(ExtendedTest, NamedCases) {
    for (const geometry_cases::NamedCase& c : geometry_cases::kNamedCases) {
        EXPECT_EQ(Hex(geometry_cases::Apply<cube::Extended>(c.operation, c.a, c.b)), Hex(c.expected)) << c.what;
    }
}

TEST(ExtendedTest, SixteenBitIntegersConvertExactlyAndBack) {
    for (int v = -32768; v <= 32767; ++v) {
        const cube::Extended e(static_cast<std::int16_t>(v));
        ASSERT_EQ(e.TruncateWrap64(), v);
        ASSERT_EQ(e.ToFloat(), static_cast<float>(v));
    }
}

// The digests of the first results of each operation: the values every
// other processor must reach.
TEST(ExtendedTest, DigestsOfEachOperation) {
    for (const OperationRun& run : geometry_cases::kOperations) {
        const std::uint64_t digest = geometry_cases::RunOperation<cube::Extended>(
            run, geometry_cases::kOperationDigestCount, [](const Bits&, const Bits&, const Bits&) {});
        EXPECT_EQ(digest, run.digest) << run.name;
    }
}

#if CUBE_HAVE_X87
using testing_support::X87Extended;

// The digests above are the x87's own.
TEST(ExtendedTest, DigestsAreTheX87s) {
    for (const OperationRun& run : geometry_cases::kOperations) {
        const std::uint64_t digest = geometry_cases::RunOperation<X87Extended>(
            run, geometry_cases::kOperationDigestCount, [](const Bits&, const Bits&, const Bits&) {});
        EXPECT_EQ(digest, run.digest) << run.name;
    }
    for (const geometry_cases::NamedCase& c : geometry_cases::kNamedCases) {
        EXPECT_EQ(Hex(geometry_cases::Apply<X87Extended>(c.operation, c.a, c.b)), Hex(c.expected)) << c.what;
    }
}

constexpr int kComparedPerOperation = 3'000'000;

TEST(ExtendedTest, MatchesTheX87BitForBit) {
    for (const OperationRun& run : geometry_cases::kOperations) {
        int mismatches = 0;
        geometry_cases::RunOperation<cube::Extended>(
            run, kComparedPerOperation, [&](const Bits& a, const Bits& b, const Bits& result) {
                const Bits x87 = geometry_cases::Apply<X87Extended>(run.operation, a, b);
                if (result == x87) return;
                if (++mismatches <= 5) {
                    ADD_FAILURE() << run.name << " of " << Hex(a) << " and " << Hex(b) << ": " << Hex(result)
                                  << ", the x87 gives " << Hex(x87);
                }
            });
        EXPECT_EQ(mismatches, 0) << run.name << ", of " << kComparedPerOperation;
    }
}

TEST(ExtendedTest, SixteenBitIntegersAsTheX87) {
    for (int v = -32768; v <= 32767; ++v) {
        const auto i = static_cast<std::int16_t>(v);
        const cube::Extended e(i);
        const X87Extended x(i);
        ASSERT_EQ(e.SignExponent(), x.SignExponent()) << v;
        ASSERT_EQ(e.Significand(), x.Significand()) << v;
    }
}
#endif

}  // namespace
