// The portable 128-bit integers, which 32-bit processors compute with,
// against the compiler's own, on every operation the arithmetic uses.
#include <gtest/gtest.h>

#include "geometry/wide.h"
#include "tests/geometry/seeded_random.h"

namespace {

#if defined(__SIZEOF_INT128__)

__extension__ typedef unsigned __int128 Native;

cube::PortableU128 Portable(Native v) {
    return {static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)};
}

void ExpectSame(const cube::PortableU128& got, Native want, const char* what) {
    EXPECT_EQ(got.High(), static_cast<std::uint64_t>(want >> 64)) << what;
    EXPECT_EQ(got.Low(), static_cast<std::uint64_t>(want)) << what;
}

// Operands of every size: small, 64-bit, full, and powers of two, seeded.
Native Draw(geometry_cases::SeededRandom& r) {
    switch (r.Below(4)) {
        case 0: return r.Below(1000);
        case 1: return r.Next();
        case 2: return Native{1} << r.Below(128);
        default: return (Native{r.Next()} << 64) | r.Next();
    }
}

TEST(WideTest, PortableAgreesWithTheCompilersOwn) {
    geometry_cases::SeededRandom r(26);
    for (int i = 0; i < 200'000; ++i) {
        const Native a = Draw(r), b = Draw(r);
        const cube::PortableU128 pa = Portable(a), pb = Portable(b);
        const int shift = static_cast<int>(r.Below(128));
        ExpectSame(pa + pb, a + b, "+");
        ExpectSame(pa - pb, a - b, "-");
        ExpectSame(pa * pb, a * b, "*");
        ExpectSame(pa << shift, a << shift, "<<");
        ExpectSame(pa >> shift, a >> shift, ">>");
        ExpectSame(pa & pb, a & b, "&");
        ExpectSame(pa | pb, a | b, "|");
        EXPECT_EQ(pa < pb, a < b);
        EXPECT_EQ(pa == pb, a == b);
        EXPECT_EQ(static_cast<bool>(pa), a != 0);
        // Division as the arithmetic divides: by up to 64 bits, and by more.
        const Native divisor = r.OneIn(2) ? Native{r.Next() | 1} : (b >> 1) | 1;
        ExpectSame(pa / Portable(divisor), a / divisor, "/");
        ExpectSame(pa % Portable(divisor), a % divisor, "%");
        if (HasFailure()) break;
    }
}

#endif

}  // namespace
