// The two ways of drawing a frame give the same frame: the normal one (a still view's frames
// start from a kept copy of the cleared, floored buffers; the spheres come from display lists)
// and the plain one (everything drawn in full, every frame). Two scenes with the same settings
// run side by side on the virtual clock; after every frame their colour and depth buffers must
// be identical. Needs an X display with GLX.
#include <gtest/gtest.h> // before the X headers, which define None

#include "OffscreenRender.h"

#include <GL/gl.h>

#include <functional>
#include <string>

namespace {

struct PathCase {
    const char* name;
    void (*settings)(RzSaverSettings&);
    // Called before frame f on each of the two scenes (both the same way).
    std::function<void(int f, OffscreenRender&)> beforeFrame;
    int                                          frames;
    int  keptFloors; // frames of the normal scene that must start from the kept floor, at least
    bool inWindow = false; // a window's buffers rather than an off-screen surface's
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class DrawPath : public ::testing::TestWithParam<PathCase> {};

// Leaves colour and depth values that no frame draws: what a frame fails to cover shows.
void fillWithGarbage(OffscreenRender& r) {
    r.surface().makeCurrent();
    glClearColor(1, 0, 1, 1);
    glClearDepth(0.25);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
}

int differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3];
    return n;
}

int differing(const std::vector<GLuint>& a, const std::vector<GLuint>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

TEST_P(DrawPath, NormalAndPlainDrawingGiveTheSameColourAndDepth) {
    const PathCase& c        = GetParam();
    RzSaverSettings settings = builtInSettings();
    c.settings(settings);
    std::string reason;
    auto        normal = OffscreenRender::create(settings, 320, 240, &reason, c.inWindow);
    ASSERT_TRUE(normal) << reason;
    auto plain = OffscreenRender::create(settings, 320, 240, &reason, c.inWindow);
    ASSERT_TRUE(plain) << reason;
    plain->surface().makeCurrent();
    plain->view().setPlainDrawing(true);
    normal->surface().makeCurrent();
    ASSERT_FALSE(normal->view().isPlainDrawing()) << "RZSAVER_PLAIN_DRAWING is set";

    int kept = 0;
    for (int f = 0; f < c.frames; ++f) {
        for (OffscreenRender* r : {normal.get(), plain.get()}) {
            r->surface().makeCurrent();
            if (c.beforeFrame) c.beforeFrame(f, *r);
            fillWithGarbage(*r);
            r->drawFrames(1);
            ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << f;
        }
        EXPECT_FALSE(plain->view().startedFromKeptFloor());
        kept += normal->view().startedFromKeptFloor();
        EXPECT_EQ(differing(normal->pixels(), plain->pixels()), 0) << "colour, frame " << f;
        EXPECT_EQ(differing(normal->depths(), plain->depths()), 0) << "depth, frame " << f;
    }
    if (c.keptFloors == 0) {
        EXPECT_EQ(kept, 0);
    } else {
        EXPECT_GE(kept, c.keptFloors);
    }
    plain.reset(); // the clock source goes back in the order it was installed
    normal.reset();
}

void resizeAt(int frame, int f, OffscreenRender& r) {
    if (f != frame) return;
    ASSERT_TRUE(r.surface().resize(200, 300));
    r.surface().makeCurrent();
    r.view().reshape(0, 0, 200, 300);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DrawPath,
    ::testing::Values(
        // Clock on: within the first ten frames the frame-rate figure is 0.0 in both.
        PathCase{"builtInSettings", [](RzSaverSettings&) {}, nullptr, 10, 9},
        PathCase{"wireframe", [](RzSaverSettings& s) { s.filled = 0, s.showClock = 0; }, nullptr,
                 12, 11},
        PathCase{"noShadow", [](RzSaverSettings& s) { s.shadow = 0, s.showClock = 0; }, nullptr, 12,
                 11},
        PathCase{"noAntialias", [](RzSaverSettings& s) { s.antialias = 0, s.showClock = 0; },
                 nullptr, 12, 11},
        PathCase{"interior", [](RzSaverSettings& s) { s.interior = 1, s.showClock = 0; }, nullptr,
                 12, 0},
        PathCase{"cameraBelowTheFloor",
                 [](RzSaverSettings& s) { s.X = 10, s.Y = -14, s.Z = 12, s.showClock = 0; },
                 nullptr, 12, 11},
        PathCase{"resizeBetweenFrames", [](RzSaverSettings& s) { s.showClock = 0; },
                 [](int f, OffscreenRender& r) { resizeAt(6, f, r); }, 12, 10},
        // The light trails a moved eye by one frame: neither the frame of the move nor the one
        // after it may start from a floor kept under another eye or light.
        PathCase{"eyeMovesBetweenFrames", [](RzSaverSettings& s) { s.showClock = 0; },
                 [](int f, OffscreenRender& r) {
                     if (f == 4 || f == 5) r.settings().X = 15.0f + static_cast<float>(f);
                 },
                 12, 7},
        // A window keeps its rows in the other order from an off-screen buffer's (in Mesa).
        PathCase{"inAWindow", [](RzSaverSettings&) {}, nullptr, 10, 9, true},
        PathCase{"interiorInAWindow", [](RzSaverSettings& s) { s.interior = 1, s.showClock = 0; },
                 nullptr, 6, 0, true},
        PathCase{"resizeInAWindow", [](RzSaverSettings& s) { s.showClock = 0; },
                 [](int f, OffscreenRender& r) { resizeAt(3, f, r); }, 8, 6, true},
        PathCase{"switchesBetweenFrames", [](RzSaverSettings& s) { s.showClock = 0; },
                 [](int f, OffscreenRender& r) {
                     r.settings().filled   = f < 3 || f > 5;
                     r.settings().interior = f == 8;
                 },
                 14, 8}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

} // namespace
