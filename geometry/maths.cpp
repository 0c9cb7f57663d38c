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

TMaths::TMaths() {
    for (int k = 0; k < 256; ++k) {
        const cube::SineCosine v = cube::SinCos(k * kRadiansPerStep);
        sin_vals[k] = static_cast<float>(v.sine);
        cos_vals[k] = static_cast<float>(v.cosine);
    }
}

namespace cube {

unsigned char AngleIndex(float angle) {
    return static_cast<unsigned char>(static_cast<std::uint64_t>(Extended(angle).TruncateWrap64()) & 0xFFu);
}

}  // namespace cube

TCoords T3dCoords::Convertto2d(float xang, float yang, float zang, std::int16_t dist,
                               std::int16_t prp) const {
    return cube::Project<cube::Extended>(*this, xang, yang, zang, dist, prp);
}
