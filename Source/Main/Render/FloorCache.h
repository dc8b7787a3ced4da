// FloorCache: the start of a frame whose view stands still — the cleared buffers with the lit
// floor drawn in — kept in an off-screen colour and depth buffer, so that later frames begin with
// one copy into the frame instead of clearing and drawing the floor's twenty thousand vertices
// again. The copy is taken from the frame itself, so it holds exactly the pixels and depths the
// frame had. It owns its framebuffer object, colour texture and depth renderbuffer; build, use
// and destroy it with the GL context current.
#pragma once

#include <GL/gl.h>

class FloorCache {
public:
    // Everything the kept picture depends on that can change while the view lives.
    struct Key {
        double eye[3];      // the outside camera's eye as the view set it
        double lightEye[3]; // the eye under which the light was placed
        int    filled;      // polygon mode
        bool   shadow;      // the stand's shadow is drawn
        bool   blend;       // and blended
        int    viewport[4];
        bool   operator==(const Key&) const = default;
    };

    FloorCache() = default;
    ~FloorCache();

    FloorCache(const FloorCache&)            = delete;
    FloorCache& operator=(const FloorCache&) = delete;

    // False once the GL at hand has shown it cannot keep the frame (no framebuffer objects, a
    // frame whose formats cannot be matched, off-screen storage that could not be had); the
    // reason went to stderr once. The view then draws the floor every frame.
    bool usable() const { return !failed; }

    bool holds(const Key& key) const { return stored && key == kept; }

    // Copies the lower-left width x height pixels of the frame being drawn (colour, depth and
    // stencil, as far as the frame has them; the framebuffer bound for drawing) under `key`.
    // False when it could not. Leaves the framebuffer bindings as it found them.
    bool store(const Key& key, int width, int height);

    // Copies what store() kept into the frame being drawn, in place of clearing it and drawing
    // what it holds: all of it, or the part within the rectangle x, y, w, h (pixels from the
    // lower left). Only when holds() is true. Leaves the framebuffer bindings as it found them.
    void restore() const { restore(0, 0, width, height); }
    void restore(int x, int y, int w, int h) const;

    void forget() { stored = false; } // after a resize or anything else the key cannot see

private:
    struct Bindings;
    bool prepare(int width, int height, GLuint frame); // the framebuffer object at this size
    void fail(const char* reason);

    GLuint     framebuffer = 0, colour = 0, depth = 0; // colour a texture, depth a renderbuffer
    int        width = 0, height = 0;
    GLenum     depthStorage   = GL_NONE; // the frame's own depth (and stencil) format
    GLbitfield copied         = 0;       // the buffers a copy carries
    GLint      frameDepthBits = 0, frameStencilBits = 0;
    bool       stored = false, failed = false, checked = false, warnedSize = false;
    Key        kept{};
};
