// MeshEmitter: the list-compiling helpers shared by every mesh builder (see MeshEmitter.h).
#include "MeshEmitter.h"

#include "Diagnostics.h"

#include <cstdio>

bool exceedsListLimit(long long vertices, const char* what) {
    // The limit itself passes: 8388608 vertices are accepted, 8388609 are refused and reported.
    if (vertices <= maxListVertices) return false;
    diagnostics::reportf("%s: %lld vertices exceed the limit of %lld; the mesh is left empty", what,
                         vertices, maxListVertices);
    return true;
}

GLuint openList(const char* what, ListNameSource names) {
    const GLuint name = names(1);
    if (name == 0) {
        diagnostics::reportf(
            "%s: no display list could be made (glGenLists gave none, GL error 0x%04x); "
            "the mesh is not drawn",
            what, glGetError());
        return 0;
    }
    // GL_COMPILE records the calls without drawing them. The list stays open on return, so the
    // caller must close it with glEndList, as compileList does.
    glNewList(name, GL_COMPILE);
    return name;
}
