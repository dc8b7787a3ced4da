// Whole frames drawn off-screen on the virtual clock and read back: what the picture shows at
// the built-in settings, and how the per-frame switches change it. Needs an X display with GLX.
// gtest first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "OffscreenRender.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

struct Rgba {
    int r, g, b, a;
    int sum() const { return r + g + b; }
};

class Frame {
public:
    Frame(std::vector<unsigned char> rgba, int width, int height)
        : rgba_(std::move(rgba)), width_(width), height_(height) {}

    // (x, y) from the lower-left corner, as GL reads it back.
    Rgba at(int x, int y) const {
        const unsigned char* p = &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    int width() const { return width_; }
    int height() const { return height_; }

    template <class Pred> int count(Pred pred) const {
        int n = 0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                n += pred(at(x, y)) ? 1 : 0;
        return n;
    }

private:
    std::vector<unsigned char> rgba_;
    int                        width_, height_;
};

// Hues of the scene's materials, lit: one channel clearly above the other two (the weights), or
// red and green together above blue (the rings' yellow).
bool isBlue(Rgba p) {
    return p.b > p.r + 25 && p.b > p.g + 25;
}
bool isGreen(Rgba p) {
    return p.g > p.r + 25 && p.g > p.b + 25;
}
bool isRed(Rgba p) {
    return p.r > p.g + 25 && p.r > p.b + 25;
}
bool isYellow(Rgba p) {
    return p.r > p.b + 25 && p.g > p.b + 25 && std::abs(p.r - p.g) < 25;
}

struct Difference {
    int    pixels = 0;
    int    minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    int    darkerInSecond = 0; // pixels where the second frame is the darker one
    double meanY          = 0;
};

Difference compare(const Frame& a, const Frame& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgba p = a.at(x, y), q = b.at(x, y);
            if (p.r == q.r && p.g == q.g && p.b == q.b) continue;
            ++d.pixels;
            d.minX = std::min(d.minX, x);
            d.maxX = std::max(d.maxX, x);
            d.minY = std::min(d.minY, y);
            d.maxY = std::max(d.maxY, y);
            d.meanY += y;
            if (q.sum() < p.sum()) ++d.darkerInSecond;
        }
    if (d.pixels) d.meanY /= d.pixels;
    return d;
}

// Every element of the current GL matrix `which` is a finite number.
bool finiteMatrix(GLenum which) {
    float m[16];
    glGetFloatv(which, m);
    for (const float v : m)
        if (!std::isfinite(v)) return false;
    return true;
}

class SceneFrame : public ::testing::Test {
protected:
    // The built-in settings, a 640 x 480 surface, three seconds of swinging.
    void build(const RzSaverSettings& settings, int width = 640, int height = 480,
               int frames = 90) {
        std::string reason;
        render.reset(); // one context at a time: the old one is released before the new is made
        render = OffscreenRender::create(settings, width, height, &reason);
        ASSERT_TRUE(render) << reason;
        render->drawFrames(frames);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    Frame frame() const { return Frame(render->pixels(), render->width(), render->height()); }
    Frame redrawn() {
        render->redraw();
        return frame();
    }
    // Keeps a picture for a person to look at when RZ_RENDER_PNG_DIR is set.
    void keep(const char* name) const {
        if (const char* dir = std::getenv("RZ_RENDER_PNG_DIR")) {
            std::string error;
            EXPECT_TRUE(render->writePng(std::string(dir) + "/" + name + ".png", &error)) << error;
        }
    }

    std::unique_ptr<OffscreenRender> render;
};

TEST_F(SceneFrame, BuiltInSettingsShowRingsColouredWeightsAndAShadowOnTheFloor) {
    RzSaverSettings settings = builtInSettings();
    settings.showClock       = 0; // the frame-rate figure would differ between the two pictures
    ASSERT_NO_FATAL_FAILURE(build(settings));
    keep("default");
    const Frame withShadow = frame();

    EXPECT_GT(withShadow.count(isYellow), 1000);
    EXPECT_GT(withShadow.count(isBlue), 20);
    EXPECT_GT(withShadow.count(isGreen), 20);
    EXPECT_GT(withShadow.count(isRed), 20);
    // Lit floor around the pedestal: the spotlight leaves a grey pool below the chain.
    EXPECT_GT(withShadow.count([](Rgba p) { return p.sum() > 150 && !isYellow(p); }), 5000);

    render->settings().shadow      = 0;
    const Frame      withoutShadow = redrawn();
    const Difference shadow        = compare(withoutShadow, withShadow);
    EXPECT_GT(shadow.pixels, 3000);
    // The shadow only ever darkens, and it lies on the floor, in the lower part of the picture.
    EXPECT_GT(shadow.darkerInSecond, shadow.pixels * 95 / 100);
    EXPECT_LT(shadow.meanY, withShadow.height() * 0.45);
}

TEST_F(SceneFrame, FirstFrameIsLitLikeTheSecond) {
    // Between the two frames the chain moves a thirtieth of a second; the floor's lit pool and
    // the rings' shading must not change.
    RzSaverSettings settings = builtInSettings();
    settings.showClock       = 0;
    ASSERT_NO_FATAL_FAILURE(build(settings, 320, 240, 1));
    const Frame first = frame();
    render->drawFrames(1);
    const Frame second = frame();

    auto      litFloor = [](Rgba p) { return p.sum() > 150 && !isYellow(p); };
    const int lit      = second.count(litFloor);
    ASSERT_GT(lit, 2000);
    EXPECT_NEAR(first.count(litFloor), lit, lit / 50);
    // The chain and its shadow move: about 4 % of the pixels; under the default light, 45 %.
    EXPECT_LT(compare(first, second).pixels, first.width() * first.height() / 10);
}

TEST_F(SceneFrame, ClockOverlayAppearsInTheLowerLeftCornerOnly) {
    ASSERT_NO_FATAL_FAILURE(build(builtInSettings()));
    keep("clock");
    const Frame withClock        = frame();
    render->settings().showClock = 0;
    const Frame withoutClock     = redrawn();

    const Difference text = compare(withoutClock, withClock);
    ASSERT_GT(text.pixels, 200);
    EXPECT_GE(text.minX, 10); // three lines from (10, 10) up, Helvetica 18
    EXPECT_GE(text.minY, 5);
    EXPECT_LT(text.maxX, 220);
    EXPECT_LT(text.maxY, 46 + 20);
    // Drawn in light grey (0.8) over whatever is below.
    const int grey = withClock.count([](Rgba p) {
        return std::abs(p.r - 204) <= 2 && std::abs(p.g - 204) <= 2 && std::abs(p.b - 204) <= 2;
    });
    EXPECT_GT(grey, 100);
}

TEST_F(SceneFrame, WireframeDrawsOutlinesOfEverythingIncludingShadows) {
    RzSaverSettings settings = builtInSettings();
    settings.showClock       = 0;
    ASSERT_NO_FATAL_FAILURE(build(settings));
    const Frame filled          = frame();
    render->settings().shadow   = 0;
    render->settings().filled   = 0;
    const Frame outlineNoShadow = redrawn();
    render->settings().shadow   = 1;
    const Frame outline         = redrawn();
    keep("wireframe");

    EXPECT_GT(outline.count(isYellow), 500); // the rings are still there, as lines
    // The floor becomes a grid: the lit pool loses most of its pixels.
    auto lit = [](Rgba p) { return p.sum() > 150; };
    EXPECT_LT(outline.count(lit), filled.count(lit) * 3 / 4);
    // Shadows are still drawn, as flattened outlines.
    EXPECT_GT(compare(outlineNoShadow, outline).darkerInSecond, 1000);
}

TEST_F(SceneFrame, InteriorCameraRidesInsideAndBlendsTheInnermostRing) {
    // Without antialias nothing else blends (no smooth lines); the unblended shadow writes its
    // own alpha of 0.9 (229). A lower alpha can only come from the translucent ring (0.6 blended
    // over opaque leaves about 0.76). Only the interior view asks for an alpha channel.
    RzSaverSettings settings = builtInSettings();
    settings.showClock       = 0;
    settings.antialias       = 0;
    ASSERT_NO_FATAL_FAILURE(build(settings));
    const Frame outside = frame();

    settings.interior = 1;
    ASSERT_NO_FATAL_FAILURE(build(settings));
    keep("interior");
    const Frame inside = frame();
    EXPECT_GT(compare(outside, inside).pixels, outside.width() * outside.height() / 3);

    auto translucent = [](Rgba p) { return p.a < 215; };
    EXPECT_GT(inside.count(translucent), 500); // the innermost ring, in front of the camera

    // Outlines keep the innermost ring opaque even inside: the translucent colours are chosen
    // only for a filled interior view, when the view is built.
    settings.filled = 0;
    ASSERT_NO_FATAL_FAILURE(build(settings));
    EXPECT_GT(frame().count(isYellow), 500);
    EXPECT_EQ(frame().count(translucent), 0);
}

TEST_F(SceneFrame, ShadowPassBlendsOnlyWithAntialias) {
    // The shadow is 90 % opaque when blended; without antialias it is drawn opaque, darker.
    RzSaverSettings settings = builtInSettings();
    settings.showClock       = 0;
    ASSERT_NO_FATAL_FAILURE(build(settings));
    auto      nearBlack          = [](Rgba p) { return p.sum() <= 3; };
    const int blendedShadow      = frame().count(nearBlack);
    render->settings().antialias = 0;
    const int opaqueShadow       = redrawn().count(nearBlack);
    EXPECT_GT(opaqueShadow, blendedShadow);
}

// ---------------------------------------------------------------------------------------------
// Settings without a defined picture: the frame still shows the scene, with finite matrices.

struct DegenerateCase {
    const char* name;
    void (*apply)(RzSaverSettings&);
    friend void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }
};

class DegenerateSettings : public SceneFrame,
                           public ::testing::WithParamInterface<DegenerateCase> {};

TEST_P(DegenerateSettings, DrawSomethingSensibleWithFiniteMatrices) {
    RzSaverSettings settings = builtInSettings();
    settings.showClock       = 0;
    GetParam().apply(settings);
    ASSERT_NO_FATAL_FAILURE(build(settings, 320, 240, 30));
    keep(GetParam().name);
    EXPECT_TRUE(finiteMatrix(GL_MODELVIEW_MATRIX));
    EXPECT_TRUE(finiteMatrix(GL_PROJECTION_MATRIX));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const Frame f = frame();
    EXPECT_GT(f.count([](Rgba p) { return p.sum() > 60; }), 100) << "an empty picture";
}

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Frames, DegenerateSettings,
    ::testing::Values(
        DegenerateCase{"eyeAboveOnYAxis", [](RzSaverSettings& s) { s.X = 0, s.Y = 20, s.Z = 0; }},
        DegenerateCase{"eyeBelowOnYAxis", [](RzSaverSettings& s) { s.X = 0, s.Y = -5, s.Z = 0; }},
        DegenerateCase{"eyeAtCentre", [](RzSaverSettings& s) { s.X = 0, s.Y = 0, s.Z = 0; }},
        DegenerateCase{"eyeNotANumber",
                       [](RzSaverSettings& s) { s.X = nan, s.Y = inf, s.Z = -inf; }},
        DegenerateCase{"eyeFarAway", [](RzSaverSettings& s) { s.X = 1e30f, s.Y = 12, s.Z = 15; }},
        DegenerateCase{"zeroCountsAndRadius",
                       [](RzSaverSettings& s) { s.tessi = 0, s.tesso = 0, s.radius = 0; }},
        DegenerateCase{"hugeCounts",
                       [](RzSaverSettings& s) {
                           s.tessi = 4000000000u, s.tesso = 4000000000u, s.radius = 1e30f;
                       }},
        DegenerateCase{"radiusNotANumber", [](RzSaverSettings& s) { s.radius = nan; }},
        DegenerateCase{"oneRing", [](RzSaverSettings& s) { s.rings = 1, s.tesso = 3; }}),
    [](const ::testing::TestParamInfo<DegenerateCase>& param) {
        return std::string(param.param.name);
    });

TEST_F(SceneFrame, ZeroHeightSurfaceGetsAFiniteProjection) {
    ASSERT_NO_FATAL_FAILURE(build(builtInSettings(), 64, 64, 1));
    RzView flat(0, 0, 640, 0, &render->model(), &render->settings());
    EXPECT_TRUE(finiteMatrix(GL_PROJECTION_MATRIX));
    flat.draw();
    EXPECT_TRUE(finiteMatrix(GL_MODELVIEW_MATRIX));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneFrame, HugeRingAnglesDrawAsTheSameAnglesReducedByHand) {
    // After hours without damping the rings have turned hundreds of thousands of radians; the
    // picture must be the one of the angles within the first turn (reduced here with 40 digits
    // of pi). Mesa happens to round 1e6 back onto itself; 862123.4567 it does not.
    RzSaverSettings settings = builtInSettings();
    settings.showClock       = 0;
    ASSERT_NO_FATAL_FAILURE(build(settings, 320, 240, 30));
    const int          rings   = render->view().getRingCount();
    ExpressionContext& context = render->model().getContext();
    auto               drawn   = [&](const std::array<double, 3>& angles) {
        context.setVariableValue(rings + 0, angles[0]);
        context.setVariableValue(rings + 1, angles[1]);
        context.setVariableValue(rings + rings - 1, angles[2]);
        return redrawn();
    };
    const Frame huge   = drawn({1e6, 862123.4567, -862123.4567});
    const Frame byHand = drawn({5.925621140093851, 1.317516581740543, -1.317516581740543});
    EXPECT_EQ(compare(huge, byHand).pixels, 0);
    EXPECT_GT(compare(byHand, drawn({0, 0, 0})).pixels, 1000); // the angles do show
}

TEST_F(SceneFrame, AListThatCannotBeMadeDrawsNothingAndSaysWhyOnce) {
    ASSERT_NO_FATAL_FAILURE(build(builtInSettings(), 64, 64, 1));
    // Without an open list a builder's geometry is drawn at once: here a white square over the
    // whole surface.
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    int  built  = 0;
    auto square = [&built](MeshEmitter& out) {
        ++built;
        out.begin(GL_QUADS);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            out.normal(0, 0, 1);
            out.vertex(c[0], c[1], 0);
        }
        out.end();
    };
    auto clearToBlue = [] {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    clearToBlue();
    const Frame   before = frame();
    GLMeshEmitter atOnce;
    square(atOnce);
    ASSERT_EQ(compare(before, frame()).pixels, 64 * 64) << "the square does not show when drawn";
    built = 0;
    clearToBlue();

    auto noNames = [](GLsizei) -> GLuint { return 0; };
    ::testing::internal::CaptureStderr();
    const GLuint      name = compileList("square", square, noNames);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(name, 0u);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("square: no display list could be made"), std::string::npos) << said;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); // glNewList(0) would be refused
    EXPECT_EQ(compare(before, frame()).pixels, 0);
}

TEST_F(SceneFrame, FrameRateFirstChangesAtTheEleventhFrame) {
    ASSERT_NO_FATAL_FAILURE(build(builtInSettings(), 64, 64, 10));
    EXPECT_EQ(render->view().getFrameRate(), 0.0);
    render->drawFrames(1);
    EXPECT_GT(render->view().getFrameRate(), 0.0); // frames per processor second; may be inf
}

// What XScreenSaver's -fps asks for: frames drawn per second of the clock the model runs on,
// over about the last second, in the overlay's last line; the clock overlay keeps its own.
TEST_F(SceneFrame, DrawnFrameRateCountsTheFramesOfTheLastSecondOfTheClock) {
    ASSERT_NO_FATAL_FAILURE(build(builtInSettings(), 64, 64, 1)); // frame 0 at 0 s
    EXPECT_FALSE(render->view().showsDrawnFrameRate());
    render->view().setShowsDrawnFrameRate(true);
    render->drawFrames(29); // up to 29/30 s: no second has passed
    EXPECT_STREQ(render->view().overlayLine(2), "Frames/s:    0.0");
    render->drawFrames(1); // at 1 s: thirty frames in that second
    EXPECT_STREQ(render->view().overlayLine(2), "Frames/s:   30.0");
    render->redraw(); // from here two frames at every tick of the clock
    for (int i = 0; i < 29; ++i) {
        render->drawFrames(1);
        render->redraw();
    }
    render->drawFrames(1); // at 2 s
    EXPECT_STREQ(render->view().overlayLine(2), "Frames/s:   60.0");
    EXPECT_DOUBLE_EQ(render->view().getDrawnFrameRate(), 60.0);

    render->view().setShowsDrawnFrameRate(false);
    render->redraw();
    EXPECT_EQ(std::string(render->view().overlayLine(2)).rfind("Frames/CPUs: ", 0), 0u)
        << render->view().overlayLine(2);
    EXPECT_STREQ(render->view().overlayLine(1), "Real time:   2.00s");
}

} // namespace

namespace {

// Applies the current modelview matrix to a point.
std::array<float, 3> transformed(const std::array<float, 3>& p) {
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
            m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

TEST_F(SceneFrame, RingRotationStaysOnTheMatrixForTheRingsInside) {
    ASSERT_NO_FATAL_FAILURE(build(builtInSettings(), 64, 64, 1));
    const double halfPi = 1.5707963267948966;
    const struct {
        bool                 alternateAxis;
        double               angle;
        std::array<float, 3> weight, expected; // the weight's place before and after render
    } cases[] = {
        {false, 0.0, {0, -8, 0}, {0, -8, 0}},
        {false, halfPi, {0, -8, 0}, {0, 0, -8}}, // about x: down turns to -z
        {true, halfPi, {-8, 0, 0}, {0, 0, 8}},   // about y: -x turns to +z
    };
    for (const auto& c : cases) {
        Pendulum ring(8, 4, 184, 0.125f, yellow, blue, c.alternateAxis);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        ring.render(c.angle);
        const std::array<float, 3> got = transformed(c.weight);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1e-4f)
                << "axis " << c.alternateAxis << " angle " << c.angle << " component " << k;
    }
    // Two rings nest: the inner one's turn composes with the outer one's.
    Pendulum outer(8, 4, 184, 0.125f, yellow, blue, false),
        inner(7, 4, 161, 0.125f, yellow, green, true);
    glLoadIdentity();
    outer.render(halfPi);
    inner.render(halfPi);
    const std::array<float, 3> got = transformed({-7, 0, 0}); // inner weight: -x, then +z, then -y
    EXPECT_NEAR(got[0], 0, 1e-4f);
    EXPECT_NEAR(got[1], -7, 1e-4f);
    EXPECT_NEAR(got[2], 0, 1e-4f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
