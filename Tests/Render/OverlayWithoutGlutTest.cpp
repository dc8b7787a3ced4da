// The overlay where GLUT cannot be started (a Wayland output, which has no X display): the same
// lines at the same places, from GLUT's font record at scale 1 and from Pango's glyphs at an
// output's scale of 2, and GLUT never started. GLUT's state belongs to the process, so this is a
// program of its own. Needs an X display with GLX only for the off-screen surface the frames are
// drawn on.
#include <gtest/gtest.h> // before the X headers, which define None

#include "OffscreenRender.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Box {
    int pixels = 0;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

Box differenceBox(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                  int width) {
    Box box;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
        if (std::memcmp(&a[i], &b[i], 3) == 0) continue;
        const int x = static_cast<int>(i / 4) % width, y = static_cast<int>(i / 4) / width;
        ++box.pixels;
        box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
    }
    return box;
}

TEST(OverlayWithoutGlut, DrawsTheLinesAtTheirPlacesWithoutStartingGlut) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        std::string reason;
        auto render = OffscreenRender::create(builtInSettings(), 480, 320, &reason, false, false);
        ASSERT_TRUE(render) << reason;
        render->view().overlayText().setScale(scale);
        render->drawFrames(12);
        // GLUT's bitmaps at scale 1, read from its font record; Pango's larger glyphs at 2.
        EXPECT_EQ(render->view().overlayText().glyphs(),
                  scale == 1 ? OverlayText::Glyphs::glut : OverlayText::Glyphs::pango);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<unsigned char> with = render->pixels();
        render->settings().showClock          = 0;
        render->redraw();
        const Box text = differenceBox(render->pixels(), with, render->width());
        // Where GLUT's Helvetica 18 stands: three lines from (10, 10) up, 18 pixels apart, the
        // widest about 150 pixels long; all of it times the scale.
        EXPECT_GT(text.pixels, 200 * scale * scale);
        EXPECT_NEAR(text.minX, 10 * scale, 2 * scale);
        EXPECT_NEAR(text.minY, 10 * scale, 5 * scale);
        EXPECT_LT(text.maxX, 220 * scale);
        EXPECT_NEAR(text.maxY, 60 * scale, 6 * scale);
    }
    EXPECT_EQ(glutGet(GLUT_INIT_STATE), 0) << "GLUT was started";
}

} // namespace
