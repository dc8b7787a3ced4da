// FloorCache: the kept start of a still view's frame (see FloorCache.h).
#define GL_GLEXT_PROTOTYPES 1 // framebuffer objects (OpenGL 3.0), checked for before use
#include "FloorCache.h"

#include "Diagnostics.h"

#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool haveFramebufferObjects() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version && std::atoi(version) >= 3) return true;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(extensions, "GL_ARB_framebuffer_object");
}

// The component type of the depth buffer of `frame` (0: the default framebuffer), bound for
// drawing.
GLint depthTypeOf(GLuint frame) {
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER,
                                          frame == 0 ? GL_DEPTH : GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &type);
    return type;
}

// The renderbuffer format that holds the default framebuffer's depth (and stencil) exactly, or
// GL_NONE. A copy of depth needs the same format on both sides.
GLenum depthFormatFor(GLint depthBits, GLint stencilBits, GLint type) {
    if (stencilBits != 0 && stencilBits != 8) return GL_NONE;
    const bool stencil = stencilBits == 8;
    if (type == GL_FLOAT)
        return depthBits == 32 ? (stencil ? GL_DEPTH32F_STENCIL8 : GL_DEPTH_COMPONENT32F) : GL_NONE;
    switch (depthBits) {
    case 16:
        return stencil ? GL_NONE : GL_DEPTH_COMPONENT16;
    case 24:
        return stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
    case 32:
        return stencil ? GL_NONE : GL_DEPTH_COMPONENT32;
    default:
        return GL_NONE;
    }
}

} // namespace

FloorCache::~FloorCache() {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (colour) glDeleteTextures(1, &colour);
    if (depth) glDeleteRenderbuffers(1, &depth);
}

void FloorCache::fail(const char* reason) {
    diagnostics::reportf("the floor is drawn every frame: %s", reason);
    failed = true;
    stored = false;
}

// Called with the frame's framebuffer bound for drawing; may leave other framebuffers bound (the
// caller puts its bindings back). Reads no GL errors: every way a copy could fail (no framebuffer
// objects, formats that differ, an incomplete buffer, storage that could not be had) is asked
// about directly, so errors the rest of the program raised stay for their owners to read.
bool FloorCache::prepare(int w, int h, GLuint frame) {
    if (failed) return false;
    if (!checked) {
        checked = true;
        if (!haveFramebufferObjects()) {
            fail("this OpenGL has no framebuffer objects");
            return false;
        }
        GLint r = 0, g = 0, b = 0, a = 0, z = 0, s = 0, samples = 0;
        glGetIntegerv(GL_RED_BITS, &r);
        glGetIntegerv(GL_GREEN_BITS, &g);
        glGetIntegerv(GL_BLUE_BITS, &b);
        glGetIntegerv(GL_ALPHA_BITS, &a);
        glGetIntegerv(GL_DEPTH_BITS, &z);
        glGetIntegerv(GL_STENCIL_BITS, &s);
        glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
        const GLenum depthFormat = depthFormatFor(z, s, depthTypeOf(frame));
        if (r != 8 || g != 8 || b != 8 || (a != 0 && a != 8) || samples != 0 ||
            depthFormat == GL_NONE) {
            char reason[160];
            std::snprintf(reason, sizeof reason,
                          "no off-screen buffer matches the frame's (colour %d/%d/%d/%d, depth %d, "
                          "stencil %d, multisample %d)",
                          r, g, b, a, z, s, samples);
            fail(reason);
            return false;
        }
        copied = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (s ? GL_STENCIL_BUFFER_BIT : 0);
        frameDepthBits   = z;
        frameStencilBits = s;
        glGenFramebuffers(1, &framebuffer);
        glGenTextures(1, &colour);
        glGenRenderbuffers(1, &depth);
        depthStorage = depthFormat;
    }
    if (w == width && h == height) return true;

    GLint renderbufferLimit = 0, textureLimit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferLimit);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureLimit);
    if (w > renderbufferLimit || h > renderbufferLimit || w > textureLimit || h > textureLimit) {
        if (!warnedSize)
            diagnostics::reportf("the floor is drawn every frame at %d x %d: larger than an "
                                 "off-screen buffer can be",
                                 w, h);
        warnedSize = true;
        return false;
    }
    width = height = 0; // until the new storage is known to be whole
    // The colour as a texture in the memory order of an X window's pixels (blue, green, red,
    // alpha), so that where the frame has that order the copies are plain copies of memory.
    GLint boundTexture = 0, boundRenderbuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &boundRenderbuffer);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    GLint textureWidth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &textureWidth);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, depthStorage, w, h);
    GLint depthBits = 0, stencilBits = 0, depthWidth = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &depthBits);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_STENCIL_SIZE, &stencilBits);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &depthWidth);
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(boundRenderbuffer));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    const GLenum depthAttachment =
        copied & GL_STENCIL_BUFFER_BIT ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment, GL_RENDERBUFFER, depth);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, frame);
    const GLenum frameStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // A blit copies depth and stencil only between equal formats; storage that could not be had
    // shows as a size of 0.
    if (status != GL_FRAMEBUFFER_COMPLETE || frameStatus != GL_FRAMEBUFFER_COMPLETE ||
        textureWidth != w || depthWidth != w || depthBits != frameDepthBits ||
        stencilBits != frameStencilBits) {
        fail("the off-screen buffer could not be made");
        return false;
    }
    width  = w;
    height = h;
    return true;
}

// The framebuffers bound for reading and drawing when a copy starts, put back when it ends, so the
// copies leave the caller's bindings as they found them.
struct FloorCache::Bindings {
    GLint read = 0, draw = 0;
    Bindings() {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    }
    ~Bindings() {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    }
    Bindings(const Bindings&)            = delete;
    Bindings& operator=(const Bindings&) = delete;
};

// Both copies turn the picture upside down, which together changes nothing. Mesa keeps a window's
// rows top-down and an off-screen buffer's bottom-up and turns every copy between the two over;
// turned over once more the copy is a straight one, which its software renderer does as a plain
// copy of memory instead of drawing the picture with a shader. Stencil goes along (nothing draws
// with it) because a depth copy without it is not a plain copy.
bool FloorCache::store(const Key& key, int w, int h) {
    stored = false;
    if (w <= 0 || h <= 0) return false;
    const Bindings found;
    if (!prepare(w, h, static_cast<GLuint>(found.draw))) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(found.draw));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, copied, GL_NEAREST);
    kept   = key;
    stored = true;
    return true;
}

void FloorCache::restore(int x, int y, int w, int h) const {
    // The rectangle within the kept picture; rows count from the bottom in the frame and from the
    // top in the kept copy.
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + w > width ? width : x + w, y1 = y + h > height ? height : y + h;
    if (x0 >= x1 || y0 >= y1) return;
    const Bindings found;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(found.draw));
    glBlitFramebuffer(x0, height - y1, x1, height - y0, x0, y1, x1, y0, copied, GL_NEAREST);
}
