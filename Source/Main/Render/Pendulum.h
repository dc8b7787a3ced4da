// Pendulum: one ring of the chain as drawn — a torus, two short pipes (its axle, reaching out to
// the parent ring) and a weight sphere a quarter turn from the axle. It draws itself in its
// parent's frame and leaves its own rotation on the modelview matrix, so the next ring nests
// inside it. It owns its three display lists (torus, pipe, weight) and its quadric (released with
// the GL context current); it borrows its colours, which point at static tables.
#pragma once

#include "MeshEmitter.h"
#include "ScreenBounds.h"

#include <GL/gl.h>
#include <GL/glu.h>

class Pendulum {
public:
    // Compiles the torus, one pipe and the weight; the GL context must be current. Counts above
    // INT_MAX are taken as INT_MAX (the builders then refuse them as too large).
    Pendulum(unsigned long radius, unsigned long tubeSegments, unsigned long arcSegments,
             float tubeRadius, const float* ringColor, const float* ballColor, bool alternateAxis);
    ~Pendulum(); // context must be current

    Pendulum(const Pendulum&)            = delete;
    Pendulum& operator=(const Pendulum&) = delete;

    // Angles in radians, of any size: whole turns are taken off (in double) before the angle
    // becomes degrees for OpenGL.
    void render(double angle);       // lit, with its diffuse colours
    void renderShadow(double angle); // the same geometry and transformations, no materials
    void drawPipes();
    void drawWeight();

    // Adds to `lit` (and to `shadow`, if given) points enclosing what render(angle) draws, with
    // `frame` the parent's frame as render() would find it on the modelview matrix; leaves this
    // ring's frame in `frame`, as render() leaves it on the matrix.
    void addBounds(ScreenBounds& lit, ScreenBounds* shadow, Matrix4& frame, double angle) const;

    // The weight tessellated every time it is drawn, instead of replayed from its display list
    // (the same vertices); for comparing the two.
    void setPlainDrawing(bool plain) { plainDrawing = plain; }

    // Slices and stacks of the weight: trunc(arcSegments / ringRadius), kept within
    // RzViewBounds::minTesso .. maxTesso (a zero ring radius would divide by zero).
    int        weightSlices() const { return slices; }
    static int weightSliceCount(float arcSegments, double ringRadius);

    // Each compiles one display list and returns its name (0, and nothing drawn, when no list
    // could be made).
    static GLuint makeTorus(int tubeSegments, int arcSegments, int radius, float tubeRadius);
    static GLuint makePipe(int segments, float length, float diameter);

    // The geometry itself. Counts <= 0, or a tube radius (diameter) that is not positive, emit
    // nothing (an empty list).
    static void emitTorus(MeshEmitter& out, int tubeSegments, int arcSegments, int radius,
                          float tubeRadius);
    static void emitPipe(MeshEmitter& out, int segments, float length, float diameter);

private:
    void drawSphere(); // the weight at the origin, through the quadric

    GLuint       pipeList   = 0;
    GLuint       torusList  = 0;
    GLuint       weightList = 0;
    const float* ringColor;
    const float* ballColor;
    bool         alternateAxis;
    double       ringRadius;
    float        tubeSegments;
    float        arcSegments;
    float        tubeRadius;
    GLUquadric*  quadric = nullptr;
    int          slices;
    bool         plainDrawing = false;
};
