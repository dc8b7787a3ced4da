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

// The shared single-precision 2 pi of every full-circle angle in the meshes.
inline constexpr float twopi = 6.28318530717958647692f;

// Compiles what `build` emits into a new display list (not executed) and returns its name.
template <class Build> GLuint compileList(Build&& build) {
    const GLuint  name = glGenLists(1);
    GLMeshEmitter emitter;
    glNewList(name, GL_COMPILE);
    build(emitter);
    glEndList();
    return name;
}

// The most vertices one builder compiles into a list; a larger request builds an empty list (and
// says so on stderr) instead of exhausting memory. The bounded settings stay far below it.
inline constexpr long long maxListVertices = 1LL << 23;

// True (with one line on stderr naming the mesh) when `vertices` exceed maxListVertices.
bool exceedsListLimit(long long vertices, const char* what);
