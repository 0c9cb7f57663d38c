// Unsigned 128-bit integers for the extended arithmetic: the compiler's
// own where it has them (64-bit targets), else a pair of 64-bit halves
// (32-bit targets, i386 and armhf), which the tests hold against the
// compiler's on every operation the arithmetic uses.
#pragma once

#include <bit>
#include <cstdint>

namespace cube {

// The portable form: wraps modulo 2^128 as the compiler's does.
class PortableU128 {
public:
    constexpr PortableU128() = default;
    constexpr PortableU128(std::uint64_t v) : lo_(v) {}  // NOLINT: converts as an integer does
    constexpr PortableU128(std::uint64_t hi, std::uint64_t lo) : hi_(hi), lo_(lo) {}

    constexpr std::uint64_t High() const { return hi_; }
    constexpr std::uint64_t Low() const { return lo_; }
    explicit constexpr operator std::uint64_t() const { return lo_; }
    explicit constexpr operator bool() const { return (hi_ | lo_) != 0; }

    friend constexpr bool operator==(PortableU128 a, PortableU128 b) { return a.hi_ == b.hi_ && a.lo_ == b.lo_; }
    friend constexpr bool operator<(PortableU128 a, PortableU128 b) {
        return a.hi_ != b.hi_ ? a.hi_ < b.hi_ : a.lo_ < b.lo_;
    }
    friend constexpr bool operator>(PortableU128 a, PortableU128 b) { return b < a; }
    friend constexpr bool operator<=(PortableU128 a, PortableU128 b) { return !(b < a); }
    friend constexpr bool operator>=(PortableU128 a, PortableU128 b) { return !(a < b); }

    friend constexpr PortableU128 operator+(PortableU128 a, PortableU128 b) {
        const std::uint64_t lo = a.lo_ + b.lo_;
        return {a.hi_ + b.hi_ + (lo < a.lo_ ? 1 : 0), lo};
    }
    friend constexpr PortableU128 operator-(PortableU128 a, PortableU128 b) {
        return {a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0), a.lo_ - b.lo_};
    }
    friend constexpr PortableU128 operator*(PortableU128 a, PortableU128 b) {
        PortableU128 product = Multiply64(a.lo_, b.lo_);
        product.hi_ += a.hi_ * b.lo_ + a.lo_ * b.hi_;
        return product;
    }
    friend constexpr PortableU128 operator<<(PortableU128 a, int n) {
        if (n == 0) return a;
        if (n >= 64) return {a.lo_ << (n - 64), 0};
        return {(a.hi_ << n) | (a.lo_ >> (64 - n)), a.lo_ << n};
    }
    friend constexpr PortableU128 operator>>(PortableU128 a, int n) {
        if (n == 0) return a;
        if (n >= 64) return {0, a.hi_ >> (n - 64)};
        return {a.hi_ >> n, (a.lo_ >> n) | (a.hi_ << (64 - n))};
    }
    friend constexpr PortableU128 operator&(PortableU128 a, PortableU128 b) { return {a.hi_ & b.hi_, a.lo_ & b.lo_}; }
    friend constexpr PortableU128 operator|(PortableU128 a, PortableU128 b) { return {a.hi_ | b.hi_, a.lo_ | b.lo_}; }
    // Long division, a bit at a time: only 32-bit targets take this path.
    friend constexpr PortableU128 operator/(PortableU128 a, PortableU128 b) {
        PortableU128 quotient, remainder;
        Divide(a, b, &quotient, &remainder);
        return quotient;
    }
    friend constexpr PortableU128 operator%(PortableU128 a, PortableU128 b) {
        PortableU128 quotient, remainder;
        Divide(a, b, &quotient, &remainder);
        return remainder;
    }

    PortableU128& operator<<=(int n) { return *this = *this << n; }
    PortableU128& operator>>=(int n) { return *this = *this >> n; }
    PortableU128& operator|=(PortableU128 b) { return *this = *this | b; }
    PortableU128& operator-=(PortableU128 b) { return *this = *this - b; }

private:
    // The full product of two 64-bit halves, from 32-bit pieces.
    static constexpr PortableU128 Multiply64(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
    }

    static constexpr void Divide(PortableU128 a, PortableU128 b, PortableU128* quotient_out,
                                 PortableU128* remainder_out) {
        PortableU128 quotient, remainder;
        const int bits = a.hi_ != 0 ? 128 - std::countl_zero(a.hi_) : 64 - std::countl_zero(a.lo_);
        for (int i = bits - 1; i >= 0; --i) {
            // The remainder stays below b, which is below 2^127 in every use:
            // its top bit is free before the shift.
            remainder = (remainder << 1) | ((a >> i) & PortableU128{1});
            quotient = quotient << 1;
            if (remainder >= b) {
                remainder = remainder - b;
                quotient = quotient | PortableU128{1};
            }
        }
        *quotient_out = quotient;
        *remainder_out = remainder;
    }

    std::uint64_t hi_ = 0;
    std::uint64_t lo_ = 0;
};

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 U128;
#else
using U128 = PortableU128;
#endif

constexpr std::uint64_t HighHalf(U128 v) { return static_cast<std::uint64_t>(v >> 64); }
constexpr std::uint64_t LowHalf(U128 v) { return static_cast<std::uint64_t>(v); }

}  // namespace cube
