// `Convertto2d` with any point, angles (infinities and NaN included),
// distance and scale: a defined result, the same every time, and nothing
// that UndefinedBehaviorSanitizer objects to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "geometry/coords.h"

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
    return 0;
}
