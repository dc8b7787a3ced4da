// The overlay's text drawn from glyphs made once: at scale 1 the same pixels as GLUT's bitmaps
// drawn character by character, larger glyphs at their scaled places at scale 2, and the GL state
// around it left as it was. Needs an X display with GLX.
#include <gtest/gtest.h> // before the X headers, which define None

#include "CharacterOverlay.h"
#include "OffscreenRender.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Where two pictures differ, and how much of the second is the overlay's full light grey.
struct TextBox {
    int pixels = 0;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    int fullGrey = 0; // differing pixels of the second picture at 0.8 grey (204), give or take one
    int width() const { return maxX - minX + 1; }
    int height() const { return maxY - minY + 1; }
};

TextBox textBox(const std::vector<unsigned char>& without, const std::vector<unsigned char>& with,
                int width) {
    TextBox box;
    for (std::size_t i = 0; i + 3 < with.size(); i += 4) {
        if (with[i] == without[i] && with[i + 1] == without[i + 1] && with[i + 2] == without[i + 2])
            continue;
        const int x = static_cast<int>(i / 4) % width, y = static_cast<int>(i / 4) / width;
        ++box.pixels;
        box.minX = std::min(box.minX, x);
        box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y);
        box.maxY = std::max(box.maxY, y);
        box.fullGrey += std::abs(with[i] - 204) <= 1 && std::abs(with[i + 1] - 204) <= 1 &&
                        std::abs(with[i + 2] - 204) <= 1;
    }
    return box;
}

struct ScaleOneCase {
    const char* name;
    void (*settings)(RzSaverSettings&);
    int         width, height, frames;
    bool        drawnAndReadBack = false; // GLUT's glyphs drawn and read back, not from its record
    friend void PrintTo(const ScaleOneCase& c, std::ostream* os) { *os << c.name; }
};

class OverlayAtScaleOne : public ::testing::TestWithParam<ScaleOneCase> {};

TEST_P(OverlayAtScaleOne, DrawsTheSamePixelsAsGlutCharacterByCharacter) {
    const ScaleOneCase& c        = GetParam();
    RzSaverSettings     settings = builtInSettings();
    c.settings(settings);
    std::string reason;
    auto        render = OffscreenRender::create(settings, c.width, c.height, &reason);
    ASSERT_TRUE(render) << reason;
    render->view().overlayText().useGlutFontRecord(!c.drawnAndReadBack);
    render->drawFrames(c.frames);
    render->redraw(); // the interior camera's light trails it by a frame: let it catch up
    const std::vector<unsigned char> kept = render->pixels();
    EXPECT_EQ(render->view().overlayText().glyphs(), OverlayText::Glyphs::glut);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The same frame without the overlay, then the overlay's lines the old way.
    render->settings().showClock = 0;
    render->redraw();
    const std::vector<unsigned char> bare = render->pixels();
    drawOverlayCharacterByCharacter(render->view());
    glFinish();
    const std::vector<unsigned char> old = render->pixels();

    const TextBox text = textBox(bare, kept, render->width());
    EXPECT_GT(text.pixels, 200) << "the overlay was drawn";
    EXPECT_TRUE(kept == old) << textBox(old, kept, render->width()).pixels << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, OverlayAtScaleOne,
    ::testing::Values(
        // The frame-rate figure of the tenth frame is 0.0, of the twenty-fifth a number.
        ScaleOneCase{"builtInSettings", [](RzSaverSettings&) {}, 320, 240, 10},
        ScaleOneCase{"withAFrameRate", [](RzSaverSettings&) {}, 320, 240, 25},
        // Where GLUT's font record cannot be read: its glyphs drawn once and read back.
        ScaleOneCase{"glyphsDrawnAndReadBack", [](RzSaverSettings&) {}, 320, 240, 25, true},
        ScaleOneCase{"wireframe", [](RzSaverSettings& s) { s.filled = 0; }, 320, 240, 12},
        ScaleOneCase{"interior", [](RzSaverSettings& s) { s.interior = 1; }, 320, 240, 12},
        ScaleOneCase{"noAntialias", [](RzSaverSettings& s) { s.antialias = 0; }, 320, 240, 12},
        // Lines longer than the surface is wide are cut at its edge, as GLUT's were.
        ScaleOneCase{"narrowSurface", [](RzSaverSettings&) {}, 90, 40, 12},
        // A line whose start lies outside is not drawn at all, not even its descenders, as a
        // bitmap's invalid raster position draws nothing.
        ScaleOneCase{"topLineStartsAboveTheSurface", [](RzSaverSettings&) {}, 160, 44, 12}),
    [](const ::testing::TestParamInfo<ScaleOneCase>& p) { return std::string(p.param.name); });

class OverlayScale : public ::testing::Test {
protected:
    // The overlay's box at `scale`, on a frame of the built-in settings after `frames` frames.
    TextBox drawnAt(int scale, int frames = 12) {
        std::string reason;
        render.reset();
        render = OffscreenRender::create(builtInSettings(), 480, 320, &reason);
        EXPECT_TRUE(render) << reason;
        if (!render) return {};
        render->view().overlayText().setScale(scale);
        render->drawFrames(frames);
        const std::vector<unsigned char> with = render->pixels();
        if (const char* dir = std::getenv("RZ_RENDER_PNG_DIR"))
            render->writePng(std::string(dir) + "/overlay-scale-" + std::to_string(scale) + ".png");
        render->settings().showClock = 0;
        render->redraw();
        render->settings().showClock = 1;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return textBox(render->pixels(), with, render->width());
    }
    std::unique_ptr<OffscreenRender> render;
};

TEST_F(OverlayScale, ScaleTwoDrawsTheLinesTwiceAsLargeAtTwiceTheirPlaces) {
    const TextBox one = drawnAt(1);
    const TextBox two = drawnAt(2);
    EXPECT_EQ(render->view().overlayText().glyphs(), OverlayText::Glyphs::pango);
    ASSERT_GT(one.pixels, 200);
    ASSERT_GT(two.pixels, 3 * one.pixels) << "four times the area, less the smoothed edges";
    // From (10, 10) up at scale 1, (20, 20) up at scale 2; the glyphs' own bearings and
    // descenders move the box's edges by a few pixels.
    EXPECT_GE(one.minX, 10);
    EXPECT_NEAR(two.minX, 2 * one.minX, 3);
    EXPECT_NEAR(two.minY, 2 * one.minY, 4);
    EXPECT_NEAR(static_cast<double>(two.width()) / one.width(), 2.0, 0.25);
    EXPECT_NEAR(static_cast<double>(two.height()) / one.height(), 2.0, 0.2);
    // Sharp strokes, not a blur: much of the text is the overlay's full grey.
    EXPECT_GT(two.fullGrey, two.pixels / 4);
    EXPECT_GT(two.fullGrey, 2 * one.fullGrey);
}

TEST_F(OverlayScale, ScalesAreClampedAndAChangeRemakesTheGlyphs) {
    const TextBox two = drawnAt(2);
    // A scale below 1 is 1, which is GLUT's again; the same view changes scale between frames.
    render->view().overlayText().setScale(0);
    EXPECT_EQ(render->view().overlayText().scale(), 1);
    render->drawFrames(1);
    EXPECT_EQ(render->view().overlayText().glyphs(), OverlayText::Glyphs::glut);
    render->view().overlayText().setScale(1000);
    EXPECT_EQ(render->view().overlayText().scale(), OverlayText::maxScale);
    render->drawFrames(1);
    EXPECT_EQ(render->view().overlayText().glyphs(), OverlayText::Glyphs::pango);
    render->view().overlayText().setScale(2);
    const std::vector<unsigned char> with = (render->drawFrames(1), render->pixels());
    render->settings().showClock          = 0;
    render->redraw();
    const TextBox again = textBox(render->pixels(), with, render->width());
    EXPECT_EQ(again.minX, two.minX);
    EXPECT_EQ(again.minY, two.minY);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Every piece of state the overlay sets, as the scene might have left it.
struct GlState {
    GLint     matrixMode, polygonMode[2], shadeModel, blendSrc, blendDst, texture, listBase;
    GLint     envMode, unpackAlignment, unpackRowLength;
    GLboolean lighting, depthTest, blend, cullFace, texture2d, polygonSmooth;
    float     colour[4];
    float     projection[16], modelview[16];

    static GlState read() {
        GlState s{};
        glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
        glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
        glGetIntegerv(GL_SHADE_MODEL, &s.shadeModel);
        glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
        glGetIntegerv(GL_BLEND_DST, &s.blendDst);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
        glGetIntegerv(GL_LIST_BASE, &s.listBase);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s.envMode);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpackAlignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s.unpackRowLength);
        s.lighting      = glIsEnabled(GL_LIGHTING);
        s.depthTest     = glIsEnabled(GL_DEPTH_TEST);
        s.blend         = glIsEnabled(GL_BLEND);
        s.cullFace      = glIsEnabled(GL_CULL_FACE);
        s.texture2d     = glIsEnabled(GL_TEXTURE_2D);
        s.polygonSmooth = glIsEnabled(GL_POLYGON_SMOOTH);
        glGetFloatv(GL_CURRENT_COLOR, s.colour);
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
        return s;
    }
    bool operator==(const GlState&) const = default;
};

TEST_F(OverlayScale, LeavesTheGlStateAsItFoundIt) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        drawnAt(scale, 2); // the glyphs are made
        render->surface().makeCurrent();
        // Unlike anything the overlay sets: lighting and depth test off, blending on, outlines,
        // a colour, a texture bound, a list base, another matrix mode, other unpacking.
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
        glListBase(7);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
        glMatrixMode(GL_TEXTURE);
        const GlState before = GlState::read();
        render->view().drawTime();
        const GlState after = GlState::read();
        EXPECT_TRUE(before == after);
        EXPECT_EQ(after.colour[0], before.colour[0]);
        EXPECT_EQ(after.lighting, before.lighting);
        EXPECT_EQ(after.texture, before.texture);
        EXPECT_EQ(after.polygonMode[0], before.polygonMode[0]);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glMatrixMode(GL_MODELVIEW);
        glDeleteTextures(1, &texture);
    }
}

} // namespace
