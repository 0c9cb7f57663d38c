// `Convertto2d` with any point, angles (infinities and NaN included),
// distance and scale: a defined result, the same every time, the one the
// x87's own arithmetic gives (on x86), and nothing that
// UndefinedBehaviorSanitizer objects to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "geometry/coords.h"
#include "geometry/projection.h"
#include "tests/support/hardware_float.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    struct Input {
        std::int16_t x, y, z;
        float xang, yang, zang;
        std::int16_t dist, prp;
    } in{};
    std::memcpy(&in, data, size < sizeof in ? size : sizeof in);
    const T3dCoords p(in.x, in.y, in.z);
    const TCoords a = p.Convertto2d(in.xang, in.yang, in.zang, in.dist, in.prp);
    const TCoords b = p.Convertto2d(in.xang, in.yang, in.zang, in.dist, in.prp);
    if (a.x != b.x || a.y != b.y) std::abort();
#if CUBE_HAVE_X87
    const TCoords x87 = cube::Project<testing_support::X87Extended>(p, in.xang, in.yang, in.zang, in.dist, in.prp);
    if (a.x != x87.x || a.y != x87.y) std::abort();
#endif
    return 0;
}
