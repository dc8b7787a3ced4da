// OverlayText: short lines of text drawn over the scene (the clock overlay), from glyphs made once
// and replayed from display lists every frame, sized by an integer scale (a HiDPI screen's, a
// Wayland output's buffer scale). The glyphs come from one of two sources:
//   - GLUT's 18-pixel Helvetica bitmaps, compiled into glBitmap lists: at scale 1 where GLUT can
//     be had (it needs an X display). Pixel for pixel what glutBitmapCharacter draws.
//   - Pango's rendering of a sans face 18 x scale pixels high, once into an alpha texture, one
//     textured quad a glyph: at scale 2 and more, and wherever GLUT cannot be had (no X display).
// It owns its display lists and its texture; use and destroy it with the GL context it drew in
// current. draw() sets up its own pixel projection and saves and restores every piece of GL state
// it touches, so the scene around it sees no change.
#pragma once

#include <GL/gl.h>

#include <functional>

class OverlayText {
public:
    // One line: `length` characters of `text` (ASCII; other bytes draw nothing) with the pen
    // starting at (x, y) of the unscaled 18-pixel layout, from the viewport's lower-left corner.
    struct Line {
        int         x, y;
        const char* text;
        int         length;
    };

    // Where GLUT's glyphs come from. Called at most once per OverlayText, the first time they are
    // wanted, with the context current; true when GLUT is started and its fonts may be drawn.
    // Without one, GLUT's glyphs are used only if the process has started GLUT already.
    using GlutStarter = std::function<bool()>;

    enum class Glyphs { none, glut, pango }; // none: not made yet, or none could be made

    static constexpr int maxScale = 8; // larger requests are drawn at this scale

    OverlayText() = default;
    ~OverlayText(); // frees the lists and the texture; the context must be current

    OverlayText(const OverlayText&)            = delete;
    OverlayText& operator=(const OverlayText&) = delete;

    // Values below 1 count as 1. A new scale makes new glyphs at the next draw.
    void setScale(int scale);
    int  scale() const { return scale_; }

    void setGlutStarter(GlutStarter starter) { startGlut_ = std::move(starter); }

    // Draws the lines in `grey` (0..1) over the current viewport, positions and glyphs multiplied
    // by the scale. Nothing on an empty viewport. The first call after a change of scale makes
    // the glyphs; later calls allocate nothing. When no glyphs can be had (no font, a texture
    // the GL refuses) it says why on stderr once and draws nothing.
    void draw(const Line* lines, int count, float grey);

    Glyphs glyphs() const { return glyphs_; } // the source of the glyphs the last draw used

private:
    bool makeGlyphs();
    bool makeGlutGlyphs();
    bool makePangoGlyphs(const char** reason); // *reason: why not, when false
    void freeGlyphs();

    int         scale_ = 1;
    GlutStarter startGlut_;
    bool        glutTried_ = false; // the starter ran (it runs once)
    Glyphs      glyphs_    = Glyphs::none;
    int         madeScale_ = 0;     // the scale the glyphs were made at; 0: not made
    bool        failed_    = false; // no glyphs at madeScale_; said so once
    GLuint      listBase_  = 0;     // 256 lists, one per byte
    GLuint      texture_   = 0;     // Pango's glyph atlas
};
