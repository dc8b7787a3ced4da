// OverlayText: glyphs made once into an atlas, from GLUT's bitmaps or Pango's rendering, and
// every frame's lines drawn as one array of quads (see OverlayText.h).
#define GL_GLEXT_PROTOTYPES 1 // framebuffer and buffer objects, checked for before use
#include "OverlayText.h"

#include "Diagnostics.h"
#include "Toolkit.h"

#include <GL/freeglut.h>
#include <GL/glext.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// One glyph's picture while the atlas is made: coverage 0..255, rows bottom-up.
struct OverlayText::Bitmap {
    // left and bottom are the picture's lower-left corner relative to the pen on the baseline, so
    // bottom is negative for a letter that hangs below it. advance is how far the pen then moves.
    int                        left = 0, bottom = 0, width = 0, height = 0, advance = 0;
    // Holds width * height bytes without row padding. Empty means a glyph with nothing to draw,
    // such as the space, whose advance still counts.
    std::vector<unsigned char> alpha;
};

namespace {

constexpr int listCount  = 256; // one list per byte of text, where GLUT's glyphs are lists
constexpr int basePixels = 18;  // GLUT's Helvetica 18: the em of the unscaled face
// The atlas holds printable ASCII; Pango's glyphs get a pixel of room for their smoothed edges.
constexpr int  firstPrintable = 32, lastPrintable = 126;
constexpr int  cellPadding     = 1;
constexpr char pangoFamilies[] = "Helvetica, Sans";

// Doubles from 1, so 100 gives 128, 128 stays 128, and 0 gives 1. v must not exceed 2^30, the
// largest power of two an int holds.
int powerOfTwoAtLeast(int v) {
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// atof reads the leading number of the version string and stops at the text behind it, so a string
// starting "2.1 " gives 2.1. With no string the result is 0, which fails each version test made
// here.
double glVersion() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version ? std::atof(version) : 0;
}

bool haveFramebufferObjects() {
    if (glVersion() >= 3) return true;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(extensions, "GL_ARB_framebuffer_object");
}

// freeglut's record of a bitmap font, as its library lays it out. The public header names fonts
// by number only, and drawing one needs GLUT started (its own display connection, a few tens of
// milliseconds); the record is data the library exports, read here without starting anything.
struct GlutFontRecord {
    const char*           name;
    int                   quantity;     // characters in `characters`
    int                   height;       // rows of every bitmap
    const unsigned char** characters;   // each: its width, then rows bottom-up, bytes MSB first
    float                 xorig, yorig; // the bitmap's origin from the raster position
};

// GLUT's Helvetica 18, the font the overlay draws, where the loaded GLUT holds it as expected.
const GlutFontRecord* glutHelvetica18() {
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&glutBitmapCharacter), &where) == 0 || !where.dli_fname)
        return nullptr;
    void* library = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD); // already loaded: no new
    if (!library) return nullptr;
    const auto* font = static_cast<const GlutFontRecord*>(dlsym(library, "fgFontHelvetica18"));
    dlclose(library); // drops the reference taken above; GLUT stays loaded as before
    constexpr char expected[] = "-adobe-helvetica-medium-r-normal--18-";
    if (!font || !font->name || std::strncmp(font->name, expected, sizeof expected - 1) != 0 ||
        font->quantity <= lastPrintable || font->height <= 0 || font->height > 64 ||
        !font->characters || !(std::fabs(font->xorig) <= 64) || !(std::fabs(font->yorig) <= 64))
        return nullptr;
    return font;
}

// Keeps the box of a glyph picture's lit pixels (`lit(x, y)` over width x height, rows bottom-up)
// as the glyph's coverage, its lower left `left`, `bottom` from the pen plus the box's offset.
// False, and the glyph left without ink, when nothing is lit (the space).
template <class Glyph, class Lit>
bool keepLitBox(Glyph& b, int width, int height, int left, int bottom, Lit lit) {
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (lit(x, y)) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    if (maxX < 0) return false;
    b.left   = left + minX;
    b.bottom = bottom + minY;
    b.width  = maxX - minX + 1;
    b.height = maxY - minY + 1;
    b.alpha.assign(static_cast<std::size_t>(b.width) * b.height, 0);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (lit(minX + x, minY + y)) b.alpha[static_cast<std::size_t>(y) * b.width + x] = 255;
    return true;
}

// The state the overlay sets, read before and put back after, piece by piece: glPushAttrib's
// groups would copy and re-apply far more (every light, every texture unit), which costs more
// than the text itself. The raster position is left where the text ends, as GLUT leaves it.
class SavedState {
public:
    // `textured` must match the way of drawing: drawQuads changes the larger set of state,
    // drawLists just the smaller one. Passing false skips the further queries, and the destructor
    // then leaves that state alone.
    explicit SavedState(bool textured = true) : textured_(textured) {
        lighting_  = glIsEnabled(GL_LIGHTING);
        depthTest_ = glIsEnabled(GL_DEPTH_TEST);
        glGetIntegerv(GL_SHADE_MODEL, &shadeModel_);
        glGetIntegerv(GL_MATRIX_MODE, &matrixMode_);
        glGetIntegerv(GL_LIST_BASE, &listBase_);
        glGetFloatv(GL_CURRENT_COLOR, colour_);
        if (!textured_) return;
        cullFace_      = glIsEnabled(GL_CULL_FACE);
        polygonSmooth_ = glIsEnabled(GL_POLYGON_SMOOTH);
        texture2d_     = glIsEnabled(GL_TEXTURE_2D);
        blend_         = glIsEnabled(GL_BLEND);
        // This query returns two values, front and back, which is why polygonMode_ is an array and
        // the destructor sets the two faces separately.
        glGetIntegerv(GL_POLYGON_MODE, polygonMode_);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode_);
        glGetIntegerv(GL_BLEND_SRC, &blendSrc_);
        glGetIntegerv(GL_BLEND_DST, &blendDst_);
        alphaTest_ = glIsEnabled(GL_ALPHA_TEST);
        glGetIntegerv(GL_ALPHA_TEST_FUNC, &alphaFunc_);
        glGetFloatv(GL_ALPHA_TEST_REF, &alphaRef_);
    }
    ~SavedState() {
        enable(GL_LIGHTING, lighting_);
        enable(GL_DEPTH_TEST, depthTest_);
        glShadeModel(static_cast<GLenum>(shadeModel_));
        glListBase(static_cast<GLuint>(listBase_));
        glColor4fv(colour_);
        if (textured_) {
            enable(GL_CULL_FACE, cullFace_);
            enable(GL_POLYGON_SMOOTH, polygonSmooth_);
            enable(GL_TEXTURE_2D, texture2d_);
            enable(GL_BLEND, blend_);
            glPolygonMode(GL_FRONT, static_cast<GLenum>(polygonMode_[0]));
            glPolygonMode(GL_BACK, static_cast<GLenum>(polygonMode_[1]));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode_);
            glBlendFunc(static_cast<GLenum>(blendSrc_), static_cast<GLenum>(blendDst_));
            enable(GL_ALPHA_TEST, alphaTest_);
            glAlphaFunc(static_cast<GLenum>(alphaFunc_), alphaRef_);
        }
        // The matrix mode is put back, but not the matrices: whoever pushes onto a matrix stack
        // must pop it before this object goes.
        glMatrixMode(static_cast<GLenum>(matrixMode_));
    }
    SavedState(const SavedState&)            = delete;
    SavedState& operator=(const SavedState&) = delete;

    static void enable(GLenum capability, GLboolean on) {
        if (on)
            glEnable(capability);
        else
            glDisable(capability);
    }

private:
    bool      textured_;
    GLboolean lighting_ = GL_FALSE, depthTest_ = GL_FALSE, cullFace_ = GL_FALSE;
    GLboolean polygonSmooth_ = GL_FALSE, texture2d_ = GL_FALSE, blend_ = GL_FALSE;
    GLboolean alphaTest_  = GL_FALSE;
    GLint     alphaFunc_  = GL_ALWAYS;
    GLfloat   alphaRef_   = 0;
    GLint     shadeModel_ = 0, matrixMode_ = 0, listBase_ = 0, polygonMode_[2] = {0, 0};
    GLint     texture_ = 0, envMode_ = 0, blendSrc_ = 0, blendDst_ = 0;
    GLfloat   colour_[4] = {1, 1, 1, 1};
};

} // namespace

// If glyphs were made, their GL context must be current here, since the lists or the texture are
// deleted through it.
OverlayText::~OverlayText() {
    freeGlyphs();
}

// Touches no GL: it just notes the scale, clamped so that 0 becomes 1. The next draw() finds that
// it differs from madeScale_ and remakes the glyphs.
void OverlayText::setScale(int scale) {
    scale_ = std::clamp(scale, 1, maxScale);
}

// Zeroing the names makes a second call harmless, and texture_ must be 0 for draw() to choose the
// lists. The glyph table is cleared too, because makeAtlas fills in just the advance of a glyph
// without a picture and would otherwise leave its old box standing.
void OverlayText::freeGlyphs() {
    if (listBase_) glDeleteLists(listBase_, listCount);
    if (texture_) glDeleteTextures(1, &texture_);
    listBase_ = 0;
    texture_  = 0;
    glyphs_   = Glyphs::none;
    std::fill(std::begin(glyph_), std::end(glyph_), Glyph{});
}

bool OverlayText::makeGlyphs() {
    // The outcome is kept per scale, failure included, so a font that cannot be had is tried and
    // reported once and not at each frame. A change of scale tries again.
    if (madeScale_ == scale_) return !failed_;
    // The old glyphs go first: makeAtlas and makeGlutLists overwrite texture_ and listBase_, and
    // the old names would be lost.
    freeGlyphs();
    madeScale_    = scale_;
    // Noted here so that drawQuads need not ask for the version at each frame; glBindBuffer came
    // with OpenGL 1.5.
    arrayBuffers_ = glVersion() >= 1.5;
    // GLUT's bitmaps are the overlay's face at scale 1; larger, Pango's rendering is sharp where
    // GLUT's would be a blur. Each is the other's stand-in when it cannot be had.
    const bool  glutFirst = scale_ == 1;
    const char* reason    = "no font could be had";
    if (glutFirst && makeGlutGlyphs())
        glyphs_ = Glyphs::glut;
    else if (makePangoGlyphs(&reason))
        glyphs_ = Glyphs::pango;
    else if (!glutFirst && makeGlutGlyphs())
        glyphs_ = Glyphs::glut;
    failed_ = glyphs_ == Glyphs::none;
    if (failed_) diagnostics::reportf("the overlay text is not drawn: %s", reason);
    return !failed_;
}

bool OverlayText::makeGlutGlyphs() {
    std::vector<Bitmap> bitmaps(lastPrintable + 1);
    const char*         reason = nullptr;
    if (useGlutRecord_ && readGlutGlyphs(bitmaps.data()) && makeAtlas(bitmaps.data(), &reason))
        return true;
    // glutBitmapCharacter before glutInit ends the process; only the starter may start GLUT.
    if (glutGet(GLUT_INIT_STATE) == 0) {
        if (!startGlut_ || glutTried_) return false;
        glutTried_ = true;
        if (!startGlut_() || glutGet(GLUT_INIT_STATE) == 0) return false;
    }
    bitmaps.assign(lastPrintable + 1, Bitmap{});
    if (captureGlutGlyphs(bitmaps.data()) && makeAtlas(bitmaps.data(), &reason)) return true;
    return makeGlutLists();
}

bool OverlayText::readGlutGlyphs(Bitmap* bitmaps) {
    const GlutFontRecord* font = glutHelvetica18();
    if (!font) return false;
    // Where glBitmap puts a bitmap's lower left from a whole-pixel raster position.
    const int originX = static_cast<int>(std::floor(-font->xorig));
    const int originY = static_cast<int>(std::floor(-font->yorig));
    for (int c = firstPrintable; c <= lastPrintable; ++c) {
        const unsigned char* face = font->characters[c];
        if (!face) return false;
        const int width = face[0], rowBytes = (width + 7) / 8;
        auto      lit = [&](int x, int y) {
            return (face[1 + y * rowBytes + x / 8] >> (7 - x % 8) & 1) != 0;
        };
        bitmaps[c].advance = width; // glBitmap's x move is the width GLUT passes
        keepLitBox(bitmaps[c], width, font->height, originX, originY, lit);
    }
    return !bitmaps['A'].alpha.empty();
}

bool OverlayText::captureGlutGlyphs(Bitmap* bitmaps) {
    if (!haveFramebufferObjects() || glVersion() < 2.1) return false; // pack buffers: 2.1
    // Every glyph in a cell of its own, drawn in white on transparent black off-screen.
    constexpr int cell = 48, columns = 16, originX = 12, originY = 16;
    constexpr int rows  = (lastPrintable - firstPrintable + columns) / columns;
    constexpr int width = cell * columns, height = cell * rows;

    GLint drawFramebuffer = 0, readFramebuffer = 0, packBuffer = 0, viewport[4];
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLfloat clearColour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
    const GLboolean fog      = glIsEnabled(GL_FOG);
    bool            captured = false;
    {
        const SavedState saved;
        GLuint           framebuffer = 0, colour = 0;
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        std::vector<unsigned char> pixels;
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            for (const GLenum off : {GL_LIGHTING, GL_DEPTH_TEST, GL_TEXTURE_2D, GL_BLEND,
                                     GL_ALPHA_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_FOG})
                glDisable(off);
            glViewport(0, 0, width, height);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            glOrtho(0, width, 0, height, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            glColor4f(1, 1, 1, 1);
            for (int c = firstPrintable; c <= lastPrintable; ++c) {
                const int x = (c - firstPrintable) % columns * cell + originX;
                const int y = (c - firstPrintable) / columns * cell + originY;
                glRasterPos2i(x, y);
                glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, c);
                GLfloat pen[4];
                glGetFloatv(GL_CURRENT_RASTER_POSITION, pen);
                bitmaps[c].advance = static_cast<int>(std::lround(pen[0])) - x;
            }
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            pixels.resize(static_cast<std::size_t>(width) * height);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glPixelStorei(GL_PACK_SKIP_ROWS, 0);
            glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
            glReadPixels(0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
            glPopClientAttrib();
            glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
        glDeleteRenderbuffers(1, &colour);
        glDeleteFramebuffers(1, &framebuffer);

        // Each glyph is the box of its cell's lit pixels, placed from where its pen stood.
        for (int c = firstPrintable; c <= lastPrintable && !pixels.empty(); ++c) {
            const int  x0 = (c - firstPrintable) % columns * cell;
            const int  y0 = (c - firstPrintable) / columns * cell;
            const bool inked =
                keepLitBox(bitmaps[c], cell, cell, -originX, -originY, [&](int x, int y) {
                    return pixels[static_cast<std::size_t>(y0 + y) * width + x0 + x] > 127;
                });
            captured = captured || inked;
        }
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    SavedState::enable(GL_SCISSOR_TEST, scissor);
    SavedState::enable(GL_STENCIL_TEST, stencil);
    SavedState::enable(GL_FOG, fog);
    return captured && !bitmaps['A'].alpha.empty(); // a GL that drew nothing gives no glyphs
}

bool OverlayText::makeGlutLists() {
    // glGenLists gives 256 names in a row, which drawLists relies on: a byte of text added to
    // listBase_ is the name of its list.
    listBase_ = glGenLists(listCount);
    if (listBase_ == 0) return false;
    // GLUT's pixel-store calls run at once and are not compiled; the lists keep each glyph's
    // glBitmap with its bits as GLUT unpacked them, so replaying them draws GLUT's pixels.
    for (int c = 0; c < listCount; ++c) {
        glNewList(listBase_ + static_cast<GLuint>(c), GL_COMPILE);
        // List 0 is compiled empty, so a zero byte in a line draws nothing.
        if (c > 0) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, c);
        glEndList();
    }
    return true;
}

bool OverlayText::makePangoGlyphs(const char** reason) {
    // Pango comes with SaverKit's toolkit library, loaded for the first glyphs that need it.
    const SaverKitToolkit* loaded = toolkit::load();
    if (!loaded) {
        *reason = toolkit::error().c_str();
        return false;
    }
    std::vector<Bitmap> bitmaps(lastPrintable + 1);
    const auto          take = [](void* context, int c, const ToolkitGlyph& g) {
        Bitmap& b = static_cast<Bitmap*>(context)[c];
        b         = Bitmap{g.left, g.bottom, g.width, g.height, g.advance, {}};
        if (!g.coverage) return;
        b.alpha.resize(static_cast<std::size_t>(b.width) * b.height);
        for (int y = 0; y < b.height; ++y) // the picture's rows run down, the atlas's up
            std::memcpy(&b.alpha[static_cast<std::size_t>(y) * b.width],
                                 g.coverage + static_cast<std::ptrdiff_t>(b.height - 1 - y) * g.stride,
                                 static_cast<std::size_t>(b.width));
    };
    if (!loaded->renderGlyphs(pangoFamilies, basePixels * scale_, firstPrintable, lastPrintable,
                              cellPadding, take, bitmaps.data(), reason))
        return false;
    return makeAtlas(bitmaps.data(), reason);
}

// Packs the pictures into one alpha texture and fills glyph_ with their places. On refusal it sets
// `reason` and returns false before touching texture_ or glyph_, so the caller can go on to
// another kind of glyph.
bool OverlayText::makeAtlas(Bitmap* bitmaps, const char** reason) {
    // Rows of glyphs in an atlas about as wide as high.
    long area = 0;
    for (int c = firstPrintable; c <= lastPrintable; ++c)
        area += static_cast<long>(bitmaps[c].width) * bitmaps[c].height;
    // The side of a square with the glyphs' total area, rounded up to a power of two and at least
    // 64: an area of 10000 gives 100, then 128. Space lost in the rows goes into the height, which
    // is worked out after placing.
    const int atlasWidth = std::max(
        64, powerOfTwoAtLeast(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(area))))));
    int x = 0, y = 0, rowHeight = 0;
    int atlasX[lastPrintable + 1] = {}, atlasY[lastPrintable + 1] = {};
    for (int c = firstPrintable; c <= lastPrintable; ++c) {
        const Bitmap& b = bitmaps[c];
        // A glyph that does not fit in the rest of the row starts a new one, above the tallest
        // glyph of the row it leaves.
        if (x + b.width > atlasWidth) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        atlasX[c] = x;
        atlasY[c] = y;
        x += b.width;
        rowHeight = std::max(rowHeight, b.height);
    }
    const int atlasHeight = powerOfTwoAtLeast(std::max(1, y + rowHeight));

    // The GL says whether it takes a texture of this size before anything is made.
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_ALPHA8, atlasWidth, atlasHeight, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, nullptr);
    // A proxy texture allocates nothing; a width of 0 read back means that the size or format is
    // refused.
    GLint proxyWidth = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    if (proxyWidth == 0) {
        *reason = "the GL refuses a texture for the glyphs";
        return false;
    }
    std::vector<unsigned char> atlas(static_cast<std::size_t>(atlasWidth) * atlasHeight, 0);
    for (int c = firstPrintable; c <= lastPrintable; ++c) {
        const Bitmap& b = bitmaps[c];
        // Copied row by row because a glyph's rows are b.width apart and the atlas's atlasWidth
        // apart. Both run bottom-up, so nothing is turned over.
        for (int row = 0; row < b.height; ++row)
            std::memcpy(&atlas[static_cast<std::size_t>(atlasY[c] + row) * atlasWidth + atlasX[c]],
                        &b.alpha[static_cast<std::size_t>(row) * b.width],
                        static_cast<std::size_t>(b.width));
    }

    // The glyphs are made in the middle of a frame, from draw(), so the texture binding, unpack
    // buffer and pixel-store settings in use are put back afterwards.
    GLint previousTexture = 0, unpackBuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    const bool unpackBuffers = glVersion() >= 2.1;
    if (unpackBuffers) {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
        // With an unpack buffer bound, the address of the atlas would be taken as an offset into
        // it.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // The default minifying filter wants mipmaps, and without them the texture would count as
    // incomplete and not be applied. Nearest sampling also keeps neighbouring glyphs from bleeding
    // into one another.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, atlasWidth, atlasHeight, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, atlas.data());
    glPopClientAttrib();
    if (unpackBuffers) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

    const float du = 1.0f / static_cast<float>(atlasWidth);
    const float dv = 1.0f / static_cast<float>(atlasHeight);
    for (int c = firstPrintable; c <= lastPrintable; ++c) {
        const Bitmap& b = bitmaps[c];
        Glyph&        g = glyph_[c];
        g.advance       = b.advance;
        // A glyph without a picture keeps width 0, by which drawQuads knows to move the pen and
        // add no quad.
        if (b.alpha.empty()) continue;
        g.left   = b.left;
        g.bottom = b.bottom;
        g.width  = b.width;
        g.height = b.height;
        // Texel edges at whole pixels: at whole-pixel pens each pixel samples one texel.
        g.u0 = static_cast<float>(atlasX[c]) * du;
        // In an atlas 128 wide, a glyph at x 32 with width 16 runs from u 0.25 to 0.375.
        g.u1 = static_cast<float>(atlasX[c] + b.width) * du;
        g.v0 = static_cast<float>(atlasY[c]) * dv;
        g.v1 = static_cast<float>(atlasY[c] + b.height) * dv;
    }
    return true;
}

// Draws `count` lines in one grey over the picture, making the glyphs first if the scale has
// changed. State and matrices are put back at the end.
void OverlayText::draw(const Line* lines, int count, float grey) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // An empty viewport shows nothing, and glOrtho refuses a zero-sized box.
    if (viewport[0] == viewport[2] || viewport[1] == viewport[3]) return;
    // Must come before the next two lines: it decides whether there is a texture, and so which
    // state has to be saved.
    if (!makeGlyphs()) return;

    const bool       textured = texture_ != 0;
    const SavedState saved(textured);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    // Pixel coordinates from the lower-left corner, the view's viewport starting at (0, 0).
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(viewport[0], viewport[2], viewport[1], viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Set before either way of drawing: the quads are modulated by this colour, and glRasterPos2i
    // latches it for the lists.
    glColor3f(grey, grey, grey);
    if (textured)
        drawQuads(lines, count, viewport);
    else
        drawLists(lines, count, viewport);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Lays out the glyphs on the CPU into quads_, then draws the whole text with one call. With no
// quads it returns before changing any GL state.
void OverlayText::drawQuads(const Line* lines, int count, const GLint viewport[4]) {
    // GLUT's glyphs have one size; a larger scale that fell back on them keeps the layout.
    const int scale = glyphs_ == Glyphs::glut ? 1 : scale_;
    int       quads = 0;
    for (int i = 0; i < count; ++i) {
        int       penX = lines[i].x * scale;
        const int penY = lines[i].y * scale;
        // A line whose start lies outside the viewport is dropped whole, as GLUT's text is when
        // its raster position is invalid; one that starts inside may run out at the edge.
        if (penX < viewport[0] || penX > viewport[2] || penY < viewport[1] || penY > viewport[3])
            continue;
        // The count of quads runs on across the lines, so maxGlyphs bounds the text of the whole
        // call and what lies beyond it is not drawn.
        for (int k = 0; k < lines[i].length && quads < maxGlyphs; ++k) {
            const auto c = static_cast<unsigned char>(lines[i].text[k]);
            // Bytes from 128 up neither draw nor move the pen, so a character of several UTF-8
            // bytes vanishes without a gap.
            if (c >= 128) continue;
            const Glyph& g = glyph_[c];
            if (g.width > 0) {
                const float left        = static_cast<float>(penX + g.left);
                const float right       = left + static_cast<float>(g.width);
                const float bottom      = static_cast<float>(penY + g.bottom);
                const float top         = bottom + static_cast<float>(g.height);
                // A quad takes 16 floats, four corners of x, y, u and v, counter-clockwise from
                // the lower left; quad 3 starts at float 48.
                float*      q           = &quads_[quads * 16];
                const float corners[16] = {left,  bottom, g.u0, g.v0, right, bottom, g.u1, g.v0,
                                           right, top,    g.u1, g.v1, left,  top,    g.u0, g.v1};
                std::memcpy(q, corners, sizeof corners);
                ++quads;
            }
            penX += g.advance;
        }
    }
    if (quads == 0) return;

    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); // a wireframe scene would outline the quads
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_ALPHA_TEST);
    if (glyphs_ == Glyphs::glut) {
        // Each texel is in or out, as a bitmap's bit: the grey itself where it is in.
        glDisable(GL_BLEND);
        glAlphaFunc(GL_GREATER, 0.5f);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Fragments with no coverage are dropped before blending, where they would change nothing.
        glAlphaFunc(GL_GREATER, 0);
    }
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // The pointers below are addresses in this object; with an array buffer bound they would be
    // read as offsets into it.
    if (arrayBuffers_) glBindBuffer(GL_ARRAY_BUFFER, 0);
    // A colour array left enabled would replace the grey, and either array would be read through a
    // pointer that has nothing to do with these quads.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Both pointers step 16 bytes from corner to corner, the second starting two floats in, at u.
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), quads_);
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), quads_ + 2);
    glDrawArrays(GL_QUADS, 0, quads * 4);
    glPopClientAttrib();
}

// Used when GLUT's glyphs are lists and no atlas exists. Positions are not scaled, just as
// drawQuads uses scale 1 for GLUT's glyphs.
void OverlayText::drawLists(const Line* lines, int count, const GLint*) {
    // glCallLists adds this base to each byte, so 'A' calls list listBase_ + 65. SavedState puts
    // the old base back.
    glListBase(listBase_);
    for (int i = 0; i < count; ++i) {
        // Each glyph's glBitmap moves the raster position on, so the position is set once per line
        // and the lists follow one another.
        glRasterPos2i(lines[i].x, lines[i].y);
        if (lines[i].length > 0) glCallLists(lines[i].length, GL_UNSIGNED_BYTE, lines[i].text);
    }
}
