// The two ways of drawing a frame give the same frame: the normal one (a still view's frames
// start from a kept copy of the cleared buffers with the floor, the stand's shadow and, where the
// frame has a stencil buffer, the stand; where the buffers still hold the last frame only what
// moved is redrawn; the spheres come from display lists) and the plain one (everything drawn in
// full, every frame). Two scenes with the same settings run side by side on the virtual clock;
// after every frame their colour and depth buffers must be identical. Needs an X display with
// GLX.
#define GL_GLEXT_PROTOTYPES 1 // framebuffer objects, for the bindings the kept floor leaves alone
#include <gtest/gtest.h>      // before the X headers, which define None

#include "OffscreenRender.h"

#include <GL/gl.h>
#include <GL/glext.h>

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
    bool foreign  = false; // in a window of the default visual, handed over (it has a stencil)
    // The normal scene is told its buffers hold its last frame (they are not overwritten between
    // its frames), and at least this many of its frames must redraw only part of the viewport.
    bool        held          = false;
    int         partialFrames = 0;
    int         width = 320, height = 240;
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
    auto        normal =
        OffscreenRender::create(settings, c.width, c.height, &reason, c.inWindow, true, c.foreign);
    ASSERT_TRUE(normal) << reason;
    GLint stencilBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    if (c.foreign && stencilBits == 0) GTEST_SKIP() << "the default visual has no stencil buffer";
    auto plain =
        OffscreenRender::create(settings, c.width, c.height, &reason, c.inWindow, true, c.foreign);
    ASSERT_TRUE(plain) << reason;
    plain->surface().makeCurrent();
    plain->view().setPlainDrawing(true);
    normal->surface().makeCurrent();
    ASSERT_FALSE(normal->view().isPlainDrawing()) << "RZSAVER_PLAIN_DRAWING is set";
    normal->view().setBuffersHoldLastFrame(c.held);

    int kept = 0, partial = 0, keptStand = 0;
    for (int f = 0; f < c.frames; ++f) {
        for (OffscreenRender* r : {normal.get(), plain.get()}) {
            r->surface().makeCurrent();
            if (c.beforeFrame) c.beforeFrame(f, *r);
            if (!(c.held && r == normal.get() && f > 0)) fillWithGarbage(*r);
            r->drawFrames(1);
            ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << f;
        }
        EXPECT_FALSE(plain->view().startedFromKeptFloor());
        kept += normal->view().startedFromKeptFloor();
        keptStand += normal->view().tookStandFromKeptCopy();
        PixelRegion whole;
        whole.add(PixelRect{0, 0, normal->width(), normal->height()});
        partial += !(normal->view().changedRegion() == whole);
        EXPECT_TRUE(plain->view().changedRegion() == whole);
        EXPECT_EQ(differing(normal->pixels(), plain->pixels()), 0) << "colour, frame " << f;
        EXPECT_EQ(differing(normal->depths(), plain->depths()), 0) << "depth, frame " << f;
    }
    if (c.keptFloors == 0) {
        EXPECT_EQ(kept, 0);
    } else {
        EXPECT_GE(kept, c.keptFloors);
    }
    EXPECT_GE(partial, c.partialFrames);
    if (!c.held) {
        EXPECT_EQ(partial, 0) << "redrawn in part though the buffers were not held";
    }
    if (c.foreign) {
        EXPECT_EQ(keptStand, kept) << "the stand is kept where there is a stencil";
    }
    if (stencilBits == 0) {
        EXPECT_EQ(keptStand, 0);
    }
    plain.reset(); // the clock source goes back in the order it was installed
    normal.reset();
}

// Far enough for the chain to cover a small part of the frame.
void farEye(RzSaverSettings& s) {
    s.X = 30, s.Y = 14, s.Z = 40;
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
                 14, 8},
        // Only what moved redrawn, on buffers that hold the last frame: the stand stays whole
        // around the moving chain, its shadow and the overlay, and nothing is left where they
        // were a frame before.
        PathCase{"heldBuffers", farEye, nullptr, 10, 9, false, false, true, 7, 640, 360},
        PathCase{"heldBuffersNoClock", [](RzSaverSettings& s) { farEye(s), s.showClock = 0; },
                 nullptr, 16, 15, false, false, true, 12},
        PathCase{"heldBuffersWireframe",
                 [](RzSaverSettings& s) { farEye(s), s.filled = 0, s.showClock = 0; }, nullptr, 12,
                 11, false, false, true, 9},
        PathCase{
            "heldBuffersNoShadow",
            [](RzSaverSettings& s) { farEye(s), s.shadow = 0, s.antialias = 0, s.showClock = 0; },
            nullptr, 12, 11, false, false, true, 9},
        // Close by, the chain and its shadow cover much of the frame.
        PathCase{"heldBuffersClose", [](RzSaverSettings& s) { s.showClock = 0; }, nullptr, 8, 7,
                 false, false, true, 0},
        PathCase{"heldBuffersSwitchesBetweenFrames", farEye,
                 [](int f, OffscreenRender& r) {
                     r.settings().showClock = f < 4 || (f > 6 && f < 10);
                     r.settings().shadow    = f != 8;
                     if (f == 10) r.settings().X += 2;
                     r.settings().interior = f == 13;
                 },
                 18, 10, false, false, true, 6, 640, 360},
        PathCase{"heldBuffersResize", [](RzSaverSettings& s) { farEye(s), s.showClock = 0; },
                 [](int f, OffscreenRender& r) { resizeAt(5, f, r); }, 12, 10, false, false, true,
                 7},
        PathCase{"heldBuffersInAWindow", farEye, nullptr, 10, 9, true, false, true, 7, 640, 360},
        // The stand in the kept copy, the chain's shadow kept off it by the stencil.
        PathCase{"handedOverWindow", [](RzSaverSettings&) {}, nullptr, 10, 9, true, true},
        PathCase{"handedOverWindowBelowTheFloor",
                 [](RzSaverSettings& s) { s.X = 10, s.Y = -14, s.Z = 12, s.showClock = 0; },
                 nullptr, 8, 7, true, true},
        PathCase{"handedOverWindowHeldBuffers", farEye, nullptr, 10, 9, true, true, true, 7, 640,
                 360}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

// Keeping and restoring the floor leaves the caller's framebuffer bindings as they were, and an
// error raised before a frame by someone else is still there for them after it (read by the kept
// floor, it was lost to its owner and turned the kept floor off).
TEST(KeptFloor, LeavesBindingsAndOthersErrorsAlone) {
    RzSaverSettings settings = builtInSettings();
    settings.showClock       = 0;
    std::string reason;
    auto        r = OffscreenRender::create(settings, 160, 120, &reason);
    ASSERT_TRUE(r) << reason;
    r->surface().makeCurrent();
    GLuint other = 0;
    glGenFramebuffers(1, &other);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, other);
    for (int f = 0; f < 3; ++f) {
        glEnable(0x7fff); // not a capability: GL_INVALID_ENUM
        r->drawFrames(1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << "frame " << f;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << f;
        GLint read = -1, draw = -1;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        EXPECT_EQ(read, static_cast<GLint>(other)) << "frame " << f;
        EXPECT_EQ(draw, 0) << "frame " << f;
        EXPECT_EQ(r->view().startedFromKeptFloor(), f > 0) << "frame " << f;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &other);
}

} // namespace
