/*
 * Checks which way a face is judged to point, and how the point and face records are filled. The
 * shared cases each run as a separate parameterised test through DefineFace and Visible. The plain
 * tests add a default face, shifted points and the order of the fields.
 */
#include <gtest/gtest.h>

#include "geometry/coords.h"
#include "geometry/face.h"
#include "tests/geometry/geometry_cases.h"

namespace geometry_cases {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the case's own
// namespace.
void PrintTo(const VisibleCase& c, std::ostream* os) { *os << c.name; }
}  // namespace geometry_cases

namespace {

using geometry_cases::VisibleCase;

class VisibleTest : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTest, JudgesByTheSixteenBitCrossProduct) {
    const VisibleCase& c = GetParam();
    TFace face;
    face.DefineFace(c.v1, c.v2, c.v3, 15, 0);
    EXPECT_EQ(face.Visible(c.points), c.visible);
}

INSTANTIATE_TEST_SUITE_P(Cases, VisibleTest, ::testing::ValuesIn(geometry_cases::kVisibleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// All three corners are index 0, so one point is enough; the cross product is 0, which counts as
// visible.
TEST(VisibleTest, DefaultFaceNamesCornerZeroThrice) {
    const TCoords one[1] = {{7, -3}};
    EXPECT_TRUE(TFace().Visible(one));
}

TEST(VisibleTest, ShiftingAllPointsChangesNothing) {
    for (std::int16_t shift : {-300, -1, 1, 319, 1000}) {
        const TCoords shifted[3] = {{shift, shift}, {static_cast<std::int16_t>(10 + shift), shift},
                                    {static_cast<std::int16_t>(10 + shift), static_cast<std::int16_t>(10 + shift)}};
        // The edges stay 10 long at every shift, so the cross product keeps its size of 100 and
        // only the corner order decides.
        TFace cw(0, 1, 2, 15, 0), ccw(0, 2, 1, 15, 0);
        EXPECT_TRUE(cw.Visible(shifted)) << shift;
        EXPECT_FALSE(ccw.Visible(shifted)) << shift;
    }
}

TEST(FaceTest, GetVertexSelectsInDeclarationOrder) {
    TFace face;
    face.DefineFace(4, 0, 3, 15, 0);
    EXPECT_EQ(face.GetVertex(0), 4);
    EXPECT_EQ(face.GetVertex(1), 0);
    EXPECT_EQ(face.GetVertex(2), 3);
    EXPECT_EQ(face.BorderColour, 15);
    EXPECT_EQ(face.FaceColour, 0);
}

TEST(RecordTest, DefaultsAreZeroAndDefinersFillInOrder) {
    const TCoords c;
    const T3dCoords p;
    const TFace f;
    // An OR is 0 only if every field in it is 0.
    EXPECT_EQ(c.x | c.y, 0);
    EXPECT_EQ(p.x | p.y | p.z, 0);
    EXPECT_EQ(f.Vertex1 | f.Vertex2 | f.Vertex3 | f.BorderColour | f.FaceColour, 0);

    T3dCoords q;
    q.DefineCoords(1, -2, 3);
    EXPECT_EQ(q.GetX(), 1);
    EXPECT_EQ(q.GetY(), -2);
    EXPECT_EQ(q.GetZ(), 3);
    const TCoords r(-5, 6);
    EXPECT_EQ(r.GetX(), -5);
    EXPECT_EQ(r.GetY(), 6);
}

}  // namespace
