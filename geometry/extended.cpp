// The general code: each operation works on the exact result held in a
// 128-bit integer (or on enough of it, with the bits below folded into one
// sticky bit) and rounds once, the same way for extended results and for
// floats. It handles every case, not only the ones the inline code leaves.
#include "geometry/extended.h"

#include <algorithm>
#include <bit>

namespace cube {

namespace {

using Wide = U128;

constexpr int kBias = 16383;
constexpr std::uint16_t kSpecialExponent = 0x7FFF;  // infinities and NaNs
constexpr std::uint16_t kSignBit = 0x8000;
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;
// The exponent of the significand's last bit in the smallest normal binade
// and below it: a value is significand * 2^(max(exponent, 1) - kLastBit).
constexpr int kLastBit = kBias + 63;

// Where a format's results round: the bits kept and the exponent of the
// leading bit of its smallest normal number.
struct Format {
    int precision;
    int min_exponent;
};
constexpr Format kExtendedFormat{64, 1 - kBias};
constexpr Format kFloatFormat{24, -126};

// A finite value: magnitude * 2^exponent.
struct Exact {
    bool negative;
    Wide magnitude;
    int exponent;
};

int BitLength(Wide v) {
    const auto high = static_cast<std::uint64_t>(v >> 64);
    if (high != 0) return 128 - std::countl_zero(high);
    return 64 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// v / 2^shift rounded to nearest, ties to even (shift >= 1).
Wide ShiftRightRounded(Wide v, int shift) {
    if (shift > 128) return 0;  // below half of the last place
    const Wide kept = shift == 128 ? 0 : v >> shift;
    const Wide rest = shift == 128 ? v : v - (kept << shift);
    const Wide half = Wide{1} << (shift - 1);
    return kept + ((rest > half || (rest == half && (kept & 1))) ? 1 : 0);
}

// Rounds a nonzero value to the format: the result is magnitude * 2^exponent
// with magnitude below 2^precision, subnormal when below 2^(precision - 1).
// Whether it overflows is left to the packing.
Exact Round(Exact v, Format f) {
    const int leading = BitLength(v.magnitude) - 1 + v.exponent;
    const int last = std::max(leading, f.min_exponent) - (f.precision - 1);
    const int shift = last - v.exponent;
    if (shift <= 0) return {v.negative, v.magnitude << -shift, last};
    Wide kept = ShiftRightRounded(v.magnitude, shift);
    if (kept >> f.precision) return {v.negative, kept >> 1, last + 1};
    return {v.negative, kept, last};
}

}  // namespace

// Building and taking apart the encoding.
struct ExtendedParts {
    static bool Negative(Extended e) { return (e.sign_exponent_ & kSignBit) != 0; }
    static int BiasedExponent(Extended e) { return e.sign_exponent_ & kSpecialExponent; }
    static bool IsSpecial(Extended e) { return BiasedExponent(e) == kSpecialExponent; }
    static bool IsNaN(Extended e) { return IsSpecial(e) && (e.significand_ << 1) != 0; }
    static bool IsInfinity(Extended e) { return IsSpecial(e) && (e.significand_ << 1) == 0; }
    static bool IsZero(Extended e) { return BiasedExponent(e) == 0 && e.significand_ == 0; }

    static Extended Make(bool negative, int biased_exponent, std::uint64_t significand) {
        return Extended::FromBits(
            static_cast<std::uint16_t>((negative ? kSignBit : 0) | static_cast<unsigned>(biased_exponent)),
            significand);
    }
    static Extended Zero(bool negative) { return Make(negative, 0, 0); }
    static Extended Infinity(bool negative) { return Make(negative, kSpecialExponent, kIntegerBit); }
    // What the x87 gives for an invalid operation (inf - inf, 0 * inf, 0 / 0, inf / inf).
    static Extended Indefinite() { return Make(true, kSpecialExponent, kIntegerBit | kQuietBit); }
    static Extended Quiet(Extended e) { return Extended::FromBits(e.sign_exponent_, e.significand_ | kQuietBit); }
    static Extended Negated(Extended e) {
        return Extended::FromBits(static_cast<std::uint16_t>(e.sign_exponent_ ^ kSignBit), e.significand_);
    }

    // A finite operand: significand * 2^exponent.
    static Exact Unpack(Extended e) {
        return {Negative(e), e.significand_, std::max(BiasedExponent(e), 1) - kLastBit};
    }
    // A rounded value (Round with kExtendedFormat), or infinity past the range.
    static Extended Pack(Exact r) {
        const auto significand = static_cast<std::uint64_t>(r.magnitude);
        if (significand == 0) return Zero(r.negative);
        if ((significand & kIntegerBit) == 0) return Make(r.negative, 0, significand);
        const int biased = r.exponent + kLastBit;
        if (biased >= kSpecialExponent) return Infinity(r.negative);
        return Make(r.negative, biased, significand);
    }
    static Extended RoundAndPack(Exact v) { return Pack(Round(v, kExtendedFormat)); }

    // The x87's choice when an operand is a NaN: a quiet one before a
    // signalling one, then the larger significand, then the positive sign;
    // always returned quiet.
    static Extended PropagateNaN(Extended a, Extended b) {
        if (!IsNaN(b)) return Quiet(a);
        if (!IsNaN(a)) return Quiet(b);
        const bool a_quiet = (a.significand_ & kQuietBit) != 0;
        const bool b_quiet = (b.significand_ & kQuietBit) != 0;
        if (a_quiet != b_quiet) return a_quiet ? a : b;
        if (a.significand_ != b.significand_) return Quiet(a.significand_ > b.significand_ ? a : b);
        return Quiet(Negative(a) ? b : a);
    }

    static Extended Add(Extended a, Extended b) {
        if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
        if (IsInfinity(a)) return IsInfinity(b) && Negative(a) != Negative(b) ? Indefinite() : a;
        if (IsInfinity(b)) return b;
        if (IsZero(b)) return IsZero(a) ? Zero(Negative(a) && Negative(b)) : a;
        if (IsZero(a)) return b;

        Exact x = Unpack(a), y = Unpack(b);
        if (x.exponent < y.exponent) std::swap(x, y);
        // 62 spare bits below the significands: a shift of y by up to 62
        // loses nothing; past that, the bits it loses are folded into the
        // last bit, far below where the result rounds.
        x.magnitude <<= 62;
        y.magnitude <<= 62;
        const int gap = x.exponent - y.exponent;
        if (gap >= 127) {
            y.magnitude = 1;
        } else if (gap > 0) {
            const bool lost = (y.magnitude & ((Wide{1} << gap) - 1)) != 0;
            y.magnitude = (y.magnitude >> gap) | (lost ? 1 : 0);
        }
        Exact sum{x.negative, 0, x.exponent - 62};
        if (x.negative == y.negative) {
            sum.magnitude = x.magnitude + y.magnitude;
        } else if (x.magnitude >= y.magnitude) {
            sum.magnitude = x.magnitude - y.magnitude;
        } else {
            sum.magnitude = y.magnitude - x.magnitude;
            sum.negative = y.negative;
        }
        if (sum.magnitude == 0) return Zero(false);  // x - x is +0 when rounding to nearest
        return RoundAndPack(sum);
    }

    static Extended Multiply(Extended a, Extended b) {
        if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
        const bool negative = Negative(a) != Negative(b);
        if (IsInfinity(a) || IsInfinity(b)) return IsZero(a) || IsZero(b) ? Indefinite() : Infinity(negative);
        if (IsZero(a) || IsZero(b)) return Zero(negative);
        const Exact x = Unpack(a), y = Unpack(b);
        return RoundAndPack({negative, x.magnitude * y.magnitude, x.exponent + y.exponent});
    }

    static Extended Divide(Extended a, Extended b) {
        if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
        const bool negative = Negative(a) != Negative(b);
        if (IsInfinity(a)) return IsInfinity(b) ? Indefinite() : Infinity(negative);
        if (IsInfinity(b)) return Zero(negative);
        if (IsZero(b)) return IsZero(a) ? Indefinite() : Infinity(negative);
        if (IsZero(a)) return Zero(negative);

        Exact x = Unpack(a), y = Unpack(b);
        const int x_shift = std::countl_zero(static_cast<std::uint64_t>(x.magnitude));
        const int y_shift = std::countl_zero(static_cast<std::uint64_t>(y.magnitude));
        const std::uint64_t divisor = static_cast<std::uint64_t>(y.magnitude) << y_shift;
        const Wide dividend = (x.magnitude << x_shift) << 64;
        Wide quotient = dividend / divisor;
        Wide remainder = dividend - quotient * divisor;
        int exponent = x.exponent - x_shift - 64 - (y.exponent - y_shift);
        // Two bits past the 64 kept, and a sticky bit for the rest, decide
        // the rounding: 65 quotient bits, then the remainder.
        if ((quotient >> 64) == 0) {
            remainder <<= 1;
            quotient <<= 1;
            if (remainder >= divisor) {
                quotient |= 1;
                remainder -= divisor;
            }
            --exponent;
        }
        quotient = (quotient << 1) | (remainder != 0 ? 1 : 0);
        return RoundAndPack({negative, quotient, exponent - 1});
    }
};

Extended Extended::FromFloatAny(float v) {
    const auto bits = FloatBits(v);
    const bool negative = (bits >> 31) != 0;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    const std::uint32_t fraction = bits & 0x7FFFFF;
    if (exponent == 0xFF) {
        // A signalling NaN arrives quiet, as the x87's load makes it.
        if (fraction == 0) return ExtendedParts::Infinity(negative);
        return ExtendedParts::Make(negative, kSpecialExponent, kIntegerBit | kQuietBit | (std::uint64_t{fraction} << 40));
    }
    if (exponent == 0 && fraction == 0) return ExtendedParts::Zero(negative);
    // The float's value is significand * 2^(max(exponent, 1) - 150); exact.
    const std::uint32_t significand = exponent == 0 ? fraction : (fraction | 0x800000u);
    return ExtendedParts::RoundAndPack({negative, significand, std::max(exponent, 1) - 150});
}

Extended Extended::AddAny(Extended a, Extended b) { return ExtendedParts::Add(a, b); }
Extended Extended::MultiplyAny(Extended a, Extended b) { return ExtendedParts::Multiply(a, b); }
Extended Extended::DivideAny(Extended a, Extended b) { return ExtendedParts::Divide(a, b); }

float Extended::ToFloatAny() const {
    const bool negative = ExtendedParts::Negative(*this);
    const std::uint32_t sign = negative ? 0x80000000u : 0;
    if (ExtendedParts::IsNaN(*this)) {
        return FloatOfBits(sign | 0x7FC00000u | static_cast<std::uint32_t>((significand_ >> 40) & 0x7FFFFF));
    }
    if (ExtendedParts::IsInfinity(*this)) return FloatOfBits(sign | 0x7F800000u);
    if (ExtendedParts::IsZero(*this)) return FloatOfBits(sign);
    const Exact r = Round(ExtendedParts::Unpack(*this), kFloatFormat);
    const auto significand = static_cast<std::uint32_t>(static_cast<std::uint64_t>(r.magnitude));
    if (significand == 0) return FloatOfBits(sign);
    if ((significand >> 23) == 0) return FloatOfBits(sign | significand);  // subnormal
    const int biased = r.exponent + 23 + 127;
    if (biased >= 0xFF) return FloatOfBits(sign | 0x7F800000u);
    return FloatOfBits(sign | (static_cast<std::uint32_t>(biased) << 23) | (significand & 0x7FFFFF));
}

}  // namespace cube
