// Seeded operands for the extended arithmetic, weighted toward the cases
// where a wrong rounding shows: ties at the 64th bit, quotients next to
// whole numbers, cancellation in differences, values next to a float's
// tie, the ends of the exponent range and every kind of special value. Built
// from bits alone, so that every processor draws the same ones (each draw
// in a statement of its own, since the order in which a call's arguments
// are evaluated differs between compilers); shared by the comparison with
// the x87 and the digests that the other targets check.
#pragma once

#include <cstdint>
#include <cstring>

#include "tests/geometry/seeded_random.h"

namespace geometry_cases {

// An 80-bit encoding; also carries a float (in the significand's low 32
// bits) or a 64-bit integer, for the operations that give one.
struct Bits {
    std::uint16_t sign_exponent = 0;
    std::uint64_t significand = 0;
    friend bool operator==(const Bits&, const Bits&) = default;
};

enum class Operation { kAdd, kSubtract, kMultiply, kDivide, kToFloat, kFromFloat, kFromInteger, kTruncate };

// Each operation's cases come from a seed of their own. Every target folds
// the results of the first kOperationDigestCount into a digest, which must
// be the x87's; on x86 many more are compared one by one.
constexpr int kOperationDigestCount = 300000;
struct OperationRun {
    Operation operation;
    const char* name;
    std::uint64_t seed;
    std::uint64_t digest;
};
inline constexpr OperationRun kOperations[] = {
    {Operation::kAdd, "add", 101, 0x3E342CA89B871EE3},
    {Operation::kSubtract, "subtract", 102, 0xA75D3C95F53F7B64},
    {Operation::kMultiply, "multiply", 103, 0x1E8247F30F889A1D},
    {Operation::kDivide, "divide", 104, 0x4B0B75A29B0960E4},
    {Operation::kToFloat, "to float", 105, 0x63CE0B02D61D8A1D},
    {Operation::kFromFloat, "from float", 106, 0x7EFF75900D13F02E},
    {Operation::kFromInteger, "from integer", 107, 0xC0B12A37744CAD8F},
    {Operation::kTruncate, "truncate", 108, 0xF964E124C6281FA5},
};

namespace detail {

constexpr int kBias = 16383;
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

inline std::uint16_t SignExponent(bool negative, int biased) {
    return static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | static_cast<unsigned>(biased));
}

// A canonical encoding from a sign, a biased exponent (clamped to the
// finite range) and significand bits: the integer bit set exactly when the
// exponent is not 0.
inline Bits Finite(bool negative, int biased, std::uint64_t significand) {
    if (biased <= 0) return {SignExponent(negative, 0), significand & ~kTop};
    if (biased > 0x7FFE) biased = 0x7FFE;
    return {SignExponent(negative, biased), significand | kTop};
}

inline Bits Special(SeededRandom& r) {
    const bool negative = r.OneIn(2);
    switch (r.Below(6)) {
        case 0: return {SignExponent(negative, 0), 0};                        // zero
        case 1: return {SignExponent(negative, 0x7FFF), kTop};                // infinity
        case 2: return {SignExponent(negative, 0x7FFF), kTop | (3ull << 61)}; // quiet NaN
        case 3: return {SignExponent(negative, 0x7FFF), kTop | (r.Next() >> 2) | 1}; // signalling NaN
        case 4: return {SignExponent(negative, 0x7FFF), kTop | (1ull << 62) | (r.Next() >> 2)};
        default: return Finite(negative, 0, r.Next() >> r.Below(64));  // subnormal
    }
}

// Significand bits of some shape: random, few bits, runs of ones, a float's.
inline std::uint64_t Significand(SeededRandom& r) {
    switch (r.Below(6)) {
        case 0: return r.Next() | 1;
        case 1: return (r.Next() | 1) << r.Below(64);                        // few bits
        case 2: return ~std::uint64_t{0} << r.Below(64);                     // ones, then zeros
        case 3: return (r.Next() << 40) | kTop;                              // a float's
        case 4: return kTop | (r.Next() >> (1 + r.Below(63)));               // just above a power of two
        default: return r.Next();
    }
}

// An exponent near 1.0 mostly, sometimes anywhere, sometimes at the ends.
inline int Exponent(SeededRandom& r) {
    switch (r.Below(8)) {
        case 0: return static_cast<int>(r.Below(0x7FFF));
        case 1: return static_cast<int>(r.Below(70));
        case 2: return 0x7FFE - static_cast<int>(r.Below(70));
        default: return kBias - 70 + static_cast<int>(r.Below(140));
    }
}

inline Bits Operand(SeededRandom& r) {
    if (r.OneIn(16)) return Special(r);
    const bool negative = r.OneIn(2);
    const int exponent = Exponent(r);
    return Finite(negative, exponent, Significand(r));
}

inline int BiasedOf(const Bits& b) { return b.sign_exponent & 0x7FFF; }
inline bool NegativeOf(const Bits& b) { return (b.sign_exponent & 0x8000) != 0; }

// Sums and differences: the second operand's bits below the first's last
// bit are a tie, or next to one; or the two cancel to a few bits.
inline void SumOperands(SeededRandom& r, Bits& a, Bits& b) {
    a = Operand(r);
    const int kind = static_cast<int>(r.Below(4));
    if (kind == 0 || BiasedOf(a) == 0 || BiasedOf(a) == 0x7FFF) {
        b = Operand(r);
        return;
    }
    const bool negative = r.OneIn(2);
    if (kind == 1) {
        // Cancellation: the same leading bits, a gap of at most one.
        const unsigned low = static_cast<unsigned>(r.Below(64));
        const std::uint64_t change = low == 0 ? 0 : r.Next() >> (64 - low);
        b = Finite(negative, BiasedOf(a) - static_cast<int>(r.Below(2)), a.significand ^ change);
        return;
    }
    const int gap = static_cast<int>(r.Below(kind == 2 ? 66 : 140));
    std::uint64_t significand = r.Next();
    if (gap > 0 && gap <= 64) {
        // The bits shifted out: a one and zeros, give or take a little.
        const std::uint64_t mask = gap == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << gap) - 1;
        const std::uint64_t tie = std::uint64_t{1} << (gap - 1);
        const std::uint64_t near = tie + static_cast<std::uint64_t>(static_cast<std::int64_t>(r.Below(5)) - 2);
        significand = (significand & ~mask) | (near & mask);
    }
    b = Finite(negative, BiasedOf(a) - gap, significand);
}

// Products: short significands whose product has 64 to 67 bits (ties and
// their neighbours), or low bits solved for to sit at a tie.
inline void ProductOperands(SeededRandom& r, Bits& a, Bits& b) {
    const int kind = static_cast<int>(r.Below(4));
    if (kind == 0) {
        a = Operand(r);
        b = Operand(r);
        return;
    }
    const bool na = r.OneIn(2), nb = r.OneIn(2);
    // Exponents that keep the product in range, now and then at its ends.
    int ea = kBias - 40 + static_cast<int>(r.Below(80));
    int eb = kBias - 40 + static_cast<int>(r.Below(80));
    if (r.OneIn(8)) {
        const int end = r.OneIn(2) ? 1 : 2 * kBias;
        eb = end - ea + static_cast<int>(r.Below(130)) - 65;
    }
    if (kind == 1) {
        const int bits_a = 1 + static_cast<int>(r.Below(63));
        const int bits_b = 64 + static_cast<int>(r.Below(4)) - bits_a;
        auto shortened = [&](int bits) {
            if (bits <= 0) return kTop;
            if (bits >= 64) return r.Next() | kTop | 1;
            return (((r.Next() >> (64 - bits)) | (std::uint64_t{1} << (bits - 1)) | 1) << (64 - bits));
        };
        a = Finite(na, ea, shortened(bits_a));
        b = Finite(nb, eb, shortened(bits_b));
        return;
    }
    // b odd; a solved so that the low 64 bits of the product are a chosen
    // pattern next to a tie at bit 63 or bit 62.
    for (;;) {
        const std::uint64_t sb = r.Next() | kTop | 1;
        std::uint64_t inverse = sb;  // Newton's iteration for the inverse modulo 2^64
        for (int i = 0; i < 6; ++i) inverse *= 2 - sb * inverse;
        const std::uint64_t patterns[] = {kTop, kTop >> 1, kTop | (kTop >> 1), 0};
        const std::uint64_t pattern = patterns[r.Below(4)];
        const std::uint64_t target = pattern + static_cast<std::uint64_t>(static_cast<std::int64_t>(r.Below(5)) - 2);
        const std::uint64_t sa = target * inverse;
        if ((sa & kTop) == 0) continue;
        a = Finite(na, ea, sa);
        b = Finite(nb, eb, sb);
        return;
    }
}

// Quotients: next to a whole number, exact, or of two floats.
inline void QuotientOperands(SeededRandom& r, Bits& a, Bits& b) {
    const int kind = static_cast<int>(r.Below(4));
    if (kind == 0) {
        a = Operand(r);
        b = Operand(r);
        return;
    }
    const bool na = r.OneIn(2), nb = r.OneIn(2);
    const int eb = kBias - 30 + static_cast<int>(r.Below(60));
    if (kind == 3) {
        // Floats, as in the projection.
        const int ea = eb + static_cast<int>(r.Below(40)) - 20;
        a = Finite(na, ea, (r.Next() << 40) | kTop);
        b = Finite(nb, eb, (r.Next() << 40) | kTop);
        return;
    }
    const std::uint64_t sb = kind == 1 ? (r.Next() | kTop) : ((r.Next() << (40 + r.Below(24))) | kTop);
    const std::uint64_t whole = 1 + r.Below(kind == 1 ? 70000 : 300);
    // whole * sb, cut to 64 bits, then a few units of the last place off.
    const Wide product = Wide{whole} * sb;
    int shift = 0;
    while ((product >> shift) >> 64) ++shift;
    const auto cut = static_cast<std::uint64_t>(product >> shift);
    const std::uint64_t sa = cut + static_cast<std::uint64_t>(static_cast<std::int64_t>(r.Below(7)) - 3);
    a = Finite(na, eb + shift, (sa & kTop) ? sa : cut);
    b = Finite(nb, eb, sb);
}

// Values for rounding to float: next to a float tie (in the normal and
// the subnormal range), at the overflow edge, or anywhere.
inline Bits ToFloatOperand(SeededRandom& r) {
    const bool negative = r.OneIn(2);
    switch (r.Below(5)) {
        case 0: return Operand(r);
        case 1: {
            const int biased = kBias - 160 + static_cast<int>(r.Below(300));
            return Finite(negative, biased, Significand(r));
        }
        default: {
            // Floats keep 24 bits down to 2^-126, fewer below it.
            const int biased = kBias - 152 + static_cast<int>(r.Below(282));
            const int float_exponent = biased - kBias;
            const int kept = float_exponent >= -126 ? 24 : 24 - (-126 - float_exponent);
            const int dropped = 64 - (kept < 0 ? 0 : kept);
            std::uint64_t significand = r.Next();
            if (dropped > 0 && dropped < 64) {
                const std::uint64_t mask = (std::uint64_t{1} << dropped) - 1;
                const std::uint64_t tie = std::uint64_t{1} << (dropped - 1);
                const std::uint64_t near = tie + static_cast<std::uint64_t>(static_cast<std::int64_t>(r.Below(5)) - 2);
                significand = (significand & ~mask) | (near & mask);
            }
            if (r.OneIn(4)) significand |= ~std::uint64_t{0} << 38;  // next to the next power of two
            return Finite(negative, biased, significand);
        }
    }
}

// Any float bits, with more of the special ones.
inline std::uint32_t FloatOperand(SeededRandom& r) {
    const auto bits = static_cast<std::uint32_t>(r.Next());
    switch (r.Below(4)) {
        case 0: return bits | 0x7F800000u;                 // infinities and NaNs
        case 1: return bits & 0x807FFFFFu;                 // zeros and subnormals
        default: return bits;
    }
}

// Values for truncation: fractions, around the 64-bit range, far past it.
inline Bits TruncationOperand(SeededRandom& r) {
    if (r.OneIn(8)) return Operand(r);
    const bool negative = r.OneIn(2);
    const int biased = kBias - 3 + static_cast<int>(r.Below(140));
    return Finite(negative, biased, Significand(r));
}

}  // namespace detail

// The operands of the i-th case of an operation; b only for two-operand ones.
inline void DrawOperands(Operation op, SeededRandom& r, Bits& a, Bits& b) {
    b = Bits{};
    switch (op) {
        case Operation::kAdd:
        case Operation::kSubtract: detail::SumOperands(r, a, b); return;
        case Operation::kMultiply: detail::ProductOperands(r, a, b); return;
        case Operation::kDivide: detail::QuotientOperands(r, a, b); return;
        case Operation::kToFloat: a = detail::ToFloatOperand(r); return;
        case Operation::kFromFloat: a = Bits{0, detail::FloatOperand(r)}; return;
        case Operation::kFromInteger: {
            const std::uint64_t magnitude = r.Next() >> r.Below(64);
            a = Bits{0, r.OneIn(2) ? 0 - magnitude : magnitude};
            return;
        }
        case Operation::kTruncate: a = detail::TruncationOperand(r); return;
    }
}

// The operation in arithmetic Ext (cube::Extended, or the x87's), as bits.
template <typename Ext>
Bits Apply(Operation op, const Bits& a, const Bits& b) {
    const Ext x = Ext::FromBits(a.sign_exponent, a.significand);
    const Ext y = Ext::FromBits(b.sign_exponent, b.significand);
    auto bits = [](Ext e) { return Bits{e.SignExponent(), e.Significand()}; };
    switch (op) {
        case Operation::kAdd: return bits(x + y);
        case Operation::kSubtract: return bits(x - y);
        case Operation::kMultiply: return bits(x * y);
        case Operation::kDivide: return bits(x / y);
        case Operation::kToFloat: {
            const float f = x.ToFloat();
            std::uint32_t u = 0;
            std::memcpy(&u, &f, sizeof u);
            return Bits{0, u};
        }
        case Operation::kFromFloat: {
            const auto u = static_cast<std::uint32_t>(a.significand);
            float f = 0;
            std::memcpy(&f, &u, sizeof f);
            return bits(Ext(f));
        }
        case Operation::kFromInteger: return bits(Ext(static_cast<std::int64_t>(a.significand)));
        case Operation::kTruncate: return Bits{0, static_cast<std::uint64_t>(x.TruncateWrap64())};
    }
    return {};
}

// Single cases worth naming, with the x87's results: roundings at ties,
// the ends of the range, signed zeros and the x87's rules for NaNs.
struct NamedCase {
    const char* what;
    Operation operation;
    Bits a, b, expected;
};
inline constexpr NamedCase kNamedCases[] = {
    {"1 / 3", Operation::kDivide, {0x3FFF, 0x8000000000000000}, {0x4000, 0xC000000000000000}, {0x3FFD, 0xAAAAAAAAAAAAAAAB}},
    {"inf - inf", Operation::kSubtract, {0x7FFF, 0x8000000000000000}, {0x7FFF, 0x8000000000000000}, {0xFFFF, 0xC000000000000000}},
    {"0 * -inf", Operation::kMultiply, {0x0000, 0x0000000000000000}, {0xFFFF, 0x8000000000000000}, {0xFFFF, 0xC000000000000000}},
    {"0 / 0", Operation::kDivide, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}, {0xFFFF, 0xC000000000000000}},
    {"1 / -0", Operation::kDivide, {0x3FFF, 0x8000000000000000}, {0x8000, 0x0000000000000000}, {0xFFFF, 0x8000000000000000}},
    {"-0 + -0", Operation::kAdd, {0x8000, 0x0000000000000000}, {0x8000, 0x0000000000000000}, {0x8000, 0x0000000000000000}},
    {"0 + -0", Operation::kAdd, {0x0000, 0x0000000000000000}, {0x8000, 0x0000000000000000}, {0x0000, 0x0000000000000000}},
    {"1 - 1", Operation::kSubtract, {0x3FFF, 0x8000000000000000}, {0x3FFF, 0x8000000000000000}, {0x0000, 0x0000000000000000}},
    {"NaN + NaN, larger significand", Operation::kAdd, {0x7FFF, 0xC000000000000005}, {0xFFFF, 0xC000000000000007}, {0xFFFF, 0xC000000000000007}},
    {"signalling NaN + quiet NaN", Operation::kAdd, {0x7FFF, 0x8000000000000009}, {0x7FFF, 0xC000000000000005}, {0x7FFF, 0xC000000000000005}},
    {"1 - NaN keeps its sign", Operation::kSubtract, {0x3FFF, 0x8000000000000000}, {0xFFFF, 0xC000000000000007}, {0xFFFF, 0xC000000000000007}},
    {"signalling NaN * 1, quietened", Operation::kMultiply, {0x7FFF, 0x8000000000000009}, {0x3FFF, 0x8000000000000000}, {0x7FFF, 0xC000000000000009}},
    {"3 * smallest subnormal / 2: tie to even", Operation::kDivide, {0x0000, 0x0000000000000003}, {0x4000, 0x8000000000000000}, {0x0000, 0x0000000000000002}},
    {"smallest subnormal / 2: tie to even, 0", Operation::kDivide, {0x0000, 0x0000000000000001}, {0x4000, 0x8000000000000000}, {0x0000, 0x0000000000000000}},
    {"smallest normal - smallest subnormal", Operation::kSubtract, {0x0001, 0x8000000000000000}, {0x0000, 0x0000000000000001}, {0x0000, 0x7FFFFFFFFFFFFFFF}},
    {"largest * 2: infinity", Operation::kMultiply, {0x7FFE, 0xFFFFFFFFFFFFFFFF}, {0x4000, 0x8000000000000000}, {0x7FFF, 0x8000000000000000}},
    {"largest + its half last place: tie, to infinity", Operation::kAdd, {0x7FFE, 0xFFFFFFFFFFFFFFFF}, {0x7FBE, 0x8000000000000000}, {0x7FFF, 0x8000000000000000}},
    {"to float: 2^-150, a tie, gives 0", Operation::kToFloat, {0x3F69, 0x8000000000000000}, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000000}},
    {"to float: just above 2^-150", Operation::kToFloat, {0x3F69, 0x8000000000000001}, {0x0000, 0x0000000000000000}, {0x0000, 0x0000000000000001}},
    {"to float: largest float and half its last place", Operation::kToFloat, {0x407E, 0xFFFFFF8000000000}, {0x0000, 0x0000000000000000}, {0x0000, 0x000000007F800000}},
    {"to float: just below that", Operation::kToFloat, {0x407E, 0xFFFFFF7FFFFFFFFF}, {0x0000, 0x0000000000000000}, {0x0000, 0x000000007F7FFFFF}},
    {"to float: 1 + 2^-24, a tie, to even", Operation::kToFloat, {0x3FFF, 0x8000008000000000}, {0x0000, 0x0000000000000000}, {0x0000, 0x000000003F800000}},
    {"to float: NaN keeps the top of its payload", Operation::kToFloat, {0xFFFF, 0xC000120000000007}, {0x0000, 0x0000000000000000}, {0x0000, 0x00000000FFC00012}},
    {"from float: signalling NaN arrives quiet", Operation::kFromFloat, {0x0000, 0x00000000FF800001}, {0x0000, 0x0000000000000000}, {0xFFFF, 0xC000010000000000}},
    {"from float: smallest subnormal", Operation::kFromFloat, {0x0000, 0x0000000000000001}, {0x0000, 0x0000000000000000}, {0x3F6A, 0x8000000000000000}},
    {"from float: -0", Operation::kFromFloat, {0x0000, 0x0000000080000000}, {0x0000, 0x0000000000000000}, {0x8000, 0x0000000000000000}},
};

// Runs an operation's first `count` cases in Ext, calls each(a, b, result)
// on every one, and returns the digest of the results.
template <typename Ext, typename EachFn>
std::uint64_t RunOperation(const OperationRun& run, int count, EachFn each) {
    SeededRandom r(run.seed);
    Digest digest;
    for (int i = 0; i < count; ++i) {
        Bits a, b;
        DrawOperands(run.operation, r, a, b);
        const Bits result = Apply<Ext>(run.operation, a, b);
        each(a, b, result);
        digest.Add(result.sign_exponent);
        digest.Add(result.significand);
    }
    return digest.Value();
}

}  // namespace geometry_cases
