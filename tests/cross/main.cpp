// The geometry's tests, and the pixel canvas's changed-pixel cases, where
// GoogleTest is not at hand: other processors under qemu (tools/cross-test)
// and WebAssembly under node. The same case tables as the GoogleTest suite
// and the same seeded digests, which are the x87's; so a pass here means
// this processor gives the numbers of x86-64 for all of them, and finds
// changed pixels in its own byte order.
//
//   geometry_cross_tests                  every check; exit status 1 on a failure
//   geometry_cross_tests --seed N [COUNT] the digest of another seeded set of
//                                         projections, to compare targets by hand
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "geometry/coords.h"
#include "geometry/extended.h"
#include "geometry/face.h"
#include "geometry/maths.h"
#include "tests/geometry/extended_cases.h"
#include "tests/geometry/geometry_cases.h"
#include "tests/geometry/random_projections.h"
#include "tests/platform/screens/terminal/resent_cases.h"

namespace {

using namespace geometry_cases;

// Both counters are changed in Check alone; main prints them at the end and takes the exit status
// from failures.
int checks = 0;
int failures = 0;

// A failed check does not stop the run, so one pass shows every table that disagrees. Only the
// first 20 failures are printed, but the increment comes before the comparison, so later ones
// still count.
void Check(bool ok, const std::string& what) {
    ++checks;
    if (ok) return;
    if (++failures <= 20) std::printf("FAILED: %s\n", what.c_str());
}

std::string Hex(std::uint64_t v) {
    char text[24];
    // Sixteen zero-padded digits and the terminator take 17 of the 24 bytes.
    std::snprintf(text, sizeof text, "%016" PRIX64, v);
    return text;
}

void Faces() {
    for (const VisibleCase& c : kVisibleCases) {
        Check(TFace(c.v1, c.v2, c.v3, 15, 0).Visible(c.points) == c.visible, std::string("face ") + c.name);
    }
}

void Tables() {
    const TMaths tm;
    for (const TableEntry& e : kTableEntries) {
        const auto k = static_cast<unsigned char>(e.k);
        Check(tm.Sine(k) == e.sine && tm.CoSine(k) == e.cosine, "table entry " + std::to_string(e.k));
    }
    // The entries above name the angle that differs; a digest mismatch says only that something in
    // the tables does.
    const std::uint64_t digest = TablesDigest(tm);
    Check(digest == kTablesDigest, "tables digest " + Hex(digest));
}

// N is deduced from the array itself, so a case added to a table is run without a count to update.
template <std::size_t N>
void Projections(const char* table, const Projection (&cases)[N]) {
    for (const Projection& c : cases) {
        const TCoords r = Run(c);
        Check(r.x == c.expected_x && r.y == c.expected_y,
              std::string(table) + " " + Describe(c) + ": (" + std::to_string(r.x) + ", " + std::to_string(r.y) + ")");
    }
}

void Angles() {
    for (const SameAngle& s : kSameAngles) {
        for (const T3dCoords& q : {T3dCoords(100, 100, 100), T3dCoords(-37, 80, 12)}) {
            // One angle goes into all three angle arguments, and the two results are compared with
            // each other, not with a stored answer.
            const TCoords a = q.Convertto2d(s.angle, s.angle, s.angle, 1000, 500);
            const TCoords b = q.Convertto2d(s.equivalent, s.equivalent, s.equivalent, 1000, 500);
            Check(a.x == b.x && a.y == b.y, "angle " + std::to_string(s.angle));
        }
    }
    for (const Truncation& c : kTruncations) {
        Check(cube::Extended::FromBits(c.sign_exponent, c.significand).TruncateWrap64() == c.expected,
              std::string("truncation of ") + c.what);
    }
}

void Arithmetic() {
    for (const NamedCase& c : kNamedCases) {
        // Equality here is of bits, not of values: 0 and -0 differ, and a NaN matches only the
        // same sign and payload.
        Check(Apply<cube::Extended>(c.operation, c.a, c.b) == c.expected, c.what);
    }
    // The counter is an int because an int16_t could never exceed 32767 and the loop would not
    // end. Each of these values fits a float's 24 bits, so the comparison can be exact.
    for (int v = -32768; v <= 32767; ++v) {
        const cube::Extended e(static_cast<std::int16_t>(v));
        Check(e.TruncateWrap64() == v && e.ToFloat() == static_cast<float>(v), "integer " + std::to_string(v));
    }
    for (const OperationRun& run : kOperations) {
        // The callback is empty because only the digest is wanted; a mismatch names the operation,
        // not the case.
        const std::uint64_t digest =
            RunOperation<cube::Extended>(run, kOperationDigestCount, [](const Bits&, const Bits&, const Bits&) {});
        Check(digest == run.digest, std::string(run.name) + " digest " + Hex(digest));
        std::printf("%-13s %d cases, digest %s\n", run.name, kOperationDigestCount, Hex(digest).c_str());
    }
}

std::uint64_t RandomProjections(std::uint64_t seed, int count) {
    return RunRandomProjections(seed, count, Run, [](const Projection&, const TCoords&) {});
}

void Pixels() {
    for (const resent_cases::Case& c : resent_cases::Cases()) {
        // The changed pixels are both the input and the expected answer: what Resent gives back
        // must be exactly the set it was given.
        Check(resent_cases::Resent(c.width, c.Changed()) == c.Changed(),
              "resent pixels, width " + std::to_string(c.width) + ", column " + std::to_string(c.columns[0]));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // This mode runs no checks and always exits with 0, so the digest has to be compared by the
    // reader. With no number after --seed, the full checks run instead.
    if (argc >= 3 && std::string(argv[1]) == "--seed") {
        const std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);
        const int count = argc >= 4 ? std::atoi(argv[3]) : kRandomProjectionsCount;
        std::printf("seed %" PRIu64 ": %d projections, digest %s\n", seed, count, Hex(RandomProjections(seed, count)).c_str());
        return 0;
    }
    Faces();
    Tables();
    Projections("cube", kCubeAtAngleOne);
    Projections("special", kSpecialProjections);
    Projections("rounding", kRoundingProjections);
    Projections("step", kStepProjections);
    Angles();
    Arithmetic();
    Pixels();
    // The stored digest belongs to this seed and count together; a change to either needs a new
    // digest.
    const std::uint64_t digest = RandomProjections(kRandomProjectionsSeed, kRandomProjectionsCount);
    Check(digest == kRandomProjectionsDigest, "random projections digest " + Hex(digest));
    std::printf("projections   %d cases, digest %s\n", kRandomProjectionsCount, Hex(digest).c_str());
    std::printf("%d checks, %d failed\n", checks, failures);
    // The count itself must not be the exit status: a shell sees only its low eight bits, so 256
    // failures would read as success.
    return failures == 0 ? 0 : 1;
}
