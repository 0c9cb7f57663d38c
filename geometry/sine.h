// The angle tables' sine and cosine, the program's own so that the tables
// are the same on every processor, whatever C library the program is
// linked with: the tests compare them, bit for bit, on x86-64, aarch64 and
// WebAssembly. Also quicker than a C library's for the small arguments the
// tables use (a table is rebuilt for every projected point, 4,096
// evaluations a frame). Quadrant reduction by pi/2 held in four parts, so
// that arguments next to a multiple of pi/2 keep their tiny remainders (the
// tables' zero crossings are values like 6.1e-17, not 0), then minimax
// polynomials on [-pi/4, pi/4]. No step may be reassociated (the build
// keeps every floating-point option that allows it off).
#pragma once

#include <cstdint>

namespace cube {

// The x87 rounds every result to 64 bits, where double arithmetic rounds
// to 53 (its excess precision: FLT_EVAL_METHOD 2); for the time of a call
// it rounds to 53 as well, so that each result is the same double as
// wherever double arithmetic is IEEE double's. Elsewhere this is nothing.
class DoubleRounding {
public:
#if (defined(__i386__) || defined(__x86_64__)) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
    DoubleRounding() {
        __asm__ volatile("fnstcw %0" : "=m"(saved_));
        const std::uint16_t to_53_bits = static_cast<std::uint16_t>((saved_ & ~0x0300u) | 0x0200u);
        __asm__ volatile("fldcw %0" : : "m"(to_53_bits));
    }
    ~DoubleRounding() { __asm__ volatile("fldcw %0" : : "m"(saved_)); }

private:
    std::uint16_t saved_ = 0;
#endif
};

struct SineCosine {
    double sine, cosine;
};

// Within two ulps of the exact values for |x| <= 1e5; beyond that the
// reduction loses bits (the tables need only 0 to 2 pi).
inline SineCosine SinCos(double x) {
    [[maybe_unused]] const DoubleRounding rounding;
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    // pi/2 in four parts, the first three with 33 significant bits so that
    // their products with a small quadrant number are exact.
    constexpr double kPio2High = 1.57079632673412561417e+00;
    constexpr double kPio2Mid = 6.07710050630396597660e-11;
    constexpr double kPio2Low = 2.02226624871116645580e-21;
    constexpr double kPio2Tail = 8.47842766036889956997e-32;
    // Adding 1.5 * 2^52 rounds to a whole number, held in the low bits.
    constexpr double kRound = 6755399441055744.0;
    const double n = (x * kTwoOverPi + kRound) - kRound;
    const double r = (((x - n * kPio2High) - n * kPio2Mid) - n * kPio2Low) - n * kPio2Tail;

    const double z = r * r;
    const double s = r + r * z * (-1.66666666666666324348e-01 +
                                  z * (8.33333333332248946124e-03 +
                                       z * (-1.98412698298579493134e-04 +
                                            z * (2.75573137070700676789e-06 +
                                                 z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double p = z * z * (4.16666666666666019037e-02 +
                              z * (-1.38888888888741095749e-03 +
                                   z * (2.48015872894767294178e-05 +
                                        z * (-2.75573143513906633035e-07 +
                                             z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const double half = 0.5 * z;
    const double w = 1.0 - half;
    const double c = w + (((1.0 - w) - half) + p);  // 1 - z/2 without losing its low bits

    const int quadrant = static_cast<int>(n) & 3;
    const double sine = (quadrant & 1) ? c : s;
    const double cosine = (quadrant & 1) ? s : c;
    return {(quadrant & 2) ? -sine : sine, ((quadrant + 1) & 2) ? -cosine : cosine};
}

}  // namespace cube
