// The projection on 400,000 seeded random and whole-number cases: its
// digest is the one every processor must reach, and on x86 each result is
// the x87's, while double and quad precision would miss many of them.
#include <gtest/gtest.h>

#include "geometry/coords.h"
#include "geometry/maths.h"
#include "geometry/projection.h"
#include "tests/geometry/random_projections.h"
#include "tests/support/hardware_float.h"

namespace {

using geometry_cases::Projection;

TEST(RandomProjectionTest, DigestIsTheSameOnEveryProcessor) {
    const std::uint64_t digest = geometry_cases::RunRandomProjections(
        geometry_cases::kRandomProjectionsSeed, geometry_cases::kRandomProjectionsCount, geometry_cases::Run,
        [](const Projection&, const TCoords&) {});
    EXPECT_EQ(digest, geometry_cases::kRandomProjectionsDigest);
}

#if CUBE_HAVE_X87 && CUBE_HAVE_QUAD
// The same projection in another arithmetic, with tables built once (they
// are the same tables every call builds).
template <typename Ext>
TCoords ProjectIn(const Projection& c) {
    static const TMaths tables;
    return cube::ProjectWithTables<Ext>(T3dCoords(c.x, c.y, c.z), tables, c.xang, c.yang, c.zang, c.dist, c.prp);
}

bool Same(const TCoords& a, const TCoords& b) { return a.x == b.x && a.y == b.y; }

TEST(RandomProjectionTest, EveryCaseIsTheX87sAndNotWhatOtherPrecisionsGive) {
    int mismatches = 0, double_misses = 0, quad_misses = 0;
    const std::uint64_t x87_digest = geometry_cases::RunRandomProjections(
        geometry_cases::kRandomProjectionsSeed, geometry_cases::kRandomProjectionsCount,
        ProjectIn<testing_support::X87Extended>, [&](const Projection& c, const TCoords& x87) {
            const TCoords own = geometry_cases::Run(c);
            if (!Same(own, x87) && ++mismatches <= 5) {
                ADD_FAILURE() << geometry_cases::Describe(c) << ": (" << own.x << ", " << own.y
                              << "), the x87 gives (" << x87.x << ", " << x87.y << ")";
            }
            double_misses += !Same(ProjectIn<testing_support::Double>(c), x87);
            quad_misses += !Same(ProjectIn<testing_support::Quad>(c), x87);
        });
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(x87_digest, geometry_cases::kRandomProjectionsDigest);
    // The cases reach what a narrower or a wider arithmetic gets wrong
    // (the hardware long double of aarch64 and WebAssembly is quad): about
    // 17,000 cases each.
    EXPECT_GT(double_misses, 10000);
    EXPECT_GT(quad_misses, 10000);
}
#endif

}  // namespace
