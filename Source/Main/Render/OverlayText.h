// OverlayText: short lines of text drawn over the scene (the clock overlay), from glyphs made once
// into an alpha texture, every frame's lines one array of textured quads drawn at once, sized by
// an integer scale (a HiDPI screen's, a Wayland output's buffer scale). The glyphs come from one
// of two sources:
//   - GLUT's 18-pixel Helvetica bitmaps, read from the font record the GLUT library exports
//     (no GLUT start, no display needed), at scale 1. Pixel for pixel what glutBitmapCharacter
//     draws. Where the record is not as expected, GLUT is started and each glyph drawn once
//     off-screen and read back (a GL without framebuffer objects keeps them in glBitmap lists).
//   - Pango's rendering of a sans face 18 x scale pixels high, smoothed: at scale 2 and more, and
//     wherever GLUT's glyphs cannot be had.
// It owns its texture (and lists); use and destroy it with the GL context it drew in current.
// draw() sets up its own pixel projection and saves and restores every piece of GL state it
// touches, so the scene around it sees no change.
#pragma once

#include <GL/gl.h>

#include <functional>
#include <utility>

class OverlayText {
public:
    // One line: `length` characters of `text` (printable ASCII; other bytes draw nothing) with the
    // pen starting at (x, y) of the unscaled 18-pixel layout, from the viewport's lower-left
    // corner. As with a bitmap's raster position, a line whose start lies outside the viewport
    // is not drawn.
    struct Line {
        int         x, y;
        const char* text;
        int         length;
    };

    // Starts GLUT where its font record cannot be read. Called at most once per OverlayText, the
    // first time GLUT's glyphs are wanted and not readable, with the context current; true when
    // GLUT is started and its fonts may be drawn. Without one, that fallback is taken only if the
    // process has started GLUT already.
    using GlutStarter = std::function<bool()>;

    enum class Glyphs { none, glut, pango }; // none: not made yet, or none could be made

    static constexpr int maxScale  = 8;   // larger requests are drawn at this scale
    static constexpr int maxGlyphs = 256; // characters one draw shows; the rest are left out

    OverlayText() = default;
    ~OverlayText(); // frees the lists and the texture; the context must be current

    OverlayText(const OverlayText&)            = delete;
    OverlayText& operator=(const OverlayText&) = delete;

    // Values below 1 count as 1. A new scale makes new glyphs at the next draw.
    void setScale(int scale);
    int  scale() const { return scale_; }

    void setGlutStarter(GlutStarter starter) { startGlut_ = std::move(starter); }

    // Whether GLUT's glyphs may come from its font record (on by default); off, they are drawn
    // through GLUT and read back, as where the record is not as expected. Takes effect when the
    // glyphs are next made.
    void useGlutFontRecord(bool use) { useGlutRecord_ = use; }

    // Draws the lines in `grey` (0..1) over the current viewport, positions and glyphs multiplied
    // by the scale. Nothing on an empty viewport. The first call after a change of scale makes
    // the glyphs; later calls allocate nothing. When no glyphs can be had (no font, a texture
    // the GL refuses) it says why on stderr once and draws nothing.
    void draw(const Line* lines, int count, float grey);

    Glyphs glyphs() const { return glyphs_; } // the source of the glyphs the last draw used

private:
    // Where a glyph's quad lies from the pen (x right, y up, pixels) and in the atlas.
    struct Glyph {
        int   left = 0, bottom = 0, width = 0, height = 0; // width 0: nothing to draw
        int   advance = 0;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0; // v0 at the quad's bottom edge
    };
    struct Bitmap; // one glyph's picture while the atlas is made

    bool makeGlyphs();
    bool makeGlutGlyphs();
    bool readGlutGlyphs(Bitmap* bitmaps);      // GLUT's bitmaps from its font record, unstarted
    bool captureGlutGlyphs(Bitmap* bitmaps);   // GLUT's bitmaps read back from an off-screen frame
    bool makeGlutLists();                      // without framebuffer objects
    bool makePangoGlyphs(const char** reason); // *reason: why not, when false
    bool makeAtlas(Bitmap* bitmaps, const char** reason);
    void freeGlyphs();
    void drawQuads(const Line* lines, int count, const GLint viewport[4]);
    void drawLists(const Line* lines, int count, const GLint viewport[4]);

    int         scale_ = 1;
    GlutStarter startGlut_;
    bool        glutTried_    = false; // the starter ran (it runs once)
    Glyphs      glyphs_       = Glyphs::none;
    int         madeScale_    = 0;     // the scale the glyphs were made at; 0: not made
    bool        failed_       = false; // no glyphs at madeScale_; said so once
    bool        arrayBuffers_ = false; // the GL has buffer objects (whose binding the quads clear)
    GLuint      listBase_     = 0; // GLUT's glyphs as 256 glBitmap lists, where there is no atlas
    GLuint      texture_      = 0; // the glyph atlas
    Glyph       glyph_[128]{};     // ASCII
    float       quads_[maxGlyphs * 16]{}; // x, y, u, v of each corner of each quad drawn

    bool useGlutRecord_ = true; // see useGlutFontRecord
};
