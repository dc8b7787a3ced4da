// MeshEmitter: where the mesh builders send their geometry — one normal before each vertex,
// between begin and end. Production code compiles the stream into a GL display list
// (GLMeshEmitter); tests capture it to check counts, extents and winding without pixels.
// An emitter owns nothing; the builder that is handed one only borrows it for the call.
#pragma once

#include <GL/gl.h>

class MeshEmitter {
public:
    virtual void begin(GLenum mode)                = 0;
    virtual void normal(float x, float y, float z) = 0;
    virtual void vertex(float x, float y, float z) = 0;
    virtual void end()                             = 0;

protected:
    MeshEmitter()                              = default;
    MeshEmitter(const MeshEmitter&)            = default;
    MeshEmitter& operator=(const MeshEmitter&) = default;
    ~MeshEmitter()                             = default; // never deleted through this type
};

// Straight to glBegin / glNormal3f / glVertex3f / glEnd (inside glNewList .. glEndList).
class GLMeshEmitter final : public MeshEmitter {
public:
    void begin(GLenum mode) override { glBegin(mode); }
    void normal(float x, float y, float z) override { glNormal3f(x, y, z); }
    void vertex(float x, float y, float z) override { glVertex3f(x, y, z); }
    void end() override { glEnd(); }
};

// The shared single-precision 2 pi of every full-circle angle in the meshes, and the double pi of
// the stand's half circle and of radians turned into degrees for OpenGL.
inline constexpr float  twopi = 6.28318530717958647692f;
inline constexpr double pi    = 3.141592653589793;

// The most vertices one builder compiles into a list; a larger request builds an empty list (and
// says so on stderr) instead of exhausting memory. The bounded settings stay far below it.
inline constexpr long long maxListVertices = 1LL << 23;

// True (with one line on stderr naming the mesh) when `vertices` exceed maxListVertices.
bool exceedsListLimit(long long vertices, const char* what);

// Where display-list names come from; glGenLists but in tests.
using ListNameSource = GLuint (*)(GLsizei range);

// Takes one name from `names` and opens it for compiling. 0 when no list could be made: then
// one line on stderr names the mesh and why, and nothing is opened (glNewList(0) would fail and
// leave the geometry to be drawn at once, in the wrong place).
GLuint openList(const char* what, ListNameSource names);

// Compiles what `build` emits into a new display list (not executed) and returns its name; 0,
// without calling `build`, when no list could be made. Calling list 0 draws nothing.
template <class Build>
GLuint compileList(const char* what, Build&& build, ListNameSource names = glGenLists) {
    const GLuint name = openList(what, names);
    if (name == 0) return 0;
    GLMeshEmitter emitter;
    build(emitter);
    glEndList();
    return name;
}
