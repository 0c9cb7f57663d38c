// The program's extended arithmetic against the x87's (on x86), on any two
// values and any operation: the same bits, or the run stops.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "geometry/extended.h"
#include "tests/geometry/extended_cases.h"
#include "tests/support/hardware_float.h"

namespace {

// An operand from 10 bytes, made a valid encoding: the integer bit set
// exactly when the exponent is not 0 (the x87 refuses the others).
geometry_cases::Bits Operand(const std::uint8_t* bytes) {
    geometry_cases::Bits b;
    std::memcpy(&b.significand, bytes, sizeof b.significand);
    std::memcpy(&b.sign_exponent, bytes + 8, sizeof b.sign_exponent);
    const std::uint64_t top = std::uint64_t{1} << 63;
    b.significand = (b.sign_exponent & 0x7FFF) == 0 ? (b.significand & ~top) : (b.significand | top);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if CUBE_HAVE_X87
    std::uint8_t input[21] = {};
    std::memcpy(input, data, size < sizeof input ? size : sizeof input);
    const auto& runs = geometry_cases::kOperations;
    const geometry_cases::Operation op = runs[input[0] % (sizeof runs / sizeof runs[0])].operation;
    const geometry_cases::Bits a = Operand(input + 1), b = Operand(input + 11);
    if (!(geometry_cases::Apply<cube::Extended>(op, a, b) == geometry_cases::Apply<testing_support::X87Extended>(op, a, b))) {
        std::abort();
    }
#else
    (void)data;
    (void)size;
#endif
    return 0;
}
