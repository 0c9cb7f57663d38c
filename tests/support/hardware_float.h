// The processor's own floating-point types behind the interface of
// cube::Extended, so that the projection can run in them: long double where
// it is the x87's extended format (x86), the reference that cube::Extended
// must match bit for bit; and double and IEEE quad precision, to show what
// the projection would give in them.
#pragma once

#include <cfloat>
#include <concepts>
#include <cstdint>
#include <cstring>

namespace testing_support {

__extension__ typedef unsigned __int128 WideUnsigned;

template <typename T>
class HardwareFloat {
public:
    HardwareFloat() = default;
    template <std::signed_integral I>
    explicit HardwareFloat(I v) : value_(static_cast<T>(v)) {}
    explicit HardwareFloat(float v) : value_(v) {}

    // For the x87's format: its first ten bytes are the 80-bit encoding.
    static HardwareFloat FromBits(std::uint16_t sign_exponent, std::uint64_t significand)
        requires(sizeof(T) >= 10)
    {
        HardwareFloat e;
        std::memcpy(&e.value_, &significand, sizeof significand);
        std::memcpy(reinterpret_cast<char*>(&e.value_) + 8, &sign_exponent, sizeof sign_exponent);
        return e;
    }
    std::uint16_t SignExponent() const {
        std::uint16_t se = 0;
        std::memcpy(&se, reinterpret_cast<const char*>(&value_) + 8, sizeof se);
        return se;
    }
    std::uint64_t Significand() const {
        std::uint64_t s = 0;
        std::memcpy(&s, &value_, sizeof s);
        return s;
    }

    friend HardwareFloat operator+(HardwareFloat a, HardwareFloat b) { return Of(a.value_ + b.value_); }
    friend HardwareFloat operator-(HardwareFloat a, HardwareFloat b) { return Of(a.value_ - b.value_); }
    friend HardwareFloat operator*(HardwareFloat a, HardwareFloat b) { return Of(a.value_ * b.value_); }
    friend HardwareFloat operator/(HardwareFloat a, HardwareFloat b) { return Of(a.value_ / b.value_); }

    float ToFloat() const { return static_cast<float>(value_); }

    // The low 64 bits of the exact integer part: halving a value of 2^127
    // or more is exact (it is a whole number far above its last place), the
    // conversion to a 128-bit integer truncates, and after 128 halvings the
    // low 64 bits are all zero.
    std::int64_t TruncateWrap64() const {
        if (!(value_ - value_ == value_ - value_)) return 0;  // infinities and NaN
        const bool negative = value_ < 0;
        T t = negative ? -value_ : value_;
        const T two127 = static_cast<T>(WideUnsigned{1} << 127);
        int halvings = 0;
        while (t >= two127 && halvings < 128) {
            t /= 2;
            ++halvings;
        }
        const std::uint64_t low =
            halvings >= 128 ? 0 : static_cast<std::uint64_t>(static_cast<WideUnsigned>(t) << halvings);
        return static_cast<std::int64_t>(negative ? 0 - low : low);
    }

private:
    static HardwareFloat Of(T v) {
        HardwareFloat e;
        e.value_ = v;
        return e;
    }
    T value_ = 0;
};

#if LDBL_MANT_DIG == 64
#define CUBE_HAVE_X87 1
using X87Extended = HardwareFloat<long double>;
#endif

#if defined(__SIZEOF_FLOAT128__)
#define CUBE_HAVE_QUAD 1
__extension__ typedef __float128 QuadFloat;
using Quad = HardwareFloat<QuadFloat>;
#endif

using Double = HardwareFloat<double>;

}  // namespace testing_support
