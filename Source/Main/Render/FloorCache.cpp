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

GLint defaultDepthType() {
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH,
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

bool FloorCache::prepare(int w, int h) {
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
        const GLenum depthFormat = depthFormatFor(z, s, defaultDepthType());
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
    // The colour as a texture in the memory order of an X window's pixels (blue, green, red,
    // alpha), so that where the frame has that order the copies are plain copies of memory.
    GLint boundTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, depthStorage, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    const GLenum depthAttachment =
        copied & GL_STENCIL_BUFFER_BIT ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment, GL_RENDERBUFFER, depth);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
        fail("the off-screen buffer could not be made");
        return false;
    }
    width  = w;
    height = h;
    return true;
}

// Both copies turn the picture upside down, which together changes nothing. Mesa keeps a window's
// rows top-down and an off-screen buffer's bottom-up and turns every copy between the two over;
// turned over once more the copy is a straight one, which its software renderer does as a plain
// copy of memory instead of drawing the picture with a shader. Stencil goes along (nothing draws
// with it) because a depth copy without it is not a plain copy.
bool FloorCache::store(const Key& key, int w, int h) {
    stored = false;
    if (w <= 0 || h <= 0 || !prepare(w, h)) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, copied, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        fail("copying the frame into the off-screen buffer failed");
        return false;
    }
    kept   = key;
    stored = true;
    return true;
}

void FloorCache::restore() const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, copied, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
