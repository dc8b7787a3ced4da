// Mesh builders checked without a GL context: the geometry they emit is captured by a recording
// emitter and judged by its counts, extents and winding, never by re-deriving the formulas.
#include "Base.h"
#include "MeshRecorder.h"
#include "Pendulum.h"
#include "RzViewSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// Runs the ring, stand and shadow builders on fixed numbers and judges what comes out, with no GL
// context. Each mesh test hands its own MeshRecorder to a builder, which fills it strip by strip;
// the test then reads back strip and vertex counts, extents, winding and normals. The tests share
// no mutable state, so they can run in any order. The later ones feed in counts and sizes that
// have no shape, check the clamping of settings, and finish with the plane and matrix arithmetic
// behind the shadow. Distances are compared to within this absolute tolerance, in scene units.
constexpr float tol = 1e-4f;

// ---------------------------------------------------------------------------------------------
// The 8-ring scene's meshes at the built-in settings (tessi 4, tesso 23, radius 0.125).

TEST(RingMesh, OutermostTorusHasFourClosedStripsOfTheTubeRadius) {
    MeshRecorder torus;
    Pendulum::emitTorus(torus, 4, 8 * 23, 8, 0.125f);

    // One strip per facet of the tube's cross-section, each running the whole way round the ring.
    ASSERT_EQ(torus.strips.size(), 4u);
    for (const MeshRecorder::Strip& strip : torus.strips) {
        EXPECT_EQ(strip.mode, static_cast<GLenum>(GL_QUAD_STRIP));
        // 184 facets need 185 columns of two vertices, which puts the closing column at indices
        // 368 and 369. The count is asserted because the loop below indexes that far.
        ASSERT_EQ(strip.vertices.size(), 185u * 2);
        // The last column lands exactly on the first: the ring closes without a seam.
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(strip.vertices[k].position[c], strip.vertices[368 + k].position[c]);
    }
    // The argument must be the ring's own radius. With the default of 0 the tube distance would be
    // measured from the origin instead of from the centre line.
    const MeshRecorder::Extent e = torus.extent(8);
    EXPECT_NEAR(e.minTubeDistance, 0.125f, tol); // every vertex on the tube around the centre line
    EXPECT_NEAR(e.maxTubeDistance, 0.125f, tol);
    // Zero means that each vertex had a fresh normal of its own and that no call fell outside a
    // begin/end pair.
    EXPECT_EQ(torus.protocolErrors, 0);
}

TEST(RingMesh, EveryVertexSitsAtItsColumnsAngleFormedInDoublePrecision) {
    // Column j of a ring of n_a facets lies at twopi * (j mod n_a) / n_a, the product formed in
    // double. Read back from the single-precision vertex, the angle may be off by no more than
    // the rounding of its two coordinates allows; a float product (off by up to 1.7e-7 rad at
    // 184 facets) is not.
    const struct {
        int   tubeSegments, arcSegments, radius;
        float tubeRadius;
    } rings[] = {{4, 184, 8, 0.125f}, {4, 23, 1, 0.125f}, {7, 512, 8, 0.4f}, {3, 1000, 32, 0.01f}};
    for (const auto& ring : rings) {
        MeshRecorder torus;
        Pendulum::emitTorus(torus, ring.tubeSegments, ring.arcSegments, ring.radius,
                            ring.tubeRadius);
        int checked = 0, off = 0;
        for (const MeshRecorder::Strip& strip : torus.strips)
            for (std::size_t v = 0; v < strip.vertices.size(); ++v) {
                // Vertices come in pairs, one on each edge of the band, so both share a column:
                // 368 and 369 give j = 184, which the modulo below takes back to angle 0.
                const int    j = static_cast<int>(v / 2);
                const double phi =
                    static_cast<double>(twopi) * (j % ring.arcSegments) / ring.arcSegments;
                const float  x = strip.vertices[v].position[0], y = strip.vertices[v].position[1];
                const double angle = std::atan2(static_cast<double>(y), static_cast<double>(x));
                // atan2 answers within -pi to pi while phi runs up to a full turn, so the
                // difference is folded first. At column 138 of 184, phi is 4.712 and atan2 gives
                // -1.571; the difference of -6.283 folds to about 0.
                const double error = std::fabs(std::remainder(angle - phi, 2 * pi));
                // The gap between a coordinate's magnitude and the next larger float. The target
                // 2a + 1 lies above a even when a is 0, so nextafter steps upwards.
                auto         ulp   = [](float c) {
                    const float a = std::fabs(c);
                    return static_cast<double>(std::nextafter(a, 2 * a + 1) - a);
                };
                // Each coordinate may be off by half its gap; the two errors combined and divided
                // by the distance from the axis give an angle. Near x = 8.09, y = 0 that is half
                // of 9.5e-7 over 8.09, about 6e-8 rad. The factor 1.01 and the 1e-15 leave room
                // for the rounding of this check itself.
                const double allowed =
                    std::hypot(ulp(x), ulp(y)) / 2 / std::hypot(double{x}, double{y}) * 1.01 +
                    1e-15;
                ++checked;
                if (error > allowed) ++off;
            }
        // Keeps the next check from passing on an empty or short mesh. The first ring must yield 4
        // * 185 * 2 = 1480 vertices.
        EXPECT_EQ(checked, ring.tubeSegments * (ring.arcSegments + 1) * 2);
        EXPECT_EQ(off, 0) << off << " of " << checked << " vertices off their angle, ring "
                          << ring.radius << " with " << ring.arcSegments << " facets";
    }
}

TEST(RingMesh, FourFacetTubeIsSquareFacingOutInAndAlongZ) {
    // At angle 0 along the ring the centre line runs through (8, 0, 0); the four bands' faces
    // there must point along +x, -x, +z and -z (the half-facet turn of the cross-section).
    MeshRecorder torus;
    Pendulum::emitTorus(torus, 4, 184, 8, 0.125f);
    std::vector<std::array<float, 3>> faceNormals;
    // Face 0 is the quad between columns 0 and 1, the one that starts at angle 0.
    for (const MeshRecorder::Strip& strip : torus.strips)
        faceNormals.push_back(MeshRecorder::unit(MeshRecorder::faceNormal(strip, 0)));
    const std::array<std::array<float, 3>, 4> expected{
        {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}}};
    // The order of the bands is left open: each direction has only to turn up somewhere. The
    // tolerance of 0.02 has to cover the facet's own tilt, since a facet spans 2 pi / 184 = 0.034
    // rad and its normal points along the middle, 0.017 off the x axis.
    for (const auto& want : expected) {
        bool found = false;
        for (const auto& got : faceNormals)
            found = found || (std::fabs(got[0] - want[0]) < 0.02f && std::fabs(got[1]) < 0.02f &&
                              std::fabs(got[2] - want[2]) < 0.02f);
        EXPECT_TRUE(found) << "no face towards (" << want[0] << ", " << want[1] << ", " << want[2]
                           << ")";
    }
}

TEST(RingMesh, InnermostRingHasTesoFacetsAndWeightSlices) {
    MeshRecorder torus;
    Pendulum::emitTorus(torus, 4, 23, 1, 0.125f);
    ASSERT_EQ(torus.strips.size(), 4u);
    EXPECT_EQ(torus.strips[0].vertices.size(), 24u * 2);
    // Slices follow the facets per unit of ring radius: 23 / 1 and 184 / 8 both give 23, so the
    // weights of small and large rings are equally fine.
    EXPECT_EQ(Pendulum::weightSliceCount(23, 1.0), 23);
    EXPECT_EQ(Pendulum::weightSliceCount(184, 8.0), 23);
}

TEST(RingMesh, PipeSpansOneUnitAtHalfTheTubeRadius) {
    MeshRecorder pipe;
    // The pipe lies along x, so its thickness is read as a radius about that axis. The 0.125 acts
    // as a diameter and leaves the vertices 0.0625 away.
    Pendulum::emitPipe(pipe, 4, 1.0f, 0.125f);
    ASSERT_EQ(pipe.strips.size(), 4u);
    for (const MeshRecorder::Strip& strip : pipe.strips)
        EXPECT_EQ(strip.vertices.size(), 4u);
    const MeshRecorder::Extent e = pipe.extent();
    EXPECT_FLOAT_EQ(e.min[0], 0.0f);
    EXPECT_FLOAT_EQ(e.max[0], 1.0f);
    // Maximum and minimum agree, so no vertex lies nearer the axis, as the centre of an end cap
    // would.
    EXPECT_NEAR(e.maxRadiusAboutX, 0.0625f, tol);
    EXPECT_NEAR(e.minRadiusAboutX, 0.0625f, tol);
}

TEST(StandMesh, FloorIsAnAnnulusFromPointNineToThirtyPointThreeAtMinusTen) {
    // 184 / 9 = 20.4, truncated to 20.
    ASSERT_EQ(Base::sliceCount(184, 9.0f), 20);
    MeshRecorder floor;
    Base::emitFloor(floor, 20, -10.0);

    // 98 bands cover the 29.4 units between radius 0.9 and 30.3, on average 0.3 each.
    ASSERT_EQ(floor.strips.size(), 98u); // rings i0 = 3 .. N = 100
    for (const MeshRecorder::Strip& strip : floor.strips)
        EXPECT_EQ(strip.vertices.size(), 101u * 2);
    const MeshRecorder::Extent e = floor.extent();
    EXPECT_FLOAT_EQ(e.min[1], -10.0f);
    EXPECT_FLOAT_EQ(e.max[1], -10.0f);
    EXPECT_NEAR(e.minRadiusAboutY, 0.9f, tol);
    EXPECT_NEAR(e.maxRadiusAboutY, 30.3f, tol);
    for (const MeshRecorder::Strip& strip : floor.strips)
        for (const MeshRecorder::Vertex& v : strip.vertices) {
            // An assertion rather than an expectation, so that a wrong normal ends the test at
            // once instead of being reported for up to 98 * 202 vertices.
            ASSERT_EQ(v.normal[1], 1.0f);
            ASSERT_EQ(v.normal[0], 0.0f);
        }
}

TEST(StandMesh, PedestalDiscAtMinusNineWallDownToMinusTenPointOne) {
    MeshRecorder pedestal;
    Base::emitCylinder(pedestal, 20, -9.0, 1.0, 1.1);
    // The two references below need both strips to exist, with the disc emitted before the wall.
    ASSERT_EQ(pedestal.strips.size(), 2u);
    const MeshRecorder::Strip& disc = pedestal.strips[0];
    const MeshRecorder::Strip& wall = pedestal.strips[1];
    EXPECT_EQ(disc.mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
    EXPECT_EQ(wall.mode, static_cast<GLenum>(GL_QUAD_STRIP));
    EXPECT_EQ(disc.vertices.size(), 21u * 2);
    EXPECT_EQ(wall.vertices.size(), 21u * 2);
    for (const MeshRecorder::Vertex& v : disc.vertices)
        EXPECT_FLOAT_EQ(v.position[1], -9.0f);
    // The wall is measured alone, since the disc's vertices would otherwise enter its radii.
    const MeshRecorder::Extent w = MeshRecorder::extentOf({wall}, 0);
    EXPECT_FLOAT_EQ(w.max[1], -9.0f);
    // The wall runs 1.1 down from -9 and so passes the floor at -10 by 0.1. The floor's inner edge
    // at 0.9 also lies inside the wall's radius of 1.0, so the two overlap without a gap.
    EXPECT_FLOAT_EQ(w.min[1], -10.1f);
    EXPECT_NEAR(w.minRadiusAboutY, 1.0f, tol);
    EXPECT_NEAR(w.maxRadiusAboutY, 1.0f, tol);
}

TEST(StandMesh, UIsAHalfTubeOfHalfTheThicknessFromPlusToMinusR) {
    MeshRecorder u;
    Base::emitU(u, 4, 184, 9.0f, 0.125f);
    ASSERT_EQ(u.strips.size(), 4u);
    for (const MeshRecorder::Strip& strip : u.strips)
        EXPECT_EQ(strip.vertices.size(), 185u * 2);
    // The tube is measured from a circle of radius 9, the stand's radius; the 0.125 is its full
    // thickness, hence 0.0625 on both sides of the range.
    const MeshRecorder::Extent e = u.extent(9);
    EXPECT_NEAR(e.minTubeDistance, 0.0625f, tol);
    EXPECT_NEAR(e.maxTubeDistance, 0.0625f, tol);
    // A square tube (corners at 45 degrees) from the x axis over the top to the x axis again:
    // built standing, drawBase turns it over.
    const float corner = 0.0625f * std::sqrt(0.5f);
    EXPECT_NEAR(e.max[0], 9.0f + corner, tol);
    EXPECT_NEAR(e.min[0], -9.0f - corner, tol);
    // The full height is reached only because 184 is even, which puts column 92 exactly at the
    // top. With an odd count the highest columns would fall short by more than the tolerance.
    EXPECT_NEAR(e.max[1], 9.0f + corner, tol);
    EXPECT_NEAR(e.min[1], 0.0f, tol);
}

// ---------------------------------------------------------------------------------------------
// Every mesh: normals of unit length and front faces on the side the normals point to.

struct MeshCase {
    // Becomes part of the gtest test name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char*                       name;
    std::function<void(MeshEmitter&)> build;
    // Found by gtest through argument-dependent lookup; failures then show the name instead of the
    // object's bytes.
    friend void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.name; }
};

class EveryMesh : public ::testing::TestWithParam<MeshCase> {};

TEST_P(EveryMesh, FrontFacesPointAlongTheNormals) {
    MeshRecorder mesh;
    GetParam().build(mesh);
    // A mesh without strips has no inverted faces either and would pass the winding check below.
    ASSERT_FALSE(mesh.strips.empty());
    EXPECT_EQ(mesh.protocolErrors, 0);
    const MeshRecorder::Winding w = mesh.winding();
    // Faces of almost no area are skipped by winding(), so at least one must really have been
    // judged. A face whose normals are NaN counts as a back face, because the comparison with 0
    // fails.
    EXPECT_GT(w.front, 0);
    EXPECT_EQ(w.back, 0) << w.back << " of " << (w.front + w.back) << " faces are inside out";
    EXPECT_EQ(mesh.nonUnitNormals(1e-3f), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Builders, EveryMesh,
    ::testing::Values(
        MeshCase{"torus", [](MeshEmitter& e) { Pendulum::emitTorus(e, 4, 184, 8, 0.125f); }},
        MeshCase{"fineTorus", [](MeshEmitter& e) { Pendulum::emitTorus(e, 7, 23, 1, 0.3f); }},
        MeshCase{"pipe", [](MeshEmitter& e) { Pendulum::emitPipe(e, 4, 1.0f, 0.125f); }},
        MeshCase{"finePipe", [](MeshEmitter& e) { Pendulum::emitPipe(e, 9, 1.0f, 0.2f); }},
        MeshCase{"u", [](MeshEmitter& e) { Base::emitU(e, 4, 184, 9.0f, 0.125f); }},
        MeshCase{"fineU", [](MeshEmitter& e) { Base::emitU(e, 7, 30, 3.0f, 0.4f); }},
        MeshCase{"floor", [](MeshEmitter& e) { Base::emitFloor(e, 20, -10.0); }},
        MeshCase{"smallFloor", [](MeshEmitter& e) { Base::emitFloor(e, 2, -3.0); }},
        MeshCase{"pedestal", [](MeshEmitter& e) { Base::emitCylinder(e, 20, -9.0, 1.0, 1.1); }}),
    [](const ::testing::TestParamInfo<MeshCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// Counts and sizes at which a formula would divide by zero or explode build empty lists.

TEST(DegenerateMesh, CountsAndSizesWithoutAShapeEmitNothing) {
    // With the largest int, a count plus one or a product of two counts would overflow if formed
    // in int.
    const int big = std::numeric_limits<int>::max();
    const struct {
        const char*                       name;
        std::function<void(MeshEmitter&)> build;
    } cases[] = {
        {"torus, no tube facets",
         [](MeshEmitter& e) { Pendulum::emitTorus(e, 0, 184, 8, 0.125f); }},
        {"torus, negative facets",
         [](MeshEmitter& e) { Pendulum::emitTorus(e, -3, 184, 8, 0.125f); }},
        {"torus, no ring facets", [](MeshEmitter& e) { Pendulum::emitTorus(e, 4, 0, 8, 0.125f); }},
        {"torus, zero tube radius", [](MeshEmitter& e) { Pendulum::emitTorus(e, 4, 23, 1, 0.0f); }},
        {"torus, NaN tube radius",
         [](MeshEmitter& e) { Pendulum::emitTorus(e, 4, 23, 1, std::nanf("")); }},
        {"torus, huge", [big](MeshEmitter& e) { Pendulum::emitTorus(e, big, big, 8, 0.125f); }},
        {"pipe, no facets", [](MeshEmitter& e) { Pendulum::emitPipe(e, 0, 1.0f, 0.125f); }},
        {"pipe, zero diameter", [](MeshEmitter& e) { Pendulum::emitPipe(e, 4, 1.0f, 0.0f); }},
        {"pipe, huge", [big](MeshEmitter& e) { Pendulum::emitPipe(e, big, 1.0f, 0.125f); }},
        {"U, no tube facets", [](MeshEmitter& e) { Base::emitU(e, 0, 184, 9.0f, 0.125f); }},
        {"U, no arc facets", [](MeshEmitter& e) { Base::emitU(e, 4, 0, 9.0f, 0.125f); }},
        {"floor, no slices", [](MeshEmitter& e) { Base::emitFloor(e, 0, -10.0); }},
        {"floor, negative slices", [](MeshEmitter& e) { Base::emitFloor(e, -1, -10.0); }},
        {"floor, huge", [](MeshEmitter& e) { Base::emitFloor(e, 100000, -10.0); }},
        {"pedestal, no slices", [](MeshEmitter& e) { Base::emitCylinder(e, 0, -9.0, 1.0, 1.1); }},
    };
    for (const auto& c : cases) {
        MeshRecorder mesh;
        c.build(mesh);
        // The recorder adds a strip on every begin(), so even a begin/end pair without vertices
        // would fail here.
        EXPECT_TRUE(mesh.strips.empty()) << c.name;
    }
}

TEST(DegenerateMesh, SliceCountsStayWhereTheFormulasAreDefined) {
    const float nan = std::nanf("");
    // The slice count is the quotient, truncated and held between 1 and maxTesso. 184 / 0 is
    // infinite and gives the upper bound; a negative or NaN quotient gives 1. Converting infinity,
    // NaN or an oversized float to int is undefined in C++, so the bounds have to act before the
    // cast.
    const struct {
        int   arcSegments;
        float standRadius;
        int   slices;
    } stand[] = {
        {184, 9.0f, 20}, // the built-in scene
        {5, 9.0f, 1},    // fewer segments than radius: trunc gives 0
        {184, 0.0f, RzViewBounds::maxTesso},
        {184, -9.0f, 1},
        {184, nan, 1},
        {std::numeric_limits<int>::max(), 2.0f, RzViewBounds::maxTesso},
    };
    for (const auto& c : stand)
        EXPECT_EQ(Base::sliceCount(c.arcSegments, c.standRadius), c.slices)
            << c.arcSegments << " / " << c.standRadius;

    // The lower bound here is minTesso, not 1 as for the stand, and 0 / 0, a NaN, lands on it.
    const struct {
        float  arcSegments;
        double ringRadius;
        int    slices;
    } weight[] = {
        {184, 8.0, 23},
        {0, 0.0, static_cast<int>(RzViewBounds::minTesso)}, // 0 / 0
        {184, 0.0, static_cast<int>(RzViewBounds::maxTesso)},
        {1e9f, 1.0, static_cast<int>(RzViewBounds::maxTesso)},
    };
    for (const auto& c : weight)
        EXPECT_EQ(Pendulum::weightSliceCount(c.arcSegments, c.ringRadius), c.slices)
            << c.arcSegments << " / " << c.ringRadius;
}

TEST(DegenerateMesh, ViewBoundsClampSettingsIntoTheSafeRange) {
    using B         = RzViewBounds;
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(B::clampTessi(4), 4u);
    EXPECT_EQ(B::clampTessi(0), B::minTessi);
    // The comparison has to be unsigned: as a 32-bit int this value would turn negative and clamp
    // to the minimum instead.
    EXPECT_EQ(B::clampTessi(4000000000u), B::maxTessi);
    EXPECT_EQ(B::clampTesso(23), 23u);
    EXPECT_EQ(B::clampTesso(0), B::minTesso);
    EXPECT_EQ(B::clampTesso(1u << 31), B::maxTesso);
    EXPECT_EQ(B::clampRadius(0.125f), 0.125f);
    EXPECT_EQ(B::clampRadius(0.0f), B::minRadius);
    EXPECT_EQ(B::clampRadius(-1.0f), B::minRadius);
    EXPECT_EQ(B::clampRadius(7.0f), B::maxRadius);
    // NaN and infinity take the default radius, not the nearest bound, unlike a finite value that
    // is too large, such as the 7 above.
    EXPECT_EQ(B::clampRadius(std::nanf("")), B::defaultRadius);
    EXPECT_EQ(B::clampRadius(inf), B::defaultRadius);
    // Unlike the clamps, this sets no range: a finite value of any size comes back as it is, and
    // the second argument replaces only NaN and the infinities.
    EXPECT_EQ(B::finiteOr(-1e9f, 1.0f), -1e9f);
    EXPECT_EQ(B::finiteOr(std::nanf(""), 12.0f), 12.0f);
    EXPECT_EQ(B::finiteOr(-inf, 12.0f), 12.0f);
    // One border between finite and infinite for both: the largest float is finite.
    const float largest = std::numeric_limits<float>::max();
    for (const float v : {3.2e38f, largest, -3.2e38f, -largest}) {
        EXPECT_EQ(B::clampRadius(v), v > 0 ? B::maxRadius : B::minRadius) << v;
        EXPECT_EQ(B::finiteOr(v, 12.0f), v) << v;
    }
    EXPECT_EQ(B::clampRadius(1e30f), B::clampRadius(3.2e38f));
    // The minimum outer tessellation keeps the stand's slice count at least 1 for any ring count.
    for (int rings = 1; rings <= 64; ++rings)
        EXPECT_GE(static_cast<int>(static_cast<float>(rings * static_cast<int>(B::minTesso)) /
                                   static_cast<float>(rings + 1)),
                  1);
}

// ---------------------------------------------------------------------------------------------
// The floor plane and the shadow projection.

TEST(Shadow, FindPlaneThroughThreeFloorPointsFacesUp) {
    // The order of the points decides which way the normal faces. From r, the edges to p and q are
    // (0, 0, 1) and (1, 0, 0), whose cross product is (0, 1, 0); exchanging p and q would turn it
    // down.
    for (const float h : {-10.0f, 0.0f, 3.5f}) {
        const float p[3] = {0, h, 1}, q[3] = {1, h, 0}, r[3] = {0, h, 0};
        float       plane[4];
        findPlane(plane, p, q, r);
        EXPECT_FLOAT_EQ(plane[0], 0);
        EXPECT_FLOAT_EQ(plane[1], 1);
        EXPECT_FLOAT_EQ(plane[2], 0);
        // The plane is stored as ax + by + cz + d = 0, so the floor y = h has d = -h.
        EXPECT_FLOAT_EQ(plane[3], -h);
    }
}

TEST(Shadow, MatrixFlattensPointsOntoTheFloorAlongTheLightRay) {
    // The floor y = -10, with a light whose last component of 1 places it at a point, so its rays
    // spread out instead of running parallel.
    const float plane[4] = {0, 1, 0, 10};
    const float light[4] = {0, 13, -1, 1};
    float       m[4][4];
    shadowMatrix(m, plane, light);
    // The light's height above the plane: 1 * 13 + 10 = 23.
    EXPECT_FLOAT_EQ(m[0][0], 23); // d on the diagonal where the plane has no component
    // All points lie between the floor and the light's height of 13. For (-3, 8, 2) the ray drops
    // 5 to the point and 23 to the floor, so the offset from the light grows by 4.6 and the shadow
    // falls at (-13.8, -10, 12.8). The last point, 0.1 below the light, is thrown 230 times as
    // far.
    const float points[][3] = {{0, 0, 0}, {9, 0, 0}, {-3, 8, 2}, {1, -9.5f, -4}, {5, 12.9f, 5}};
    for (const auto& p : points) {
        // glMultMatrixf reads each group of four as a column: image = sum_j m[j] * p_j.
        float       image[4] = {0, 0, 0, 0};
        const float in[4]    = {p[0], p[1], p[2], 1};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                image[i] += m[j][i] * in[j];
        // The division by the fourth component is what makes shadows spread with height; for a
        // point light that component changes from point to point. GL does the same division when
        // it draws.
        const float x = image[0] / image[3], y = image[1] / image[3], z = image[2] / image[3];
        EXPECT_NEAR(y, -10.0f, 1e-3f) << p[0] << " " << p[1] << " " << p[2];
        // On the line from the light through the point: the cross product vanishes.
        const float a[3] = {p[0] - light[0], p[1] - light[1], p[2] - light[2]};
        const float b[3] = {x - light[0], y - light[1], z - light[2]};
        EXPECT_NEAR(a[1] * b[2] - a[2] * b[1], 0, 1e-2f);
        EXPECT_NEAR(a[2] * b[0] - a[0] * b[2], 0, 1e-2f);
        EXPECT_NEAR(a[0] * b[1] - a[1] * b[0], 0, 1e-2f);
    }
}

} // namespace
