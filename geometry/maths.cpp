// The angle tables and the projection, which computes in the program's own
// extended arithmetic (geometry/extended.h) so that every processor gives
// the same numbers.
#include "geometry/maths.h"

#include "geometry/coords.h"
#include "geometry/extended.h"
#include "geometry/projection.h"
#include "geometry/sine.h"
#include "platform/work.h"

#include <new>

namespace {

constexpr double kRadiansPerStep = 0.02454369260617026;  // nearest double to pi/128

}  // namespace

// Not inlined: GCC 12 then takes the delete for a mismatch of the new.
[[gnu::noinline]] void* TMaths::operator new(std::size_t size) {
    pc::Spend(pc::Work::Allocation);
    return ::operator new(size);
}

[[gnu::noinline]] void TMaths::operator delete(void* p) noexcept {
    pc::Spend(pc::Work::Release);
    ::operator delete(p);
}

// The runtime's sin() and cos() of each argument, charged as such.
TMaths::TMaths() {
    for (int k = 0; k < 256; ++k) {
        const cube::SineCosine v = cube::SinCos(k * kRadiansPerStep);
        sin_vals[k] = static_cast<float>(v.sine);
        cos_vals[k] = static_cast<float>(v.cosine);
    }
    pc::Spend(pc::Work::Sine, 256);
    pc::Spend(pc::Work::Cosine, 256);
}

namespace cube {

unsigned char AngleIndex(float angle) {
    return static_cast<unsigned char>(static_cast<std::uint64_t>(Extended(angle).TruncateWrap64()) & 0xFFu);
}

}  // namespace cube

TCoords T3dCoords::Convertto2d(float xang, float yang, float zang, std::int16_t dist,
                               std::int16_t prp) const {
    pc::Spend(pc::Work::Projection);
    return cube::Project<cube::Extended>(*this, xang, yang, zang, dist, prp);
}
