// Base: the parts of the scene that never move — the U-shaped stand (half a torus hanging below
// the chain, a joint sphere at each tip and a pedestal under its lowest point) and the floor disc
// with a hole for the pedestal. It owns its four display lists (U, floor, pedestal, joint) and its
// quadric (released with the GL context current); it borrows its colour, which points at a static
// table.
//
// findPlane and shadowMatrix give the floor's plane and the matrix that flattens geometry onto it
// as seen from a point light, for the scene view's shadow pass.
#pragma once

#include "MeshEmitter.h"

#include <GL/gl.h>
#include <GL/glu.h>

class Base {
public:
    // Compiles the U, the floor, the pedestal and a joint; the GL context must be current.
    Base(int tubeSegments, int arcSegments, float standRadius, float thickness, const float* color);
    ~Base(); // context must be current

    Base(const Base&)            = delete;
    Base& operator=(const Base&) = delete;

    void renderFloor();   // floor with the stand's material
    void renderBase();    // stand with its material
    void renderShadow();  // stand geometry only: the shadow pass sets its own colour
    void applyMaterial(); // the stand's and floor's material alone
    void drawBase();
    void drawJoint();

    // The joints tessellated every time they are drawn, instead of replayed from their display
    // list (the same vertices); for comparing the two.
    void setPlainDrawing(bool plain) { plainDrawing = plain; }

    float getFloorHeight() const { return floorHeight; } // y of the floor: -(standRadius + 1)
    int   getSlices() const { return slices; }           // facets of floor, pedestal and joints

    // trunc(arcSegments / standRadius) in single precision, kept within 1 .. RzViewBounds::maxTesso
    // (0 would divide by zero in the floor and the pedestal).
    static int sliceCount(int arcSegments, float standRadius);

    // Each compiles one display list from the matching emit function and returns its name (0, and
    // nothing drawn, when no list could be made).
    static GLuint makeU(int tubeSegments, int arcSegments, float radius, float thickness);
    static GLuint makeFloor(int slices, double y);
    static GLuint makeCylinder(int slices, double y, double radius, double height);

    // The geometry itself. Counts <= 0 emit nothing (an empty list).
    static void emitU(MeshEmitter& out, int tubeSegments, int arcSegments, float radius,
                      float thickness);
    static void emitFloor(MeshEmitter& out, int slices, double y);
    static void emitCylinder(MeshEmitter& out, int slices, double y, double radius, double height);

private:
    void drawSphere(); // one joint at the origin, through the quadric

    int          tubeSegments;
    int          arcSegments;
    float        standRadius;
    float        thickness;
    const float* color;
    GLuint       uList        = 0;
    GLuint       floorList    = 0;
    GLuint       cylinderList = 0;
    GLuint       jointList    = 0;
    float        floorHeight;
    GLUquadric*  quadric = nullptr;
    int          slices;
    bool         plainDrawing = false;
};

// The plane through p, q and r: (q - p) x (r - p), not normalised, and its offset.
void findPlane(float plane[4], const float p[3], const float q[3], const float r[3]);

// The planar projected-shadow matrix for glMultMatrixf: flattens every point onto `plane` along
// the line through `light` (a point light when light[3] = 1).
void shadowMatrix(float matrix[4][4], const float plane[4], const float light[4]);
