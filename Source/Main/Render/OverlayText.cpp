// OverlayText: glyphs made once from GLUT's bitmaps or Pango's rendering, drawn from display
// lists (see OverlayText.h).
#include "OverlayText.h"

#include "Diagnostics.h"

#include <GL/freeglut.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int listCount  = 256; // one list per byte of text
constexpr int basePixels = 18;  // GLUT's Helvetica 18: the em of the unscaled face
// Pango's glyphs: printable ASCII, each in a cell with a pixel of room for the smoothed edges.
constexpr int  firstPrintable = 32, lastPrintable = 126;
constexpr int  cellPadding     = 1;
constexpr char pangoFamilies[] = "Helvetica, Sans";

int powerOfTwoAtLeast(int v) {
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Where one of Pango's glyphs sits: its cell in the atlas, and the cell's corners from the pen
// (x right, y up, in pixels).
struct AtlasGlyph {
    int  atlasX = 0, atlasY = 0, width = 0, height = 0;
    int  left = 0, bottom = 0;          // the cell's lower-left corner from the pen
    int  layoutLeft = 0, layoutTop = 0; // the cell's upper-left corner in layout coordinates
    int  advance = 0;
    bool inked   = false;
};

// What a Pango rendering needs, freed in reverse order whatever the way out.
struct PangoSession {
    PangoFontMap*         fontMap = nullptr;
    PangoContext*         context = nullptr;
    PangoFontDescription* font    = nullptr;
    PangoLayout*          layout  = nullptr;
    cairo_font_options_t* options = nullptr;
    cairo_surface_t*      surface = nullptr;
    cairo_t*              cr      = nullptr;
    ~PangoSession() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
        if (layout) g_object_unref(layout);
        if (font) pango_font_description_free(font);
        if (context) g_object_unref(context);
        if (fontMap) g_object_unref(fontMap);
        if (options) cairo_font_options_destroy(options);
    }
};

} // namespace

OverlayText::~OverlayText() {
    freeGlyphs();
}

void OverlayText::setScale(int scale) {
    scale_ = std::clamp(scale, 1, maxScale);
}

void OverlayText::freeGlyphs() {
    if (listBase_) glDeleteLists(listBase_, listCount);
    if (texture_) glDeleteTextures(1, &texture_);
    listBase_ = 0;
    texture_  = 0;
    glyphs_   = Glyphs::none;
}

bool OverlayText::makeGlyphs() {
    if (madeScale_ == scale_) return !failed_;
    freeGlyphs();
    madeScale_ = scale_;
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
    // glutBitmapCharacter before glutInit ends the process; only the starter may start GLUT.
    if (glutGet(GLUT_INIT_STATE) == 0) {
        if (!startGlut_ || glutTried_) return false;
        glutTried_ = true;
        if (!startGlut_() || glutGet(GLUT_INIT_STATE) == 0) return false;
    }
    listBase_ = glGenLists(listCount);
    if (listBase_ == 0) return false;
    // GLUT's pixel-store calls run at once and are not compiled; the lists keep each glyph's
    // glBitmap with its bits as GLUT unpacked them, so replaying them draws GLUT's pixels.
    for (int c = 0; c < listCount; ++c) {
        glNewList(listBase_ + static_cast<GLuint>(c), GL_COMPILE);
        if (c > 0) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, c);
        glEndList();
    }
    return true;
}

bool OverlayText::makePangoGlyphs(const char** reason) {
    PangoSession s;
    s.fontMap = pango_cairo_font_map_new(); // its own map: the process-wide default stays unmade
    s.context = pango_font_map_create_context(s.fontMap);
    s.options = cairo_font_options_create();
    cairo_font_options_set_antialias(s.options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(s.options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(s.options, CAIRO_HINT_METRICS_ON); // whole-pixel advances
    pango_cairo_context_set_font_options(s.context, s.options);
    s.font = pango_font_description_from_string(pangoFamilies);
    pango_font_description_set_absolute_size(s.font, basePixels * scale_ * PANGO_SCALE);
    s.layout = pango_layout_new(s.context);
    pango_layout_set_font_description(s.layout, s.font);

    // Measure every glyph, and lay the cells out in rows of an atlas about as wide as high.
    AtlasGlyph glyphs[lastPrintable + 1];
    long       area = 0;
    for (int c = firstPrintable; c <= lastPrintable; ++c) {
        const char text = static_cast<char>(c);
        pango_layout_set_text(s.layout, &text, 1);
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(s.layout, &ink, &logical);
        const int   baseline = PANGO_PIXELS(pango_layout_get_baseline(s.layout));
        AtlasGlyph& g        = glyphs[c];
        g.inked              = ink.width > 0 && ink.height > 0;
        g.advance            = logical.width;
        const int left       = std::min(ink.x, 0) - cellPadding;
        const int right      = std::max(ink.x + ink.width, logical.width) + cellPadding;
        const int top        = std::min(ink.y, 0) - cellPadding;
        const int bottom     = std::max(ink.y + ink.height, logical.height) + cellPadding;
        g.width              = right - left;
        g.height             = bottom - top;
        g.layoutLeft         = left;
        g.layoutTop          = top;
        g.left               = left;
        g.bottom             = baseline - bottom;
        area += static_cast<long>(g.width) * g.height;
    }
    const int atlasWidth =
        powerOfTwoAtLeast(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(area)))));
    int x = 0, y = 0, rowHeight = 0;
    for (int c = firstPrintable; c <= lastPrintable; ++c) {
        AtlasGlyph& g = glyphs[c];
        if (x + g.width > atlasWidth) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        g.atlasX = x;
        g.atlasY = y;
        x += g.width;
        rowHeight = std::max(rowHeight, g.height);
    }
    const int atlasHeight = powerOfTwoAtLeast(y + rowHeight);

    // The GL says whether it takes a texture of this size before anything is made.
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_ALPHA8, atlasWidth, atlasHeight, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, nullptr);
    GLint proxyWidth = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    if (proxyWidth == 0) {
        *reason = "the GL refuses a texture for the glyphs";
        return false;
    }

    s.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, atlasWidth, atlasHeight);
    s.cr      = cairo_create(s.surface);
    if (cairo_status(s.cr) != CAIRO_STATUS_SUCCESS) {
        *reason = "no memory for the glyphs' pictures";
        return false;
    }
    pango_cairo_update_context(s.cr, s.context);
    cairo_set_source_rgba(s.cr, 1, 1, 1, 1);
    for (int c = firstPrintable; c <= lastPrintable; ++c) {
        const AtlasGlyph& g = glyphs[c];
        if (!g.inked) continue;
        const char text = static_cast<char>(c);
        pango_layout_set_text(s.layout, &text, 1);
        cairo_move_to(s.cr, g.atlasX - g.layoutLeft, g.atlasY - g.layoutTop);
        pango_cairo_show_layout(s.cr, s.layout);
    }
    cairo_surface_flush(s.surface);

    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, cairo_image_surface_get_stride(s.surface));
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The atlas's top row first: texture row 0 is a cell's top edge.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, atlasWidth, atlasHeight, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, cairo_image_surface_get_data(s.surface));
    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

    // One list a glyph: its quad, whose texels fall one to a pixel at whole-pixel pens, then the
    // pen's advance. Bytes without a glyph draw nothing and do not move the pen.
    listBase_ = glGenLists(listCount);
    if (listBase_ == 0) {
        freeGlyphs();
        *reason = "no display lists for the glyphs";
        return false;
    }
    const float du = 1.0f / static_cast<float>(atlasWidth);
    const float dv = 1.0f / static_cast<float>(atlasHeight);
    for (int c = 0; c < listCount; ++c) {
        glNewList(listBase_ + static_cast<GLuint>(c), GL_COMPILE);
        if (c >= firstPrintable && c <= lastPrintable) {
            const AtlasGlyph& g = glyphs[c];
            if (g.inked) {
                const float u0      = static_cast<float>(g.atlasX) * du;
                const float u1      = static_cast<float>(g.atlasX + g.width) * du;
                const float vTop    = static_cast<float>(g.atlasY) * dv;
                const float vBottom = static_cast<float>(g.atlasY + g.height) * dv;
                const int   left = g.left, right = g.left + g.width;
                const int   bottom = g.bottom, top = g.bottom + g.height;
                glBegin(GL_QUADS);
                glTexCoord2f(u0, vBottom);
                glVertex2i(left, bottom);
                glTexCoord2f(u1, vBottom);
                glVertex2i(right, bottom);
                glTexCoord2f(u1, vTop);
                glVertex2i(right, top);
                glTexCoord2f(u0, vTop);
                glVertex2i(left, top);
                glEnd();
            }
            glTranslatef(static_cast<float>(g.advance), 0, 0);
        }
        glEndList();
    }
    return true;
}

void OverlayText::draw(const Line* lines, int count, float grey) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // An empty viewport shows nothing, and glOrtho refuses a zero-sized box.
    if (viewport[0] == viewport[2] || viewport[1] == viewport[3]) return;
    if (!makeGlyphs()) return;

    const bool textured = glyphs_ == Glyphs::pango;
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_LIST_BIT | GL_TRANSFORM_BIT |
                 (textured ? GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_POLYGON_BIT : 0));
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
    glColor3f(grey, grey, grey);
    glListBase(listBase_);

    if (textured) {
        glDisable(GL_CULL_FACE);
        glDisable(GL_POLYGON_SMOOTH);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); // a wireframe scene would outline the quads
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (int i = 0; i < count; ++i) {
            glLoadIdentity();
            glTranslatef(static_cast<float>(lines[i].x * scale_),
                         static_cast<float>(lines[i].y * scale_), 0);
            if (lines[i].length > 0) glCallLists(lines[i].length, GL_UNSIGNED_BYTE, lines[i].text);
        }
    } else {
        // GLUT's glyphs have one size; a larger scale that fell back on them keeps the layout.
        for (int i = 0; i < count; ++i) {
            glRasterPos2i(lines[i].x, lines[i].y);
            if (lines[i].length > 0) glCallLists(lines[i].length, GL_UNSIGNED_BYTE, lines[i].text);
        }
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}
