// The angle tables and the projection, which computes in the program's own
// extended arithmetic (geometry/extended.h) so that every processor gives
// the same numbers.
#include "geometry/maths.h"

#include "geometry/coords.h"
#include "geometry/extended.h"
#include "geometry/projection.h"
#include "geometry/sine.h"

namespace {

constexpr double kRadiansPerStep = 0.02454369260617026;  // nearest double to pi/128

}  // namespace

// Two loops the compiler can vectorise (each lane is the same IEEE
// arithmetic): the double-precision values, then their rounding to float.
// Where the processor has them, in four lanes instead of two; fused
// multiply-adds stay off, so each value is the same either way.
#if defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
static void FillTables(float* sin_vals, float* cos_vals) {
    double sines[256], cosines[256];
    for (int k = 0; k < 256; ++k) {
        const double argument = k * kRadiansPerStep;
        const cube::SineCosine v = cube::SinCos(argument);
        sines[k] = v.sine;
        cosines[k] = v.cosine;
    }
    for (int k = 0; k < 256; ++k) {
        sin_vals[k] = static_cast<float>(sines[k]);
        cos_vals[k] = static_cast<float>(cosines[k]);
    }
}

TMaths::TMaths() { FillTables(sin_vals, cos_vals); }

namespace cube {

unsigned char AngleIndex(float angle) {
    return static_cast<unsigned char>(static_cast<std::uint64_t>(Extended(angle).TruncateWrap64()) & 0xFFu);
}

}  // namespace cube

TCoords T3dCoords::Convertto2d(float xang, float yang, float zang, std::int16_t dist,
                               std::int16_t prp) const {
    return cube::Project<cube::Extended>(*this, xang, yang, zang, dist, prp);
}
