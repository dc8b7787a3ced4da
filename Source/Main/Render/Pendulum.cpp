// Pendulum: torus and pipe meshes, and one ring's drawing (see Pendulum.h).
#include "Pendulum.h"

#include "RzViewSettings.h"

#include <climits>
#include <cmath>
#include <initializer_list>

namespace {

// Saturates instead of narrowing: where unsigned long has 64 bits, a count of 2^32 + 4 could
// otherwise come out as 4 and build a coarse ring.
int toInt(unsigned long value) {
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Turned into single-precision degrees as it stands, an angle of a long run (inner rings spin up
// to |angle| ~ 1e6 rad) would move in steps of degrees; a whole number of turns changes nothing
// drawn, so they are taken off first, exactly (fmod), in double.
float degreesOf(double angle) {
    // fmod keeps the sign, so the result stays within one turn either way: 7 rad leaves 0.717 rad,
    // about 41.07 degrees, and -7 rad gives -41.07.
    return static_cast<float>(std::fmod(angle, 2 * pi) * 180 / pi);
}

} // namespace

int Pendulum::weightSliceCount(float arcSegments, double ringRadius) {
    // RzView passes n * tesso segments for a ring of radius n, so the quotient gives tesso back
    // and the weights of its rings are equally fine, whatever their radius.
    const double quotient = arcSegments / ringRadius;
    if (!(quotient >= RzViewBounds::minTesso)) return RzViewBounds::minTesso; // also 0 / 0
    // Tested before the cast, because a non-zero count over a zero radius is infinite and
    // converting that to int is undefined.
    if (quotient >= RzViewBounds::maxTesso) return RzViewBounds::maxTesso;
    return static_cast<int>(quotient);
}

// slices is computed from the members arcSegments and ringRadius, not from parameters, so both
// must stay declared before it in the class.
Pendulum::Pendulum(unsigned long radius, unsigned long tubeCount, unsigned long arcCount,
                   float tube, const float* ring, const float* ball, bool alternate)
    : ringColor(ring), ballColor(ball), alternateAxis(alternate),
      ringRadius(static_cast<double>(radius)), tubeSegments(static_cast<float>(tubeCount)),
      arcSegments(static_cast<float>(arcCount)), tubeRadius(tube),
      slices(weightSliceCount(arcSegments, ringRadius)) {
    torusList = makeTorus(toInt(tubeCount), toInt(arcCount), toInt(radius), tubeRadius);
    // tubeRadius goes in as the pipe's diameter, so the axle is half as thick as the ring's tube.
    pipeList  = makePipe(toInt(tubeCount), 1.0f, tubeRadius);
    quadric   = gluNewQuadric();
    // The emitter goes unused because GLU issues the sphere's vertices itself. The quadric and
    // slices must be ready by now, since the list records what drawSphere() does with them.
    if (quadric) weightList = compileList("weight", [this](MeshEmitter&) { drawSphere(); });
}

Pendulum::~Pendulum() {
    if (quadric) gluDeleteQuadric(quadric);
    if (torusList) glDeleteLists(torusList, 1);
    if (pipeList) glDeleteLists(pipeList, 1);
    if (weightList) glDeleteLists(weightList, 1);
}

// The pipe mesh runs from x = 0 to 1, so the two copies span R to R + 1 on either side of the
// centre, along y for an alternate ring and x otherwise. With R = 3 they reach from 3 to 4, the
// radius RzView gives the next ring out.
void Pendulum::drawPipes() {
    const float R = static_cast<float>(ringRadius);
    glPushMatrix();
    if (alternateAxis) {
        glTranslatef(0, R, 0);
        glRotatef(90, 0, 0, 1);
    } else {
        glTranslatef(R, 0, 0);
    }
    if (pipeList) glCallList(pipeList);
    glPopMatrix();

    glPushMatrix();
    if (alternateAxis) {
        glTranslatef(0, -R, 0);
        glRotatef(-90, 0, 0, 1);
    } else {
        glTranslatef(-(R + 1), 0, 0);
    }
    if (pipeList) glCallList(pipeList);
    glPopMatrix();
}

void Pendulum::drawWeight() {
    const float R = static_cast<float>(ringRadius);
    glPushMatrix();
    if (alternateAxis)
        glTranslatef(-R, 0, 0);
    else
        glTranslatef(0, -R, 0);
    if (weightList && !plainDrawing)
        glCallList(weightList);
    else
        drawSphere();
    glPopMatrix();
}

void Pendulum::drawSphere() {
    if (!quadric) return;
    gluQuadricDrawStyle(quadric, GLU_FILL);
    gluQuadricNormals(quadric, GLU_SMOOTH);
    gluSphere(quadric, 2.5 * tubeRadius, slices, slices);
}

void Pendulum::render(double angle) {
    glMaterialfv(GL_FRONT, GL_DIFFUSE, ringColor);
    drawPipes(); // in the parent's frame, before this ring turns
    const float degrees = degreesOf(angle);
    // The turn is about the line the pipes lie on, so the axle stays in place while the weight and
    // torus swing around it. There is no push or pop here: the caller has to save the matrix
    // around the whole chain.
    if (alternateAxis)
        glRotatef(degrees, 0, 1, 0);
    else
        glRotatef(degrees, 1, 0, 0);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, ballColor);
    drawWeight();
    glMaterialfv(GL_FRONT, GL_DIFFUSE, ringColor);
    if (torusList) glCallList(torusList);
}

// The steps must match render() turn for turn, because addBounds() uses one set of frames for both
// the lit chain and its shadow.
void Pendulum::renderShadow(double angle) {
    drawPipes();
    const float degrees = degreesOf(angle);
    if (alternateAxis)
        glRotatef(degrees, 0, 1, 0);
    else
        glRotatef(degrees, 1, 0, 0);
    drawWeight();
    if (torusList) glCallList(torusList);
}

void Pendulum::addBounds(ScreenBounds& lit, ScreenBounds* shadow, Matrix4& frame,
                         double angle) const {
    const double R = ringRadius, r = tubeRadius;
    auto         both = [&](auto&& add) {
        add(lit);
        if (shadow) add(*shadow);
    };
    both([&](ScreenBounds& b) { // the pipes, in the parent's frame: a unit long, r across
        b.setFrame(frame);
        if (alternateAxis) {
            b.addBox(0, R + 0.5, 0, r / 2, 0.5, r / 2);
            b.addBox(0, -R - 0.5, 0, r / 2, 0.5, r / 2);
        } else {
            b.addBox(R + 0.5, 0, 0, 0.5, r / 2, r / 2);
            b.addBox(-R - 0.5, 0, 0, 0.5, r / 2, r / 2);
        }
    });
    const double degrees = degreesOf(angle); // the single-precision value render() turns by
    // Replaces the caller's frame, so rings have to be added from the outermost inwards, in the
    // order they are drawn.
    frame = alternateAxis ? frame.rotated(degrees, 0, 1, 0) : frame.rotated(degrees, 1, 0, 0);
    // The torus within a prism whose polygon is drawn around its outer circle; the weight within
    // the cube around its sphere.
    constexpr int sides  = 16;
    const double  step   = 2 * std::acos(-1.0) / sides;
    // Corners placed at R + r would let the polygon's edges cut inside the circle. Dividing by
    // cos(11.25 degrees) = 0.981 makes the edges touch it instead: R = 3 and r = 0.1 put the
    // corners at about 3.161.
    const double  across = (R + r) / std::cos(step / 2);
    both([&](ScreenBounds& b) {
        b.setFrame(frame);
        for (int i = 0; i < sides; ++i) {
            const double x = across * std::cos(i * step), y = across * std::sin(i * step);
            b.add(x, y, r);
            b.add(x, y, -r);
        }
        // Has to follow the sphere radius in drawSphere(), or a partly redrawn frame could leave
        // bits of the weight behind.
        const double w = 2.5 * r;
        if (alternateAxis)
            b.addBox(-R, 0, 0, w, w, w);
        else
            b.addBox(0, -R, 0, w, w, w);
    });
}

GLuint Pendulum::makeTorus(int tubeSegments, int arcSegments, int radius, float tubeRadius) {
    return compileList("ring", [&](MeshEmitter& out) {
        emitTorus(out, tubeSegments, arcSegments, radius, tubeRadius);
    });
}

GLuint Pendulum::makePipe(int segments, float length, float diameter) {
    return compileList("pipe",
                       [&](MeshEmitter& out) { emitPipe(out, segments, length, diameter); });
}

void Pendulum::emitTorus(MeshEmitter& out, int nt, int na, int R, float r) {
    if (nt <= 0 || na <= 0 || !(r > 0)) return;
    // Widened before multiplying: even with both counts at INT_MAX the product is 2^63 - 2^32,
    // which still fits.
    if (exceedsListLimit(static_cast<long long>(nt) * (na + 1LL) * 2, "ring")) return;
    for (int i = 0; i < nt; ++i) {
        out.begin(GL_QUAD_STRIP);
        for (int j = 0; j <= na; ++j) {
            // The last column reuses angle 0 exactly, so the ring closes on its first column.
            const double phi = static_cast<double>(twopi) * (j % na) / na;
            const double cp = std::cos(phi), sp = std::sin(phi);
            // The higher tube angle comes first so that the quads wind counter-clockwise seen from
            // outside; RzView culls back faces. The modulo below joins the last strip to the first
            // edge: with nt = 4, strip 3 runs between edges 0 and 3.
            for (int k = 1; k >= 0; --k) {
                // Half a facet of turn: four facets make a square tube facing out, in, +z, -z.
                const double theta = (((i + k) % nt) + 0.5) * twopi / nt;
                const double rho   = R + r * std::cos(theta);
                const double x = rho * cp, y = rho * sp, z = r * std::sin(theta);
                // The normal points from the centre of the tube's cross-section, at distance R
                // from the axis, to the vertex, so neighbouring facets share normals and shade
                // smoothly.
                const double nx = x - R * cp, ny = y - R * sp, nz = z;
                const float  length = static_cast<float>(std::sqrt(nx * nx + ny * ny + nz * nz));
                out.normal(static_cast<float>(nx / length), static_cast<float>(ny / length),
                           static_cast<float>(nz / length));
                out.vertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
            }
        }
        out.end();
    }
}

void Pendulum::emitPipe(MeshEmitter& out, int n, float L, float D) {
    const float half = D / 2;
    if (n <= 0 || !(half > 0)) return;
    if (exceedsListLimit(static_cast<long long>(n) * 4, "pipe")) return;
    for (int i = 0; i < n; ++i) {
        out.begin(GL_QUAD_STRIP); // each facet its own one-quad strip
        // The far end first, with the higher angle first within it, turns the front faces
        // outwards. The ends are left open.
        for (const float x : {L, 0.0f}) {
            for (int k = 1; k >= 0; --k) {
                const float  alpha  = static_cast<float>(i + k) * twopi / static_cast<float>(n);
                const double y      = half * std::cos(static_cast<double>(alpha));
                const double z      = half * std::sin(static_cast<double>(alpha));
                const double length = std::sqrt(y * y + z * z);
                out.normal(0, static_cast<float>(y / length), static_cast<float>(z / length));
                out.vertex(x, static_cast<float>(y), static_cast<float>(z));
            }
        }
        out.end();
    }
}
