// Base: stand, floor and pedestal meshes, their drawing, and the shadow helpers (see Base.h).
#include "Base.h"

#include "RzViewSettings.h"

#include <cmath>

// Both bounds are tested on the float before the cast, because converting an out-of-range float to
// int is undefined. For example, 40 segments over radius 3 give 13.33, hence 13 slices.
int Base::sliceCount(int arcSegments, float standRadius) {
    const float quotient = static_cast<float>(arcSegments) / standRadius;
    if (!(quotient >= 1.0f)) return 1; // also NaN and a non-positive radius
    if (quotient >= static_cast<float>(RzViewBounds::maxTesso)) return RzViewBounds::maxTesso;
    return static_cast<int>(quotient);
}

// The joint list comes last because drawSphere() needs the quadric as well as slices and
// thickness. Without a quadric jointList stays 0, and drawJoint() then draws nothing.
Base::Base(int tubeCount, int arcCount, float radius, float tubeThickness, const float* standColor)
    : tubeSegments(tubeCount), arcSegments(arcCount), standRadius(radius), thickness(tubeThickness),
      color(standColor), floorHeight(-(radius + 1)), slices(sliceCount(arcCount, radius)) {
    uList        = makeU(tubeSegments, arcSegments, standRadius, thickness);
    floorList    = makeFloor(slices, floorHeight);
    // The pedestal's top is level with the arc's lowest centre line and its bottom ends 0.1 below
    // the floor. With radius 3 the top is at -3, the floor at -4 and the bottom at -4.1.
    cylinderList = makeCylinder(slices, -standRadius, 1.0, 1.1);
    quadric      = gluNewQuadric();
    if (quadric) jointList = compileList("joint", [this](MeshEmitter&) { drawSphere(); });
}

Base::~Base() {
    if (quadric) gluDeleteQuadric(quadric);
    if (uList) glDeleteLists(uList, 1);
    if (floorList) glDeleteLists(floorList, 1);
    if (cylinderList) glDeleteLists(cylinderList, 1);
    if (jointList) glDeleteLists(jointList, 1);
}

// GL reads four floats through the borrowed pointer at each call, so the table must outlive this
// object.
void Base::applyMaterial() {
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, color);
}

void Base::renderFloor() {
    applyMaterial();
    if (floorList) glCallList(floorList);
}

void Base::renderBase() {
    applyMaterial();
    drawBase();
}

void Base::renderShadow() {
    drawBase();
}

void Base::drawJoint() {
    if (jointList && !plainDrawing)
        glCallList(jointList);
    else
        drawSphere();
}

// The radius is four times that of the tube, which is thickness / 2, so the joint covers the
// tube's open end.
void Base::drawSphere() {
    if (!quadric) return;
    gluQuadricDrawStyle(quadric, GLU_FILL);
    gluQuadricNormals(quadric, GLU_SMOOTH);
    gluSphere(quadric, 2 * thickness, slices, slices);
}

void Base::drawBase() {
    glPushMatrix();
    glTranslatef(-standRadius, 0, 0);
    drawJoint();
    glPopMatrix();

    glPushMatrix();
    glTranslatef(standRadius, 0, 0);
    drawJoint();
    glPopMatrix();

    glPushMatrix();
    // A half turn about x maps (x, y, z) to (x, -y, -z). Being a rotation and not a mirroring, it
    // keeps the winding, so the outside faces stay front faces.
    glRotatef(-180, 1, 0, 0); // the arc is built standing; it hangs below the chain
    if (uList) glCallList(uList);
    glPopMatrix();

    glPushMatrix();
    if (cylinderList) glCallList(cylinderList);
    glPopMatrix();
}

GLuint Base::makeU(int tubeSegments, int arcSegments, float radius, float thickness) {
    return compileList("stand", [&](MeshEmitter& out) {
        emitU(out, tubeSegments, arcSegments, radius, thickness);
    });
}

GLuint Base::makeFloor(int slices, double y) {
    return compileList("floor", [&](MeshEmitter& out) { emitFloor(out, slices, y); });
}

GLuint Base::makeCylinder(int slices, double y, double radius, double height) {
    return compileList("pedestal",
                       [&](MeshEmitter& out) { emitCylinder(out, slices, y, radius, height); });
}

// Emits one strip per facet around the tube, each running the whole half circle from +R to -R,
// where the joints sit. With nt = 4 and na = 10 that is 4 strips of 22 vertices, 88 in all,
// checked before the first begin so that a refused mesh emits nothing.
void Base::emitU(MeshEmitter& out, int nt, int na, float R, float d) {
    if (nt <= 0 || na <= 0) return;
    if (exceedsListLimit(static_cast<long long>(nt) * (na + 1LL) * 2, "stand")) return;
    const double r = d / 2.0;
    for (int i = 0; i < nt; ++i) {
        out.begin(GL_QUAD_STRIP);
        for (int j = 0; j <= na; ++j) {
            const double phi = j * pi / na;
            const double cp = std::cos(phi), sp = std::sin(phi);
            // Taking the i + 1 edge first winds the quads counter-clockwise seen from outside,
            // GL's default front. The modulo gives the last strip exactly the first strip's edge,
            // so the tube closes without a crack.
            for (int k = 1; k >= 0; --k) {
                // Half a facet of turn: four facets make a square tube facing out, in, +z, -z.
                const double theta = twopi * (((i + k) % nt) + 0.5) / nt;
                const double rho   = R + r * std::cos(theta);
                const double x = rho * cp, y = rho * sp, z = r * std::sin(theta);
                // Subtracting the tube's centre point at this phi leaves the outward radial
                // vector. Its length is the tube radius, so d must not be zero.
                const double nx = x - R * cp, ny = y - R * sp, nz = z;
                const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
                out.normal(static_cast<float>(nx / length), static_cast<float>(ny / length),
                           static_cast<float>(nz / length));
                out.vertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
            }
        }
        out.end();
    }
}

// Rings are 30 / N wide and start at i0, which leaves a hole no wider than the pedestal's radius
// of 1. With s = 13, N is 65 and i0 is 2, so the hole's radius is 0.92. Below s = 6, i0 is 0 and
// the disc reaches the centre.
void Base::emitFloor(MeshEmitter& out, int s, double y) {
    if (s <= 0) return;
    const int N  = 5 * s;
    const int i0 = static_cast<int>(N / 30.0);
    if (exceedsListLimit((N + 1LL - i0) * (N + 1LL) * 2, "floor")) return;
    const float fy = static_cast<float>(y);
    // The last ring's outer edge uses i + 1, so the floor ends one ring beyond 30, at 30.46 for N
    // = 65.
    for (int i = i0; i <= N; ++i) {
        out.begin(GL_QUAD_STRIP);
        for (int j = 0; j <= N; ++j) {
            const float  alpha = static_cast<float>(j) * twopi / static_cast<float>(N);
            const double ca    = std::cos(static_cast<double>(alpha));
            const double sa    = std::sin(static_cast<double>(alpha));
            for (int k = 1; k >= 0; --k) {
                const float rho = static_cast<float>((i + k) * 30.0 / N);
                out.normal(0, 1, 0);
                out.vertex(static_cast<float>(rho * ca), fy, static_cast<float>(rho * sa));
            }
        }
        out.end();
    }
}

// Two strips of 2(s + 1) vertices each make up the count that is checked, 56 for s = 13.
void Base::emitCylinder(MeshEmitter& out, int s, double y, double r, double h) {
    if (s <= 0) return;
    if (exceedsListLimit((s + 1LL) * 4, "pedestal")) return;
    const float fy = static_cast<float>(y), bottom = static_cast<float>(y - h);

    out.begin(GL_TRIANGLE_STRIP); // the top disc, its rim normals leaning out to soften the edge
    for (int i = 0; i <= s; ++i) {
        const float  alpha = static_cast<float>(i) * twopi / static_cast<float>(s);
        const double ca    = std::cos(static_cast<double>(alpha));
        const double sa    = std::sin(static_cast<double>(alpha));
        for (int k = 1; k >= 0; --k) {
            const double x = k * r * ca, z = k * r * sa;
            if (k == 1) {
                // The rim normal is (x, 2, z) normalised, which for r = 1 leans about 27 degrees
                // away from vertical.
                const double length = std::sqrt(x * x + z * z + 4);
                out.normal(static_cast<float>(x / length), static_cast<float>(2 / length),
                           static_cast<float>(z / length));
            } else {
                out.normal(0, 1, 0);
            }
            out.vertex(static_cast<float>(x), fy, static_cast<float>(z));
        }
    }
    out.end();

    out.begin(GL_QUAD_STRIP); // the wall, a full turn facing out, reaching below the floor
    // Counting down keeps the top-then-bottom vertex pairs counter-clockwise from outside;
    // counting up would turn the wall inside out.
    for (int m = s; m >= 0; --m) {
        const float  alpha  = static_cast<float>(m) * twopi / static_cast<float>(s);
        const double x      = r * std::cos(static_cast<double>(alpha));
        const double z      = r * std::sin(static_cast<double>(alpha));
        const double length = std::sqrt(x * x + z * z);
        const float  nx = static_cast<float>(x / length), nz = static_cast<float>(z / length);
        out.normal(nx, 0, nz);
        out.vertex(static_cast<float>(x), fy, static_cast<float>(z));
        out.normal(nx, 0, nz);
        out.vertex(static_cast<float>(x), bottom, static_cast<float>(z));
    }
    out.end();
}

// The order of the points sets the normal's sign: swapping q and r flips it, and collinear points
// give all zeros. For example, (0,-4,0), (0,-4,1), (1,-4,0) give (0, 1, 0, 4), the plane y = -4
// facing up.
void findPlane(float plane[4], const float p[3], const float q[3], const float r[3]) {
    const float u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const float w[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    plane[0]         = u[1] * w[2] - u[2] * w[1];
    plane[1]         = -(u[0] * w[2] - u[2] * w[0]);
    plane[2]         = u[0] * w[1] - u[1] * w[0];
    plane[3]         = -(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2]);
}

// Maps v to d * v - (plane . v) * light, so a point on the plane is only scaled by d and the
// divide by w restores it. With plane (0,1,0,4) and light (0,6,0,1), d is 10 and (1,1,0) becomes
// (10,-20,0,5), which is (2,-4,0).
void shadowMatrix(float matrix[4][4], const float plane[4], const float light[4]) {
    const float d =
        plane[0] * light[0] + plane[1] * light[1] + plane[2] * light[2] + plane[3] * light[3];
    // The first index is the column, as glMultMatrixf reads column by column; swapping i and j
    // would transpose the projection.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            matrix[i][j] = (i == j ? d : 0.0f) - light[j] * plane[i];
}
