// The x87's extended format and its arithmetic, done in integers: a 64-bit
// significand with its integer bit, a 15-bit exponent, every result rounded
// to nearest with ties to even, and infinities, NaNs, signed zeros and
// subnormals as the x87 treats them. The projection computes in it, so that
// every processor gives the original's numbers, not only those whose
// `long double` is this format (aarch64 and WebAssembly have a wider one).
//
// The operations on normal numbers with a normal result are inline here,
// since the projection runs them all the time; everything else (zeros,
// subnormals, infinities, NaNs, results past the range) goes to the general
// code in extended.cpp, which handles every case on its own.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

#include "geometry/wide.h"

namespace cube {

// A float's bits and back (the standard library that emscripten brings
// has no std::bit_cast).
inline std::uint32_t FloatBits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
inline float FloatOfBits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

class Extended {
public:
    constexpr Extended() = default;  // +0

    // Exact: every 64-bit integer and every float fits.
    template <std::signed_integral T>
    explicit Extended(T v) : Extended(FromInteger(v)) {}
    explicit Extended(float v);
    explicit Extended(double) = delete;  // would round; nothing needs it

    // The 80-bit encoding: sign and biased exponent, then the significand
    // with its explicit integer bit (set exactly when the exponent is not 0).
    static Extended FromBits(std::uint16_t sign_exponent, std::uint64_t significand) {
        Extended e;
        e.sign_exponent_ = sign_exponent;
        e.significand_ = significand;
        return e;
    }
    std::uint16_t SignExponent() const { return sign_exponent_; }
    std::uint64_t Significand() const { return significand_; }

    friend Extended operator+(Extended a, Extended b);
    friend Extended operator-(Extended a, Extended b);
    friend Extended operator*(Extended a, Extended b);
    friend Extended operator/(Extended a, Extended b);

    // Rounded to the nearest float, ties to even, as a store into a float is.
    float ToFloat() const;

    // Truncated toward zero, keeping the low 64 bits of the exact integer
    // part, so that a value past the 64-bit range wraps instead of
    // saturating. Infinities and NaN have no integer part; they give 0.
    std::int64_t TruncateWrap64() const;

private:
    friend struct ExtendedParts;

    using Wide = U128;

    static constexpr int kBias = 16383;
    static constexpr std::uint16_t kSignBit = 0x8000;
    static constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

    static Extended FromInteger(std::int64_t v);
    static Extended Make(std::uint16_t sign, int biased, std::uint64_t significand) {
        return FromBits(static_cast<std::uint16_t>(sign | static_cast<unsigned>(biased)), significand);
    }
    int Biased() const { return sign_exponent_ & 0x7FFF; }
    std::uint16_t Sign() const { return sign_exponent_ & kSignBit; }
    bool IsNormal() const { return static_cast<unsigned>(Biased() - 1) < 0x7FFEu; }
    // Rounds hi:lo at the boundary between them; false when it carries out.
    static bool RoundUp(std::uint64_t& hi, std::uint64_t lo) {
        if (lo > kTop || (lo == kTop && (hi & 1))) return ++hi != 0;
        return true;
    }

    // The general code, for every case.
    static Extended FromFloatAny(float v);
    static Extended AddAny(Extended a, Extended b);
    static Extended MultiplyAny(Extended a, Extended b);
    static Extended DivideAny(Extended a, Extended b);
    float ToFloatAny() const;

    std::uint64_t significand_ = 0;
    std::uint16_t sign_exponent_ = 0;
};

inline Extended Extended::FromInteger(std::int64_t v) {
    if (v == 0) return Extended();
    const std::uint16_t sign = v < 0 ? kSignBit : 0;
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    const int shift = std::countl_zero(magnitude);
    return Make(sign, kBias + 63 - shift, magnitude << shift);
}

inline Extended::Extended(float v) {
    const auto bits = FloatBits(v);
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    if (exponent == 0 || exponent == 0xFF) {
        *this = FromFloatAny(v);
        return;
    }
    significand_ = (std::uint64_t{bits & 0x7FFFFF} << 40) | kTop;
    sign_exponent_ = static_cast<std::uint16_t>(((bits >> 16) & kSignBit) | static_cast<unsigned>(exponent - 127 + kBias));
}

inline Extended operator*(Extended a, Extended b) {
    if (a.IsNormal() && b.IsNormal()) {
        const auto product = static_cast<Extended::Wide>(a.significand_) * b.significand_;
        auto hi = static_cast<std::uint64_t>(product >> 64);
        auto lo = static_cast<std::uint64_t>(product);
        int biased = a.Biased() + b.Biased() - Extended::kBias + 1;
        if ((hi & Extended::kTop) == 0) {
            hi = (hi << 1) | (lo >> 63);
            lo <<= 1;
            --biased;
        }
        if (!Extended::RoundUp(hi, lo)) {
            hi = Extended::kTop;
            ++biased;
        }
        if (biased >= 1 && biased < 0x7FFF) return Extended::Make(a.Sign() ^ b.Sign(), biased, hi);
    }
    return Extended::MultiplyAny(a, b);
}

inline Extended operator+(Extended a, Extended b) {
    if (!a.IsNormal() || !b.IsNormal()) return Extended::AddAny(a, b);
    if (a.Biased() < b.Biased() || (a.Biased() == b.Biased() && a.significand_ < b.significand_)) {
        const Extended t = a;
        a = b;
        b = t;
    }
    // Now |a| >= |b|. Past 64 bits below a's last one, b is less than a
    // quarter of a's last place and cannot move the rounding.
    const int gap = a.Biased() - b.Biased();
    if (gap > 65) return a;
    if (gap == 65) return Extended::AddAny(a, b);
    int biased = a.Biased();
    std::uint64_t hi, lo;
    if (a.Sign() == b.Sign()) {
        hi = a.significand_ + (gap == 64 ? 0 : b.significand_ >> gap);
        lo = gap == 0 ? 0 : b.significand_ << (64 - gap);
        if (hi < a.significand_) {  // carried into a 65th bit
            lo = (lo >> 1) | (lo & 1) | (hi << 63);
            hi = (hi >> 1) | Extended::kTop;
            ++biased;
        }
    } else {
        const auto difference = (static_cast<Extended::Wide>(a.significand_) << 64) -
                                ((static_cast<Extended::Wide>(b.significand_) << 64) >> gap);
        if (difference == 0) return Extended();  // x - x is +0
        const auto high = static_cast<std::uint64_t>(difference >> 64);
        const int shift = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(difference));
        const auto normalised = difference << shift;
        hi = static_cast<std::uint64_t>(normalised >> 64);
        lo = static_cast<std::uint64_t>(normalised);
        biased -= shift;
        if (biased < 1) return Extended::AddAny(a, b);
    }
    if (!Extended::RoundUp(hi, lo)) {
        hi = Extended::kTop;
        ++biased;
    }
    if (biased >= 0x7FFF) return Extended::AddAny(a, b);
    return Extended::Make(a.Sign(), biased, hi);
}

// The x87 gives a NaN operand back as it is, sign included.
inline Extended operator-(Extended a, Extended b) {
    const bool nan = b.Biased() == 0x7FFF && (b.significand_ << 1) != 0;
    return a + (nan ? b : Extended::FromBits(static_cast<std::uint16_t>(b.sign_exponent_ ^ Extended::kSignBit), b.significand_));
}

inline Extended operator/(Extended a, Extended b) {
    if (a.IsNormal() && b.IsNormal()) {
        // 65 quotient bits and the remainder decide the rounding; the
        // first bit is 1 when a's significand is at least b's.
        const std::uint64_t divisor = b.significand_;
        const bool first = a.significand_ >= divisor;
        const std::uint64_t high = first ? a.significand_ - divisor : a.significand_;
        const auto dividend = static_cast<Extended::Wide>(high) << 64;
        auto quotient = static_cast<std::uint64_t>(dividend / divisor);
        const std::uint64_t remainder = static_cast<std::uint64_t>(dividend - static_cast<Extended::Wide>(quotient) * divisor);
        int biased = a.Biased() - b.Biased() + Extended::kBias - (first ? 0 : 1);
        std::uint64_t lo;
        if (first) {
            // Keep the top 64 of the 65 bits; the last one and the
            // remainder round.
            lo = ((quotient & 1) ? Extended::kTop : 0) | (remainder != 0 ? 1 : 0);
            quotient = (quotient >> 1) | Extended::kTop;
        } else {
            // Twice the remainder against the divisor, as the bits below.
            const std::uint64_t rest = divisor - remainder;
            lo = remainder == 0 ? 0 : remainder > rest ? Extended::kTop | 1 : remainder == rest ? Extended::kTop : 1;
        }
        if (!Extended::RoundUp(quotient, lo)) {
            quotient = Extended::kTop;
            ++biased;
        }
        if (biased >= 1 && biased < 0x7FFF) return Extended::Make(a.Sign() ^ b.Sign(), biased, quotient);
    }
    return Extended::DivideAny(a, b);
}

inline float Extended::ToFloat() const {
    // Within the float's normal range: 24 bits kept, 40 rounded away.
    const int exponent = Biased() - kBias + 127;
    if (exponent < 1 || exponent > 254) return ToFloatAny();
    std::uint32_t kept = static_cast<std::uint32_t>(significand_ >> 40);
    const std::uint64_t rest = significand_ & ((std::uint64_t{1} << 40) - 1);
    const std::uint64_t half = std::uint64_t{1} << 39;
    if (rest > half || (rest == half && (kept & 1))) ++kept;
    // kept holds the leading bit, so a carry moves into the exponent (and
    // from the largest float to infinity).
    const std::uint32_t bits = (std::uint32_t{Sign()} << 16) + (static_cast<std::uint32_t>(exponent - 1) << 23) + kept;
    return FloatOfBits(bits);
}

inline std::int64_t Extended::TruncateWrap64() const {
    if (Biased() == 0x7FFF) return 0;
    // The value is significand * 2^shift.
    const int shift = (Biased() == 0 ? 1 : Biased()) - kBias - 63;
    std::uint64_t magnitude = 0;
    if (shift >= 0 && shift < 64) {
        magnitude = significand_ << shift;
    } else if (shift < 0 && shift > -64) {
        magnitude = significand_ >> -shift;
    }
    return static_cast<std::int64_t>(Sign() ? 0 - magnitude : magnitude);
}

}  // namespace cube
